# The box on a PC, shared by scripts/run.sh, the end-to-end test and
# scripts/load.sh (source it; bash): a run tree, the emulated instruments,
# the stand-in host and lighttpd in front of it.
#
#   box_prepare BUILD RUN PORT   makes the run tree RUN afresh for the build
#                                tree BUILD; sets BOX_ADMIN_PASSWORD
#   box_start BUILD RUN PORT [LOGGERS]
#                                starts box_emulator (LOGGERS data loggers,
#                                1 by default), vexora_host and lighttpd
#   box_stop                     stops all three (host within 10 s); status
#                                non-zero when one did not stop cleanly
#   box_login PORT PASSWORD      logs the administrator in once the box is
#                                ready; sets BOX_TOKEN
#   box_free_port                prints a free TCP port of 127.0.0.1
#
# The run tree: master.json (the repository's config/master.json with the
# tree's paths), data/ (databases), log/ (the host's log, lighttpd's error
# log, the programs' output), board/ (the host's stand-ins for the board's
# devices), network/ (the wired network file), lighttpd.conf, host.sock,
# instruments.tty (a link to the emulator's pseudo-terminal). usb/ and
# share/ stand for the stick and the network path, of the measurement
# database and of the export ("EXP.DEST"); the export template is the
# repository's config/templates/export_csv.tpl.

BOX_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BOX_PIDS=()
BOX_NAMES=()

box_log() { printf 'box: %s\n' "$*" >&2; }

box_free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

box_prepare() {
  local build=$1 run=$2 port=$3
  rm -rf "$run"
  mkdir -p "$run"/{data,log,board,network,www,tmp,usb,share}
  printf '[Match]\nName=eth0\n\n[Network]\nDHCP=yes\n' > "$run/network/wired-dhcp.network"
  "$build/tools/vexora_host/vexora_box_config" "$BOX_SOURCE/config/master.json" "$run/master.json" \
    "INI.CONFIG.LOGFILE.LOGPATH=\"$run/log\"" \
    "INI.CONFIG.LOGFILE.LOGDELETE=true" \
    "INI.CONFIG.SELFTEST_URL=\"http://127.0.0.1:$port/webservice\"" \
    "INI.CONFIG.CONNECTION.CONNECTION_HWTYPE=\"U\"" \
    "INI.CONFIG.CONNECTION.CONNECTION_HWPATH=\"$run/instruments.tty\"" \
    "INI.CONFIG.CONNECTION.CONNECTION_HWSPEED=921600" \
    "INI.CONFIG.NETWORK.NETWORK_FOLDER=\"$run/network/\"" \
    "INI.CONFIG.NETWORK.NETWORK_FILE=\"wired-dhcp.network\"" \
    "MEM.DEST[0].DEMO=\"$run/data\"" "MEM.DEST[0].UNC=\"/\"" \
    "MEM.DEST[1].DEMO=\"$build\"" "MEM.DEST[1].UNC=\"/database/\"" \
    "MEM.DEST[2].DEMO=\"$run/usb\"" "MEM.DEST[3].DEMO=\"$run/share\"" \
    "EXP.DEST[0].DEMO=\"$run/usb\"" "EXP.DEST[1].DEMO=\"$run/share\"" \
    "EXP.TPL[0].PAFI=\"$BOX_SOURCE/config/templates/export_csv.tpl\"" \
    "INI.DTBS.SYSTEMLOG.DATABASE=\"$run/data/systemlog.db\"" \
    "INI.DTBS.SYSTEMLOG.MASTER=\"$build/database/systemlog.db\"" \
    "INI.DTBS.SYSTEMLOG.TEMP=\"$run/data/systemlog.clone.db\"" \
    "INI.DTBS.VEXORA.DATABASE=\"$run/data/vexora.db\"" \
    "INI.DTBS.VEXORA.MASTER=\"$build/database/users.db\"" \
    "INI.DTBS.VEXORA.TEMP=\"$run/data/vexora.clone.db\"" || return 1
  local made
  made=$("$build/tools/vexora_user_db/vexora_user_db" "$build/database/users.db" "$run/data/vexora.db") || return 1
  BOX_ADMIN_PASSWORD=${made##*password: }
  sed -e "s#@PORT@#$port#g" -e "s#@RUN@#$run#g" "$BOX_SOURCE/scripts/lighttpd.conf.in" > "$run/lighttpd.conf"
}

# Waits up to $2 tenths of a second for the command "$3..." to succeed.
box_wait() {
  local what=$1 tenths=$2
  shift 2
  for _ in $(seq 1 "$tenths"); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  box_log "$what did not come up"
  return 1
}

# True while the process runs (a child that ended but was not waited for is
# a zombie: not alive).
box_alive() {
  local state
  read -r _ _ state _ 2>/dev/null < "/proc/$1/stat" || return 1
  [ "$state" != Z ]
}

box_spawn() {
  local name=$1
  shift
  "$@" &
  BOX_PIDS+=($!)
  BOX_NAMES+=("$name")
}

box_start() {
  local build=$1 run=$2 port=$3 loggers=${4:-1}
  rm -f "$run/instruments.dev" "$run/wlan.dev"
  box_spawn box_emulator "$build/tests/tools/box_emulator" --device-file "$run/instruments.dev" \
    --loggers "$loggers" --wlan-file "$run/wlan.dev" 2> "$run/log/box_emulator.out"
  box_wait "box_emulator" 50 test -s "$run/instruments.dev" || return 1  # written last
  ln -sfn "$(cat "$run/instruments.dev")" "$run/instruments.tty"
  ln -sfn "$(cat "$run/wlan.dev")" "$run/board/wlan_uart"
  box_spawn vexora_host "$build/tools/vexora_host/vexora_host" --master "$run/master.json" \
    --socket "$run/host.sock" --board-root "$run/board" > "$run/log/vexora_host.out" 2>&1
  box_wait "vexora_host" 100 test -S "$run/host.sock" || return 1
  box_spawn lighttpd lighttpd -D -f "$run/lighttpd.conf" > "$run/log/lighttpd.out" 2>&1
  box_wait "lighttpd on port $port" 50 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" || return 1
}

# Stops one program: SIGTERM, then up to $3 s; SIGKILL after that. Sets
# BOX_STOP_MS and BOX_STOP_STATUS.
box_stop_one() {
  local name=$1 pid=$2 limit=$3 start
  start=$(date +%s%3N)
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 $((limit * 10))); do
    box_alive "$pid" || break
    sleep 0.1
  done
  if box_alive "$pid"; then
    box_log "$name did not stop within $limit s"
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  BOX_STOP_STATUS=$?
  BOX_STOP_MS=$(($(date +%s%3N) - start))
  [ "$BOX_STOP_STATUS" -eq 0 ] || box_log "$name ended with status $BOX_STOP_STATUS"
}

