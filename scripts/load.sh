#!/usr/bin/env bash
# Load on the box (run on demand): N clients, each logged in once and on
# its own keep-alive connection (box_load), poll GET /data (acknowledging
# every batch) for D seconds against 8 emulated
# instruments (6 data loggers, the RTA, the battery instrument) through
# lighttpd; then the same load against the minimal libfcgi echo program
# behind the same lighttpd. Prints requests/s of both and their ratio, the
# errors, and the host's resident memory at start, middle and end.
#   ./scripts/load.sh [--clients N] [--seconds D] [--rss-growth-kb K] [--build DIR]
# Exit status 1 on any error, a host that ended or did not stop cleanly, or
# resident memory that grew by more than K kB (32768 by default) from start
# to end.
set -euo pipefail
cd "$(dirname "$0")/.."

clients=50
seconds=60
growth_kb=32768
build=$PWD/build/box
while [ $# -gt 0 ]; do
  case $1 in
    --clients) clients=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rss-growth-kb) growth_kb=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--clients N] [--seconds D] [--rss-growth-kb K] [--build DIR]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh > /dev/null
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEX_TESTS=ON -DVEX_BENCH=OFF > /dev/null
cmake --build "$build" -j "${VEX_JOBS:-$(nproc)}" \
  --target vexora_host vexora_box_config vexora_user_db box_emulator box_load fcgi_echo MasterDatabases > /dev/null

. scripts/box-lib.sh
run=$(mktemp -d /tmp/vex-load.XXXXXX)
echo_pid=""
finish() {
  [ -z "$echo_pid" ] || { kill -TERM "$echo_pid" 2>/dev/null; wait "$echo_pid" 2>/dev/null || true; }
  box_stop > /dev/null 2>&1 || true
  rm -rf "$run"
}
trap finish EXIT
trap 'exit 1' INT TERM

port=$(box_free_port)
box_prepare "$build" "$run" "$port"
box_start "$build" "$run" "$port" 6
host_pid=${BOX_PIDS[1]}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$host_pid/status" 2>/dev/null || echo 0; }

# Runs the clients (box_load) against the path $1, with the tokens of the
# file $2 or none, for the load time; sets requests, errors, rate and
# first_error, and for the host rss_middle.
load() {
  local path=$1 tokens=$2 result ms
  "$build/tests/tools/box_load" --port "$port" --path "$path" --seconds "$seconds" --clients "$clients" \
    ${tokens:+--tokens "$tokens"} > "$run/load.out" &
  local pid=$!
  if [ -n "$tokens" ]; then
    sleep $((seconds / 2))
    rss_middle=$(rss_kb)
  fi
  wait "$pid"
  read -r requests errors ms first_error < "$run/load.out"
  rate=$(awk -v n="$requests" -v ms="$ms" 'BEGIN { printf "%.1f", n * 1000 / ms }')
}

echo "load: $clients clients, $seconds s each run, 8 instruments, lighttpd on port $port"
: > "$run/tokens"
for i in $(seq 1 "$clients"); do
  box_login "$port" "$BOX_ADMIN_PASSWORD" || { echo "load: login $i failed" >&2; exit 1; }
  echo "$BOX_TOKEN" >> "$run/tokens"
done
rss_start=$(rss_kb)
rss_middle=0
load /webservice/data "$run/tokens"
rss_end=$(rss_kb)
host_requests=$requests host_errors=$errors host_rate=$rate host_first=$first_error
failed=0
box_alive "$host_pid" || { echo "load: the host ended during the load" >&2; failed=1; }

"$build/tests/tools/fcgi_echo" "$run/echo.sock" > "$run/log/fcgi_echo.out" 2>&1 &
echo_pid=$!
box_wait "fcgi_echo" 50 test -S "$run/echo.sock"
load /echo/data ""
echo_requests=$requests echo_errors=$errors echo_rate=$rate echo_first=$first_error

box_stop || failed=1
ratio=$(awk -v a="$host_rate" -v b="$echo_rate" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')
growth=$((rss_end - rss_start))
cat <<EOF
host:      $host_requests requests, $host_rate requests/s, $host_errors errors${host_first:+ (first: $host_first)}
fcgi_echo: $echo_requests requests, $echo_rate requests/s, $echo_errors errors${echo_first:+ (first: $echo_first)}
ratio host/echo: $ratio
host resident memory: start $rss_start kB, middle $rss_middle kB, end $rss_end kB (growth $growth kB, bound $growth_kb kB)
host stopped in ${BOX_HOST_STOP_MS:-?} ms with status ${BOX_HOST_STATUS:-?}
EOF
[ "$host_errors" -eq 0 ] && [ "$echo_errors" -eq 0 ] || failed=1
[ "$growth" -le "$growth_kb" ] || { echo "load: resident memory grew beyond the bound" >&2; failed=1; }
exit $failed
