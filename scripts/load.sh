#!/usr/bin/env bash
# Load on the box (run on demand): N clients, each logged in once, poll
# GET /data (acknowledging every batch) for D seconds against 8 emulated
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
  --target vexora_host vexora_box_config vexora_user_db box_emulator fcgi_echo MasterDatabases > /dev/null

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
base=http://127.0.0.1:$port

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$host_pid/status" 2>/dev/null || echo 0; }

# One client: polls $1/data until the time $3 (seconds since the epoch);
# with a token $2 each answer must be a batch, whose REQID the next poll
# acknowledges. Writes "<requests> <errors> <first error>" to $4.
client() {
  local url=$1 token=$2 end=$3 out=$4 n=0 errors=0 first="" reqid="" answer code query
  while [ "$(date +%s)" -lt "$end" ]; do
    query=""
    [ -z "$token" ] || query="?TOKN=$token${reqid:+&REQID=$reqid}"
    n=$((n + 1))
    if ! answer=$(curl -sS --max-time 10 -w '\n%{http_code}' "$url/data$query" 2>&1); then
      errors=$((errors + 1))
      [ -n "$first" ] || first="curl: ${answer:0:200}"
      continue
    fi
    code=${answer##*$'\n'}
    answer=${answer%$'\n'*}
    if [ "$code" != 200 ]; then
      errors=$((errors + 1))
      [ -n "$first" ] || first="HTTP $code"
    elif [ -n "$token" ]; then
      if [[ $answer =~ \"ReqID\":([0-9]+) ]]; then
        reqid=${BASH_REMATCH[1]}
      else
        errors=$((errors + 1))
        [ -n "$first" ] || first="no batch: ${answer:0:200}"
      fi
    fi
  done
  echo "$n $errors $first" > "$out"
}

# Runs the clients against $1 (with tokens from the file $2, or none) for
# the load time; sets requests, errors, rate, first_error.
load() {
  local url=$1 tokens=$2 start end i token pids=()
  start=$(date +%s%3N)
  end=$(( (start / 1000) + seconds ))
  for i in $(seq 1 "$clients"); do
    token=""
    [ -z "$tokens" ] || token=$(sed -n "${i}p" "$tokens")
    client "$url" "$token" "$end" "$run/client.$i" &
    pids+=($!)
  done
  if [ -n "$tokens" ]; then
    sleep $((seconds / 2))
    rss_middle=$(rss_kb)
  fi
  wait "${pids[@]}"
  local elapsed=$(( $(date +%s%3N) - start ))
  requests=0
  errors=0
  first_error=""
  for i in $(seq 1 "$clients"); do
    local n e f
    read -r n e f < "$run/client.$i"
    requests=$((requests + n))
    errors=$((errors + e))
    [ -n "$first_error" ] || first_error=$f
  done
  rate=$(awk -v n="$requests" -v ms="$elapsed" 'BEGIN { printf "%.1f", n * 1000 / ms }')
}

echo "load: $clients clients, $seconds s each run, 8 instruments, lighttpd on port $port"
: > "$run/tokens"
for i in $(seq 1 "$clients"); do
  box_login "$port" "$BOX_ADMIN_PASSWORD" || { echo "load: login $i failed" >&2; exit 1; }
  echo "$BOX_TOKEN" >> "$run/tokens"
done
rss_start=$(rss_kb)
rss_middle=0
load "$base/webservice" "$run/tokens"
rss_end=$(rss_kb)
host_requests=$requests host_errors=$errors host_rate=$rate host_first=$first_error
failed=0
box_alive "$host_pid" || { echo "load: the host ended during the load" >&2; failed=1; }

"$build/tests/tools/fcgi_echo" "$run/echo.sock" > "$run/log/fcgi_echo.out" 2>&1 &
echo_pid=$!
box_wait "fcgi_echo" 50 test -S "$run/echo.sock"
load "$base/echo" ""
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