# lighttpd first (no new requests), then the host, then the instruments.
# BOX_HOST_STOP_MS and BOX_HOST_STATUS tell how the host stopped.
box_stop() {
  local failed=0 i name
  for name in lighttpd vexora_host box_emulator; do
    for i in "${!BOX_NAMES[@]}"; do
      [ "${BOX_NAMES[$i]}" = "$name" ] || continue
      box_stop_one "$name" "${BOX_PIDS[$i]}" 10
      [ "$BOX_STOP_STATUS" -eq 0 ] || failed=1
      if [ "$name" = vexora_host ]; then
        BOX_HOST_STOP_MS=$BOX_STOP_MS
        BOX_HOST_STATUS=$BOX_STOP_STATUS
      fi
      unset "BOX_NAMES[$i]" "BOX_PIDS[$i]"
    done
  done
  BOX_NAMES=()
  BOX_PIDS=()
  return $failed
}

# Until the device side has found its instruments, a login is answered with
# 1032 "Server not ready"; box_login asks again for up to 120 s. Sets
# BOX_TOKEN, and BOX_LOGIN_ANSWER to the last answer.
box_login() {
  local port=$1 password=$2
  for _ in $(seq 1 120); do
    BOX_LOGIN_ANSWER=$(curl -sS --max-time 30 -X POST --data "{\"USER\":\"admin\",\"PASS\":\"$password\"}" \
      "http://127.0.0.1:$port/webservice/login") || return 1
    [[ $BOX_LOGIN_ANSWER == *1032* ]] || break
    sleep 1
  done
  [[ $BOX_LOGIN_ANSWER =~ \"TOKN\":([0-9]+) ]] || { box_log "login refused: ${BOX_LOGIN_ANSWER:0:300}"; return 1; }
  BOX_TOKEN=${BASH_REMATCH[1]}
}
