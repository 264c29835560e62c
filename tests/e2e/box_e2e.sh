#!/usr/bin/env bash
# The box end to end, as scripts/run.sh starts it (the same run-tree
# preparation, scripts/box-lib.sh), on a free port: curl through lighttpd
# to the stand-in host and the emulated instruments.
#   box_e2e.sh BUILD
set -uo pipefail
build=$1
. "$(dirname "$0")/../../scripts/box-lib.sh"

run=$(mktemp -d /tmp/vex-e2e.XXXXXX)
finish() {
  local status=$?
  box_stop > /dev/null 2>&1
  if [ "$status" -ne 0 ]; then
    for f in "$run"/log/*; do
      echo "--- $f"
      tail -n 30 "$f"
    done
  fi
  rm -rf "$run"
}
trap finish EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  exit 1
}

# Values of SET entries of a path in a GET /data answer (jsoncpp writes the
# members of an entry in the order DEST, MODE, VAL).
values() {
  local path=$1 text=$2 quoted
  quoted=$(printf '%s' "$path" | sed 's/[][$.*^]/\\&/g')
  printf '%s' "$text" | grep -o "\"PATH\":\"$quoted\"},\"MODE\":[0-9]*,\"VAL\":\"[^\"]*\"" | sed 's/.*"VAL":"\([^"]*\)"/\1/'
}

# One GET /data; acknowledges the batch before it. Sets answer.
reqid=""
poll() {
  answer=$(curl -sS --max-time 10 "http://$base/data?TOKN=$token${reqid:+&REQID=$reqid}") || fail "GET /data: curl failed"
  [[ $answer =~ \"ReqID\":([0-9]+) ]] || fail "GET /data answered no batch: ${answer:0:300}"
  reqid=${BASH_REMATCH[1]}
  printf '%s\n' "$answer" >> "$run/answers.txt"
}

# Polls GET /data for up to $1 s until the answers since line $2 of the
# answers file match the extended pattern $3.
wait_answer() {
  local limit=$1 from=$2 pattern=$3 end=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$end" ]; do
    poll
    tail -n +"$from" "$run/answers.txt" | grep -Eq "$pattern" && return 0
    sleep 0.5
  done
  return 1
}
answers_seen() { wc -l < "$run/answers.txt"; }

# Polls GET /data for up to $2 s until the values of path $1 hold $3
# different values (a value being "*") or the value $3. Sets seen.
wait_values() {
  local path=$1 limit=$2 want=$3 end=$((SECONDS + $2)) v
  seen=()
  while [ "$SECONDS" -lt "$end" ]; do
    poll
    while read -r v; do
      [ -n "$v" ] || continue
      if [ "$want" = "*" ]; then
        [[ " ${seen[*]-} " == *" $v "* ]] || seen+=("$v")
        [ "${#seen[@]}" -ge 2 ] && return 0
      elif [ "$v" = "$want" ]; then
        seen=("$v")
        return 0
      fi
    done < <(values "$path" "$answer")
    sleep 0.5
  done
  return 1
}

port=""
for _ in 1 2 3; do
  port=$(box_free_port) || fail "no free port"
  box_prepare "$build" "$run" "$port" || fail "run tree"
  box_start "$build" "$run" "$port" 1 && break
  box_stop > /dev/null 2>&1
  port=""
done
[ -n "$port" ] || fail "the box did not start"
base=127.0.0.1:$port/webservice

echo "POST /login returns the login answer with a token"
box_login "$port" "$BOX_ADMIN_PASSWORD" || fail "no token in ${BOX_LOGIN_ANSWER:0:300}"
token=$BOX_TOKEN login=$BOX_LOGIN_ANSWER
[[ $login == *'"CLNT":{"US":{'*'"NAME":"admin"'* ]] || fail "login answer: ${login:0:300}"
[[ $login == *'"USMG"'* ]] || fail "the administrator's rights are missing: ${login:0:300}"

echo "A wrong password is refused"
refused=$(curl -sS --max-time 30 -X POST --data '{"USER":"admin","PASS":"wrong"}' "http://$base/login")
[[ $refused != *'"TOKN"'* && $refused == *'1033'* ]] || fail "wrong password: ${refused:0:300}"

echo "GET /data returns batches with the instruments' live values"
measured='$.DATA.G[0].M_[0].M[0].MV.MW.VAL'
wait_values "$measured" 90 "*" || fail "no two measured values of $measured (seen: ${seen[*]-})"
echo "  $measured: ${seen[*]}"

echo "POST /config with a setting reaches the instrument and its result appears in GET /data"
# The data loggers' measuring cycle: each logger is programmed, its settings
# are read back, and the value it reports comes back through GET /data.
cycle=$(printf '00:%02d:%02d' $((RANDOM % 60)) $((1 + RANDOM % 59)))
body="{\"INST\":{\"SET\":{\"VAL\":[{\"DEST\":{\"PATH\":\"\$.DATA.DLE.ZYK.VAL\"},\"MODE\":0,\"VAL\":\"$cycle\"}]}}}"
config=$(curl -sS --max-time 10 -X POST --data "$body" "http://$base/config?TOKN=$token") || fail "POST /config: curl failed"
[ -z "$config" ] || fail "POST /config answered ${config:0:300}"
wait_values '$.DATA.G[0].DLE.ZYK.VAL' 60 "$cycle" || fail "the logger's cycle $cycle never came back in GET /data"
grep -q "00 measuring cycle set to \"$cycle\"" "$run/log/box_emulator.out" || fail "the instrument was not programmed"
echo "  cycle $cycle programmed and read back"

echo "A wrong token is refused (1035) and changes nothing"
wrong=$((token + 1))
denied=$(curl -sS --max-time 10 "http://$base/data?TOKN=$wrong")
[[ $denied == *1035* && $denied == *'Invalid Token'* ]] || fail "GET /data with a wrong token: ${denied:0:300}"
body="{\"INST\":{\"SET\":{\"VAL\":[{\"DEST\":{\"PATH\":\"\$.DATA.DLE.ZYK.VAL\"},\"MODE\":0,\"VAL\":\"00:00:01\"}]}}}"
denied=$(curl -sS --max-time 10 -X POST --data "$body" "http://$base/config?TOKN=$wrong")
[[ $denied == *1035* ]] || fail "POST /config with a wrong token: ${denied:0:300}"
denied=$(curl -sS --max-time 10 -X POST --data "$body" "http://$base/config")
[[ $denied == *1035* ]] || fail "POST /config without a token: ${denied:0:300}"
sleep 3
! grep -q '"00:00:01"' "$run/log/box_emulator.out" || fail "a refused request reached the instrument"

echo "A measurement started with POST /config records for 10 s and is stopped; the run and its rows are stored"
# The start-stop function toggles: the first press starts, the second stops.
press_start_stop() {
  local body='{"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.SERV.FCT.STST.VAL"},"MODE":0,"VAL":1}]}}}' answer
  answer=$(curl -sS --max-time 10 -X POST --data "$body" "http://$base/config?TOKN=$token") || fail "POST /config: curl failed"
  [ -z "$answer" ] || fail "POST /config answered ${answer:0:300}"
}
measures="$run/data/measurements.db"  # destination 0 of the run tree
stored() { sqlite3 -cmd ".timeout 5000" "$measures" "$1" 2>/dev/null; }
press_start_stop
wait_values '$.SERV.STAT.MEAS.VAL' 60 START || fail "the measurement did not start"
sleep 10
press_start_stop
wait_values '$.SERV.STAT.MEAS.VAL' 60 STOP || fail "the measurement did not stop"
run_id=""
for _ in $(seq 1 60); do
  run_id=$(stored "SELECT NCollectionID FROM zq_tbl_MEASURE_Collection WHERE DTEnd IS NOT NULL")
  [ -n "$run_id" ] && break
  sleep 1
done
[ -n "$run_id" ] || fail "no closed run in $measures"
[[ $run_id =~ ^[0-9]+$ ]] || fail "more than one run: $run_id"
element=$(stored "SELECT NElementID FROM zq_tbl_MEASURE_Element WHERE NType = 2 AND NRefID = $run_id")
[ -n "$element" ] || fail "run $run_id has no measure element"
counts=$(stored "SELECT count(*) || ' ' || sum(NNumMeasures) FROM zq_tbl_MEASURE_Value_$element")
read -r row_count entry_count <<< "$counts"
[ "${row_count:-0}" -gt 0 ] || fail "run $run_id has no rows"
# The rows hold the instrument's memory read-out: entries with their time
# stamps, marked as stored ("SRC" 2) with the run's id.
first=$(stored "SELECT SValue FROM zq_tbl_MEASURE_Value_$element ORDER BY ROWID LIMIT 1")
channels=$(stored "SELECT SValue FROM zq_tbl_MEASURE_Property WHERE SPropertyName = 'ADR' ORDER BY NPropertyID DESC LIMIT 1")
[[ $first == *'"DU":[1'* && $first == *"\"ID\":$run_id,"* && $first == *'"SRC":2'* ]] ||
  fail "the first row is no memory read-out of run $run_id: ${first:0:300}"
echo "  run $run_id: $row_count rows with $entry_count entries of channels $channels"

echo "POST /export: the run is written into the stick folder, listed, and the export is deleted"
export_post() {
  local answer
  answer=$(curl -sS --max-time 10 -X POST --data "$1" "http://$base/export?TOKN=$token") || fail "POST /export: curl failed"
  [ -z "$answer" ] || fail "POST /export answered ${answer:0:300}"
}
stick_exports="$run/usb/vexora/export/"  # D = DEMO + UNC of export destination 0
run_listed="\"PATH\":\"\\\$\\.MEM\\.MTAB\\[\\]\"},\"MODE\":0,\"VAL\":\\{[^{}]*\"ID\":$run_id[,}]"
wait_answer 30 1 "$run_listed" || fail "run $run_id never appeared in \$.MEM.MTAB"
from=$(($(answers_seen) + 1))
export_post "{\"INST\":{\"GET\":{\"VAL\":[{\"DEST\":{\"PATH\":\"\$.EXP.MTAB\"},\"VAL\":{\"MTAB\":{\"ID\":$run_id},\"DEST\":{\"ID\":0}}}]}}}"
# The entry as the dispatcher passes it on (members in name order).
exported_entry="\"PATH\":\"\\\$\\.EXP\\.MTAB\\[\\]\"},\"MODE\":0,\"VAL\":\\{\"DEST\":\\{\"ID\":0\\},\"DU\":[0-9]+,\"FILE\":\"[^\"]+\",\"ID\":[0-9]+"
wait_answer 60 "$from" "$exported_entry" || fail "no export of run $run_id appeared in \$.EXP.MTAB; messages: $(tail -n +"$from" "$run/answers.txt" | grep -Eo '"NR":(9[5-9][0-9]|1[0-9]{3}),[^{}]*"TXT":"[^"]*"' | sort -u | tr '\n' ' ')"
exported=$(ls "$stick_exports" 2>/dev/null)
[[ -n $exported && $exported != *$'\n'* && $exported != sort.txt ]] || fail "the stick folder holds: ${exported:-nothing}"
lines=$(grep -c $'\r$' "$stick_exports$exported")
[ "$lines" -gt "$row_count" ] || fail "$exported holds $lines lines for $row_count rows"
export_id=$(tail -n +"$from" "$run/answers.txt" | grep -Eo "\"FILE\":\"$exported\",\"ID\":[0-9]+" | tail -n 1 | grep -Eo '[0-9]+$')
[ -n "$export_id" ] || fail "$exported is not in \$.EXP.MTAB"
from=$(($(answers_seen) + 1))
export_post "{\"INST\":{\"DEL\":{\"VAL\":[{\"DEST\":{\"PATH\":\"\$.EXP.MTAB\"},\"MODE\":0,\"VAL\":{\"ID\":$export_id}}]}}}"
wait_answer 30 "$from" '"PATH":"\$\.EXP\.MTAB\[\]"},"MODE":0}' || fail "the export list was not sent again"
[ ! -e "$stick_exports$exported" ] || fail "$exported was not deleted"
echo "  run $run_id exported to $exported ($lines lines), listed as $export_id and deleted"

echo "POST /measure: the run is listed, its values come back through GET /data, and it is deleted"
measure() {
  local answer
  answer=$(curl -sS --max-time 10 -X POST --data "$1" "http://$base/measure?TOKN=$token") || fail "POST /measure: curl failed"
  [ -z "$answer" ] || fail "POST /measure answered ${answer:0:300}"
}
# The stop published the list of stored runs; its entry names the run.
listed="\"PATH\":\"\\\$\\.MEM\\.MTAB\\[\\]\"},\"MODE\":0,\"VAL\":\\{[^{}]*\"ID\":$run_id[,}]"
wait_answer 30 1 "$listed" || fail "run $run_id never appeared in \$.MEM.MTAB"
from=$(($(answers_seen) + 1))
measure "{\"INST\":{\"GET\":{\"VAL\":[{\"DEST\":{\"PATH\":\"\$.MEM.MTAB\"},\"VAL\":{\"ID\":$run_id,\"LOW\":0,\"UP\":1e18}}]}}}"
# Each answer is {"INST":{"SET":{"MEM":[...]}}} with stored objects ("SRC"
# 2, the run's id): a minimum ("ATR" 12) and a maximum ("ATR" 11) of each
# channel, then every row (fewer rows than MAXREADDATABASETELEGRAMS). The
# rows' channel keys are the run's channel addresses, so the extremes exist.
channel=$(printf '%s' "$channels" | sed -n 's/^\["\([A-Za-z0-9_]*\)".*/\1/p')
[ -n "$channel" ] || fail "no channel address in $channels"
with_extremes=$(stored "SELECT count(*) FROM zq_tbl_MEASURE_Value_$element WHERE S${channel}_MIN IS NOT NULL")
[ "${with_extremes:-0}" -gt 0 ] || fail "the rows of run $run_id hold no values of channel $channel"
stored_answer="\"MEM\":\\[\\{[^{}]*\"ID\":$run_id,[^{}]*\"SRC\":2"
extremes=0 graph=0
for _ in $(seq 1 60); do
  poll
  since=$(tail -n +"$from" "$run/answers.txt")
  extremes=$(printf '%s' "$since" | grep -Eo '"ATR":1[12]' | wc -l)
  graph=$(($(printf '%s' "$since" | grep -Eo "$stored_answer" | wc -l) - extremes))
  [ "$graph" -ge "$row_count" ] && [ "$extremes" -ge 2 ] && break
  sleep 0.5
done
[ "$graph" -eq "$row_count" ] || fail "$graph of the $row_count rows of run $run_id came back"
[[ $since == *'"ATR":12'* && $since == *'"ATR":11'* ]] || fail "no minimum and maximum of run $run_id came back"
echo "  run $run_id listed; $extremes minima and maxima and its $graph rows came back"
from=$(($(answers_seen) + 1))
measure "{\"INST\":{\"DEL\":{\"VAL\":[{\"DEST\":{\"PATH\":\"\$.MEM.MTAB\"},\"MODE\":0,\"VAL\":{\"ID\":\"$run_id\"}}]}}}"
wait_answer 30 "$from" '"NR":947' || fail "the delete of run $run_id never ended (947)"
tail -n +"$from" "$run/answers.txt" | grep -q '"PATH":"\$\.MEM\.MTAB\[\]"},"MODE":0}' || fail "the list was not sent again"
! tail -n +"$from" "$run/answers.txt" | grep -Eq "$listed" || fail "run $run_id is still listed"
[ "$(stored "SELECT count(*) FROM zq_tbl_MEASURE_Collection")" = 0 ] || fail "run $run_id is still in $measures"
[ "$(stored "SELECT count(*) FROM sqlite_master WHERE name LIKE 'zq_tbl_MEASURE_Value_%'")" = 0 ] ||
  fail "a value table is left in $measures"
echo "  run $run_id deleted: the list is empty and the file holds no run"
# The administrator adds a user, who is listed, logs in, may not administer
# users, and is deleted; the user's token then no longer works.
user_administration() {
  local pw="E2e-Pass-$RANDOM" name=e2e-tech answer id="" user_token end
  user_post() {
    curl -sS --max-time 10 -X POST --data "{\"INST\":{\"$2\":{\"VAL\":[{\"DEST\":{\"PATH\":\"\$.USMG.USLI\"},\"MODE\":0,\"VAL\":$3}]}}}" \
      "http://$base/user?TOKN=$1"
  }
  answer=$(user_post "$token" SET "{\"ID\":-1,\"NAME\":\"E2E-Tech\",\"PW\":\"$pw\",\"HINT\":\"e2e\",\"USRO\":{\"ID\":2}}") ||
    fail "POST /user: curl failed"
  [ -z "$answer" ] || fail "POST /user (add) answered ${answer:0:300}"
  end=$((SECONDS + 20))
  while [ -z "$id" ] && [ "$SECONDS" -lt "$end" ]; do
    poll
    [[ $answer =~ \"ID\":([0-9]+),\"LAST\":\{[^}]*\},\"NAME\":\"$name\" ]] && id=${BASH_REMATCH[1]}
  done
  [ -n "$id" ] || fail "the user list in GET /data never showed $name"
  [[ $(sqlite3 -cmd ".timeout 5000" "$run/data/vexora.db" "SELECT SPassword FROM zq_tbl_USER_User WHERE NUserID = $id") == pbkdf2-sha256\$* ]] ||
    fail "the new user's password is not stored hashed"
  answer=$(curl -sS --max-time 30 -X POST --data "{\"USER\":\"$name\",\"PASS\":\"$pw\"}" "http://$base/login")
  [[ $answer =~ \"TOKN\":([0-9]+) ]] || fail "the new user's login: ${answer:0:300}"
  user_token=${BASH_REMATCH[1]}
  answer=$(user_post "$user_token" DEL "{\"ID\":\"1\"}")
  [[ $answer == *1037* && $answer == *'Access denied'* ]] || fail "POST /user of a user without the right: ${answer:0:300}"
  answer=$(user_post "$token" DEL "{\"ID\":\"$id\"}")
  [ -z "$answer" ] || fail "POST /user (delete) answered ${answer:0:300}"
  [ "$(sqlite3 -cmd ".timeout 5000" "$run/data/vexora.db" "SELECT count(*) FROM zq_tbl_USER_User WHERE NUserID = $id")" = 0 ] ||
    fail "user $id was not deleted"
  answer=$(curl -sS --max-time 10 "http://$base/data?TOKN=$user_token")
  [[ $answer == *1035* ]] || fail "the deleted user's token still works: ${answer:0:300}"
  echo "  user $id added, listed, logged in, refused, deleted; its token refused"
}
echo "The administrator adds a user with POST /user; the user logs in, may not administer, and is deleted"
user_administration

echo "SIGTERM stops the host within 10 s"
box_stop || fail "the box did not stop cleanly"
[ "$BOX_HOST_STATUS" -eq 0 ] || fail "host exit status $BOX_HOST_STATUS"
[ "$BOX_HOST_STOP_MS" -lt 10000 ] || fail "the host took $BOX_HOST_STOP_MS ms"
echo "  host stopped in $BOX_HOST_STOP_MS ms"
grep -q "vexora_host: stopped" "$run/log/"gateway*.log || fail "the host's log has no stop line"
echo "PASS"
