# Sourced by the pipe benches: `OstrelService debug` on a temporary root,
# stopped and its root removed when the script exits.
#
#   start_service <build folder> <name>
#
# Sets `bin` (the build's programs), `root` and `service_pid`, and returns
# once the service answers `status`; `status` asks it one (2 s at most).

status() { printf '{"method":"status"}\n' | timeout 2 "$bin/ostrel_pipe_call" "$root/run/ostrel/pipe"; }

stop_service() {
  [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$root"
}

start_service() {
  bin=$(cd "$1/bin" && pwd)
  root=$(mktemp -d "/tmp/ostrel-$2-XXXXXX")
  service_pid=
  trap stop_service EXIT
  OSTREL_ROOT=$root "$bin/OstrelService" debug >"$root/service.out" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do
    [ -S "$root/run/ostrel/pipe" ] && status >/dev/null 2>&1 && break
    sleep 0.1
  done
  status >/dev/null
}
