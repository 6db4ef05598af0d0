#!/usr/bin/env bash
# soak: 10 000 requests across every endpoint family the kiosk serves, after a warm-up round of
# the same mix; no error allowed, and resident memory may grow by less than 5 %. Then the
# test suite (unit and integration) of the AddressSanitizer build: no test may fail and no leak
# be reported.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"

REQUESTS=$(sized 10000 300)
WARM_UP=$(sized 1000 100)
CONNECTIONS=16
GROWTH_GOAL_PERCENT=5

start_sim
start_kiosk
endpoint_mix "$WORK/mix.txt"

# The warm-up fills what is filled once (worker threads, caches, pooled connections).
warm=$(load_run "$KIOSK_URL" "$WORK/mix.txt" "$CONNECTIONS" 600 "" "$WARM_UP")
before_kb=$(rss_kb "$KIOSK_PID")
result=$(load_run "$KIOSK_URL" "$WORK/mix.txt" "$CONNECTIONS" 600 "" "$REQUESTS")
after_kb=$(rss_kb "$KIOSK_PID")
errors=$(($(field errors "$warm") + $(field errors "$result")))

echo "soak: $(field requests "$result") requests from $CONNECTIONS connections in" \
  "$(field seconds "$result") s after $(field requests "$warm") to warm up;" \
  "$errors errors, p99 $(field p99_us "$result") us"
growth=$(calc "($after_kb - $before_kb) * 100 / $before_kb")
echo "soak: RSS $(calc "$before_kb / 1024") MiB after the warm-up," \
  "$(calc "$after_kb / 1024") MiB after the soak: growth $growth %"
figure soak "$(calc "$growth / $GROWTH_GOAL_PERCENT")" 1 lower
((errors == 0)) || fail "soak: $errors errors (none allowed)"

if ((SMOKE)); then
  echo "soak: the test suite under AddressSanitizer is left to measuring runs"
  exit 0
fi

# A leak fails the test that leaked: the leak checker reports at exit with a non-zero status.
asan_log=$WORK/asan.log
asan_status=0
(
  # The tests choose their own peers: the kiosk's settings exported above would override them.
  for var in $(compgen -e); do [[ $var != ZERKIOSK_* ]] || unset "$var"; done
  ASAN_OPTIONS=detect_leaks=1 exec ctest --test-dir "$ASAN_BUILD" -j "$(nproc)" --timeout 300 \
    --output-on-failure
) >"$asan_log" 2>&1 || asan_status=$?
asan_summary=$(grep -Eo "[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+" "$asan_log" ||
  true)
[[ -n $asan_summary ]] || fail "soak: the sanitized suite ran no test (see $asan_log)"
leaks=$(grep -c "ERROR: LeakSanitizer" "$asan_log" || true)
echo "soak: test suite under AddressSanitizer: $asan_summary, $leaks leak reports"
((asan_status == 0 && leaks == 0)) || fail "soak: the sanitized suite failed (see $asan_log)"
