#!/bin/bash
# How often an idle service wakes up: the context switches of all its
# threads over 10 s, from /proc/PID/task/*/status.
#
#   bench/pipe/idle_wakeups.sh [build folder] [seconds]
#
# Starts `OstrelService debug` on a temporary root, asks one `status` so it
# is surely up, lets it settle for 2 s and counts. The service's own tick
# (every 250 ms) accounts for 4 a second. Not a test: the figure depends on
# the machine.
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
. "$(dirname "$0")/service.sh"

# Voluntary and involuntary switches, summed over the threads.
switches() {
  cat /proc/"$service_pid"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches:/ { v += $2 } /^nonvoluntary_ctxt_switches:/ { n += $2 } END { print v, n }'
}

start_service "$build" idle
sleep 2
read -r v0 n0 < <(switches)
threads=$(ls /proc/"$service_pid"/task | wc -l)
sleep "$seconds"
read -r v1 n1 < <(switches)
echo "threads:               $threads"
echo "voluntary switches:    $((v1 - v0)) in ${seconds} s"
echo "involuntary switches:  $((n1 - n0)) in ${seconds} s"
awk -v v=$((v1 - v0)) -v n=$((n1 - n0)) -v s="$seconds" \
  'BEGIN { printf "wake-ups per second:   %.1f\n", (v + n) / s }'
