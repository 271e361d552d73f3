#!/bin/bash
# The service's memory under floods of requests, and after them.
#
#   bench/pipe/flood_memory.sh [build folder] [clients] [bytes each]
#
# Starts `OstrelService debug` on a temporary root, then runs each case of
# FLOOD_CASES one after another: <clients> (200) connections flood for 12 s
# while a `status` from the installed client is asked five times a second.
# For each case it prints the service's resident size when idle before it,
# the largest resident size meanwhile (the kernel's high-water mark, reset
# before the case) and the size 10 s after the connections are gone.
# Not a test: the figures depend on the machine.
#
# A case is KIND:UID. KIND is what each connection sends:
#   partial  <bytes> (4 MiB) without a line feed, then holds on;
#   zeros    a complete line "[0,0,...]" of <bytes>, again whenever answered;
#   arrays   a complete line "[[],[],...]" of <bytes>, again whenever answered.
# UID is who floods: another local user (65534 by default), whom the
# service bounds to a quarter of its places and reading room, or 0 (root),
# who may take every place (the installed client's status then waits for
# one to free). Flooding as another user needs root.
set -euo pipefail

build=${1:-build}
clients=${2:-200}
bytes=${3:-4194304}
cases=${FLOOD_CASES:-partial:65534 zeros:65534 arrays:65534 partial:0 zeros:0 arrays:0}
. "$(dirname "$0")/service.sh"

kib() { awk -v key="^$2:" '$0 ~ key { print $2 }' "/proc/$1/status"; }
start_service "$build" flood
chmod 755 "$root"  # the flooding user must reach the pipe
sleep 1

printf '%-16s %9s %9s %9s %9s %s\n' case "idle MiB" "peak MiB" "+peak" "+after" "status answered / flood"
for c in $cases; do
  kind=${c%%:*}
  uid=${c##*:}
  as_flooder=()
  if [ "$uid" != "$(id -u)" ]; then
    as_flooder=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
  fi
  idle=$(kib "$service_pid" VmRSS)
  # Writing 5 resets the high-water mark of the resident size.
  echo 5 >"/proc/$service_pid/clear_refs"
  "${as_flooder[@]}" "$bin/pipe_bench" flood "$root/run/ostrel/pipe" "$clients" "$bytes" 12 "$kind" >"$root/flood.out" &
  flood=$!
  answered=0
  asked=0
  while kill -0 "$flood" 2>/dev/null; do
    asked=$((asked + 1))
    if status | grep -q '"ok":true'; then answered=$((answered + 1)); fi
    sleep 0.2
  done
  wait "$flood"
  peak=$(kib "$service_pid" VmHWM)
  sleep 10
  after=$(kib "$service_pid" VmRSS)
  printf '%-16s %9d %9d %9d %9d %s of %s; %s\n' "$kind as $uid" $((idle / 1024)) $((peak / 1024)) \
    $(((peak - idle) / 1024)) $(((after - idle) / 1024)) "$answered" "$asked" "$(cat "$root/flood.out")"
done
