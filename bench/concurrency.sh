#!/usr/bin/env bash
# concurrency: /ajax/password-buffer polled while 200 insert-card requests wait on a device
# service told to answer them after 60 s and 1000 idle connections stay open, against the same
# polling with nothing held; p99 latency.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"

HELD=$(sized 200 10)
IDLE=$(sized 1000 20)
HOLD_MS=60000
POLL=/ajax/password-buffer
CARD=/ajax/insert-card
CARD_BODY='{"db_ref_no":"","zer_phone":"88110001","zer_amount":"1000"}'
ABSOLUTE_GOAL_MS=20
# Every loaded round must end before the device service answers the held requests.
ROUND_SECONDS=$((RUN_SECONDS < 10 ? RUN_SECONDS : 10))

start_sim
start_kiosk
missing=()
[[ $(status POST "$KIOSK_URL$POLL") != 404 ]] || missing+=("$POLL")
[[ $(status POST "$KIOSK_URL$CARD" "$CARD_BODY") != 404 ]] || missing+=("$CARD")
if ((${#missing[@]})); then
  echo "concurrency: not measured: ${missing[*]} not registered yet"
  exit 0
fi

echo "concurrency: POST $POLL from 2 connections, best of $ROUNDS ${ROUND_SECONDS} s rounds" \
  "with nothing held, then with $HELD held POST $CARD and $IDLE idle connections"
printf 'POST\t%s\n' "$POLL" >"$WORK/poll.txt"

# poll_rounds NAME: the rounds of one condition; p99 of each in $WORK/NAME.p99.
poll_rounds() {
  local round result
  : >"$WORK/$1.p99"
  for ((round = 1; round <= ROUNDS; round++)); do
    result=$(load_run "$KIOSK_URL" "$WORK/poll.txt" 2 "$ROUND_SECONDS")
    [[ $(field errors "$result") == 0 ]] || fail "concurrency: $1 polling had errors: $result"
    field p99_us "$result" >>"$WORK/$1.p99"
    printf 'concurrency: round %d %-6s p50 %6d us  p99 %6d us  %8.1f req/s\n' "$round" "$1" \
      "$(field p50_us "$result")" "$(field p99_us "$result")" "$(field rps "$result")"
  done
}

# insert-card commands the device service has received so far.
held_requests() {
  curl -fsS "$SIM_CONTROL/control/journal?peer=device&command=insertCard" |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)))'
}

poll_rounds idle

before=$(held_requests)
sim_scenario "{\"peer\": \"device\", \"command\": \"insertCard\", \"delay_ms\": $HOLD_MS}"
launch "$WORK/hold.log" python3 "$BENCH_DIR/lib/hold.py" --port "${KIOSK_URL##*:}" \
  --held "$HELD" --idle "$IDLE" --path "$CARD" --body "$CARD_BODY"
for ((tries = 0; tries < 300; tries++)); do
  grep -q '^hold: open' "$WORK/hold.log" && (($(held_requests) - before == HELD)) && break
  sleep 0.1
done
(($(held_requests) - before == HELD)) ||
  fail "concurrency: $(($(held_requests) - before)) of $HELD insert-card requests reached" \
    "the device service"
files=("/proc/$KIOSK_PID/fd"/*)
echo "concurrency: held: $HELD requests at the device service;" \
  "kiosk threads $(threads "$KIOSK_PID")," \
  "open files ${#files[@]}, RSS $(($(rss_kb "$KIOSK_PID") / 1024)) MiB"

poll_rounds held

ended=$(grep -c '^hold: \(answered\|closed\)' "$WORK/hold.log" || true)
((ended == 0)) || fail "concurrency: $ended held requests ended before the device service answered"

idle_p99=$(lowest "$WORK/idle.p99")
held_p99=$(lowest "$WORK/held.p99")
echo "concurrency: p99 idle $idle_p99 us, held $held_p99 us"
figure concurrency "$(calc "$held_p99 / $idle_p99")" 3 lower
figure concurrency.absolute "$(calc "$held_p99 / 1000 / $ABSOLUTE_GOAL_MS")" 1 lower
