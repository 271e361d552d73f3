#!/bin/bash
# The service's memory after a storm of mixed requests from several users.
#
#   bench/pipe/storm_memory.sh [build folder] [users] [seconds]
#
# Starts `OstrelService debug` on a temporary root; <users> (7) local users
# other than root (uids 65534 down) each run `pipe_bench storm` for
# <seconds> (20): 8 threads asking mixed requests one after another, `logs`
# of 20000 lines among them over a full older log file. Prints
# the service's resident size when idle before, the largest meanwhile, and
# each second for 10 s after the storm ends; goal: back within idle + 8 MiB
# 10 s after. Needs root. Not a test: the figures depend on the machine.
set -euo pipefail

build=${1:-build}
users=${2:-7}
seconds=${3:-20}
. "$(dirname "$0")/service.sh"

kib() { awk -v key="^$2:" '$0 ~ key { print $2 }' "/proc/$1/status"; }
start_service "$build" storm
chmod 755 "$root"  # the other users must reach the pipe
# A full older log generation, as a service that has run a while has, for
# the storm's `logs` requests to read.
awk 'BEGIN { for (i = 0; i < 22000; i++) printf "2026-01-01T00:00:00Z engine: tick %d, state connected, nothing new to say\n", i }' \
  >"$root/var/lib/ostrel/service.log.1"
sleep 2
idle=$(kib "$service_pid" VmRSS)
echo 5 >"/proc/$service_pid/clear_refs"
pids=()
for i in $(seq 0 $((users - 1))); do
  uid=$((65534 - i))
  setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    "$bin/pipe_bench" storm "$root/run/ostrel/pipe" "$seconds" >"$root/storm.$uid.out" &
  pids+=($!)
done
wait "${pids[@]}"
peak=$(kib "$service_pid" VmHWM)
after=()
for s in $(seq 10); do
  sleep 1
  after+=($(($(kib "$service_pid" VmRSS) / 1024)))
done
last=$(kib "$service_pid" VmRSS)
echo "storm: $users users x $seconds s; $(cat "$root"/storm.*.out | awk '{ a += $2; b += $4 } END { print a " asked, " b " answered" }')"
echo "resident MiB: idle $((idle / 1024)), peak $((peak / 1024)), after 1..10 s: ${after[*]}"
verdict=OVER
[ $((last - idle)) -le $((8 * 1024)) ] && verdict=ok
echo "10 s after: idle + $(((last - idle) / 1024)) MiB, goal <= 8: $verdict"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
