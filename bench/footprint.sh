#!/usr/bin/env bash
# footprint: time from process start to the first answer (hyperfine), resident memory idle after
# start and after 10 000 mixed requests from 200 connections (no error allowed), binary size.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"

REQUESTS=$(sized 10000 400)
CONNECTIONS=$(sized 200 20)
IDLE_GOAL_MB=20
GROWTH_GOAL_PERCENT=5
START_GOAL_MS=200
START_RUNS=${ZK_BENCH_START_RUNS:-30}
# Idle workers exit after 30 s; the last one hands the freed heap back.
SETTLE_SECONDS=$(sized 32 0)

start_sim
kiosk_environment

mkfifo "$WORK/sleep.fifo"
first_answer="$BENCH_DIR/lib/first_answer.sh $BIN/zerkiosk ${KIOSK_URL##*:} $WORK/sleep.fifo"
hyperfine -N --style basic --warmup 2 --runs "$START_RUNS" --export-json "$WORK/start.json" \
  "$first_answer" >"$WORK/hyperfine.log" ||
  { cat "$WORK/hyperfine.log" >&2; fail "footprint: the kiosk did not answer after start"; }
read -r start_median start_min start_max < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(*(round(r[k] * 1000, 1) for k in ("median", "min", "max")))' "$WORK/start.json")
echo "footprint: start to first answer of GET /: median $start_median ms" \
  "(min $start_min, max $start_max, $START_RUNS runs)"

start_kiosk
sleep 1  # start-up work done, nothing in flight
idle_kb=$(rss_kb "$KIOSK_PID")
echo "footprint: idle RSS $(calc "$idle_kb / 1024") MiB"

endpoint_mix "$WORK/mix.txt"
result=$(load_run "$KIOSK_URL" "$WORK/mix.txt" "$CONNECTIONS" 600 "" "$REQUESTS")
loaded_kb=$(rss_kb "$KIOSK_PID")
errors=$(field errors "$result")
echo "footprint: $(field requests "$result") requests from $CONNECTIONS connections in" \
  "$(field seconds "$result") s, $errors errors, p99 $(field p99_us "$result") us"
echo "footprint: RSS after them $(calc "$loaded_kb / 1024") MiB," \
  "kiosk threads $(threads "$KIOSK_PID")"

sleep "$SETTLE_SECONDS"
echo "footprint: RSS once idle again ($SETTLE_SECONDS s later)" \
  "$(calc "$(rss_kb "$KIOSK_PID") / 1024") MiB, kiosk threads $(threads "$KIOSK_PID")"

size=$(stat -c %s "$BIN/zerkiosk")
strip -o "$WORK/zerkiosk.stripped" "$BIN/zerkiosk"
echo "footprint: binary $(calc "$size / 1048576") MiB," \
  "stripped $(calc "$(stat -c %s "$WORK/zerkiosk.stripped") / 1048576") MiB"

growth=$(calc "($loaded_kb - $idle_kb) * 100 / $idle_kb")
echo "footprint: RSS growth $growth %"
figure footprint.idle_rss "$(calc "$idle_kb / 1024 / $IDLE_GOAL_MB")" 1 lower
figure footprint.growth "$(calc "$growth / $GROWTH_GOAL_PERCENT")" 1 lower
figure footprint.start "$(calc "$start_median / $START_GOAL_MS")" 1 lower
((errors == 0)) || fail "footprint: $errors errors (none allowed)"
