#!/usr/bin/env bash
# The box on this PC: installs what is missing, builds the release tree,
# makes a fresh run tree (build/run), starts the emulated instruments, the
# stand-in host and lighttpd on 127.0.0.1:8080, and prints the
# administrator's password and a curl command to try. Ctrl-C stops all three.
#   ./scripts/run.sh [--port N] [--loggers N]
set -euo pipefail
cd "$(dirname "$0")/.."

port=8080
loggers=1
while [ $# -gt 0 ]; do
  case $1 in
    --port) port=$2; shift 2 ;;
    --loggers) loggers=$2; shift 2 ;;
    *) echo "usage: $0 [--port N] [--loggers N]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
build=$PWD/build/box
run=$PWD/build/run
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEX_TESTS=ON -DVEX_BENCH=OFF
cmake --build "$build" -j "${VEX_JOBS:-$(nproc)}" --target vexora_host vexora_box_config vexora_user_db box_emulator MasterDatabases

. scripts/box-lib.sh
stopping=0
stop() {
  [ "$stopping" -eq 0 ] || return 0
  stopping=1
  echo
  echo "Stopping the box ..."
  box_stop && echo "Stopped (host in ${BOX_HOST_STOP_MS:-?} ms)." || echo "Not every part stopped cleanly; see $run/log/."
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

box_prepare "$build" "$run" "$port"
box_start "$build" "$run" "$port" "$loggers"

cat <<EOF

The box runs: instruments on $(cat "$run/instruments.dev"), host log in $run/log/.
Administrator: admin, password: $BOX_ADMIN_PASSWORD (printed only here)

Log in and read the live values (the instruments are found within about 30 s):

  TOKN=\$(curl -s -X POST --data '{"USER":"admin","PASS":"$BOX_ADMIN_PASSWORD"}' \\
    http://127.0.0.1:$port/webservice/login | grep -o '"TOKN":[0-9]*' | cut -d: -f2)
  curl -s "http://127.0.0.1:$port/webservice/data?TOKN=\$TOKN"

Ctrl-C stops the box.
EOF

# Runs until Ctrl-C or until one of the three ends by itself. Ctrl-C
# reaches the three as well; the trap (run at once: `wait` is interrupted)
# stops what is left.
while box_alive "${BOX_PIDS[0]}" && box_alive "${BOX_PIDS[1]}" && box_alive "${BOX_PIDS[2]}"; do
  sleep 1 &
  wait $! || true
done
echo "A part of the box ended by itself; see $run/log/." >&2
exit 1
