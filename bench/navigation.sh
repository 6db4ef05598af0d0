#!/usr/bin/env bash
# navigation: tap to the next page ready in Chromium (playwright-core, as the browser tests drive
# it) over a fixed walk of the production kiosk's pages, against the simulator: operator menu, bill
# payment, top-up search with its lookups, a top-up transaction page, back, cancel, the other
# services and the start page with its promotions. The figure is the p50 of those taps over the
# p50 of taps to a bare page of the same kiosk in the same round (goal: at most 1.15); the cold
# first page over a bare page's cold load is shown beside it.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"

GOAL_RATIO=1.15
WALKS=$(sized 3 1)  # per round

start_sim
kiosk_environment
# The demo's promotions: media that exist, so that the start page plays them as a kiosk does.
"$BIN/zerkiosk-settings" set kioskSettings SS_PROMO_PATH "$(python3 - "$ZK_ROOT/demo/promos" <<'PY'
import json, sys
folder = sys.argv[1]
print(json.dumps([
    {"pk": "1", "file": f"{folder}/data-package.webm", "length": "10", "media_type": "video",
     "link": "/zerova/data_package", "text": "Дата багц авах"},
    {"pk": "2", "file": f"{folder}/5g.png", "length": "6", "media_type": "image", "link": "", "text": ""},
]))
PY
)" >/dev/null
start_kiosk

node "$BENCH_DIR/lib/navigation.mjs" "$KIOSK_URL" "$ROUNDS" "$WALKS" >"$WORK/navigation.out" 2>&1 || {
  cat "$WORK/navigation.out" >&2
  fail "navigation: the walk did not complete"
}
sed 's/^navigation-round /navigation: /' "$WORK/navigation.out" | grep '^navigation: '
result=$(grep '^navigation-result' "$WORK/navigation.out")
echo "navigation: tap to next page loaded: p50 $(field p50_ms "$result") ms over" \
  "$(field taps "$result") taps in $ROUNDS rounds of $WALKS walks, a bare page" \
  "$(field floor_p50_ms "$result") ms"
cold=$(field cold_dcl_ms "$result")
cold_floor=$(field cold_floor_dcl_ms "$result")
echo "navigation: cold first page to DOMContentLoaded $cold ms, a bare page $cold_floor ms:" \
  "ratio $(calc "$cold / $cold_floor") (shown, not scored)"
figure navigation "$(field best_ratio "$result")" "$GOAL_RATIO" lower
