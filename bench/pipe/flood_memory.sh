#!/bin/bash
# The service's memory under a flood of unfinished requests, and after it.
#
#   bench/pipe/flood_memory.sh [build folder] [clients] [bytes each]
#
# Starts `OstrelService debug` on a temporary root and notes its resident
# size when idle; then <clients> (200) connections each send <bytes> (4 MiB)
# without a line feed and hold on for 12 s, while a `status` from the
# installed client is asked twice a second; prints the largest resident
# size seen meanwhile, and the size 10 s after the connections are gone.
# Not a test: the figures depend on the machine.
#
# Run as root, the flood comes from another local user, FLOOD_USER (uid,
# default 65534): the case the service guards against, since that user
# holds at most a quarter of the service's places. FLOOD_USER=0 floods as
# root, which may take every place (the installed client's status then
# waits for one to free).
set -euo pipefail

build=${1:-build}
clients=${2:-200}
bytes=${3:-4194304}
bin=$(cd "$build/bin" && pwd)
root=$(mktemp -d /tmp/ostrel-flood-XXXXXX)
chmod 755 "$root"  # the flooding user must reach the pipe
flood_user=${FLOOD_USER:-65534}
as_flooder=()
if [ "$(id -u)" = 0 ] && [ "$flood_user" != 0 ]; then
  as_flooder=(setpriv --reuid="$flood_user" --regid="$flood_user" --clear-groups)
fi
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# The answer, or nothing within 2 s: a status is answered at once or not at all.
status() { printf '{"method":"status"}\n' | timeout 2 "$bin/ostrel_pipe_call" "$root/run/ostrel/pipe"; }

OSTREL_ROOT=$root "$bin/OstrelService" debug >"$root/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  [ -S "$root/run/ostrel/pipe" ] && status >/dev/null 2>&1 && break
  sleep 0.1
done
status >/dev/null
sleep 1
idle=$(rss_kib "$service_pid")
echo "idle:                 $((idle / 1024)) MiB"
echo "flood from uid:       $([ ${#as_flooder[@]} -gt 0 ] && echo "$flood_user" || id -u)"

"${as_flooder[@]}" "$bin/pipe_bench" flood "$root/run/ostrel/pipe" "$clients" "$bytes" 12 &
flood=$!
peak=$idle
answered=0
asked=0
while kill -0 "$flood" 2>/dev/null; do
  now=$(rss_kib "$service_pid")
  [ "$now" -gt "$peak" ] && peak=$now
  asked=$((asked + 1))
  if status | grep -q '"ok":true'; then answered=$((answered + 1)); fi
  sleep 0.2
done
wait "$flood"
echo "largest while flooded: $((peak / 1024)) MiB ($(((peak - idle) / 1024)) MiB above idle)"
echo "status while flooded:  $answered of $asked answered"
sleep 10
after=$(rss_kib "$service_pid")
echo "10 s after the flood:  $((after / 1024)) MiB ($(((after - idle) / 1024)) MiB above idle)"
