#!/usr/bin/env bash
# relay: an operator command through the kiosk (token cached) against the very request the kiosk
# sent for it, replayed straight to the simulator. One request at a time; latency p50 and p99.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"

# Relays to measure, the first one registered wins: path|body|peer|the command it relays. The
# last resort is a device-service relay.
RELAYS=(
  '/zerova/ajax/info|{"prodno":"88110001","id":""}|operator|info'
  '/zerova/ajax/invoice|{"msisdn":"88110001","id":""}|operator|invoice'
  '/zerova/ajax/card|{"msisdn":"77080001"}|operator|card'
  '/ajax/check-vatname|{"vatregno":"5317878"}|operator|get-corp-vatname'
  '/ajax/password-buffer||device|getPasswordBuffer'
)

start_sim
start_kiosk

for relay in "${RELAYS[@]}"; do
  IFS='|' read -r path body peer command <<<"$relay"
  code=$(status POST "$KIOSK_URL$path" "$body")
  [[ $code == 404 ]] || break
done
[[ $code != 404 ]] || fail "relay: none of the relays is registered"
[[ $code == 200 ]] || fail "relay: POST $path answers $code"
if [[ $path != /zerova/ajax/info ]]; then
  echo "relay: /zerova/ajax/info is not registered yet; measuring POST $path instead"
  [[ $peer == operator ]] || echo "relay: no other operator relay is registered either"
fi
echo "relay: POST $path -> $peer \"$command\"; one request at a time," \
  "best of $ROUNDS alternating ${RUN_SECONDS} s rounds"

# The peer request the kiosk sent (token included), to replay as it was.
printf 'POST\t%s\t%s\n' "$path" "$body" >"$WORK/relay.txt"
curl -fsS "$SIM_CONTROL/control/journal?peer=$peer&command=$command" >"$WORK/journal.json"
curl -fsS "$SIM_CONTROL/control/health" >"$WORK/health.json"
{
  read -r direct_url
  read -r direct_auth
} < <(python3 - "$WORK/journal.json" "$WORK/health.json" "$WORK/direct.txt" <<'EOF'
import json, sys
entry = json.load(open(sys.argv[1]))[-1]
if "\t" in entry["body"] or "\n" in entry["body"]:
    sys.exit("relay: the peer request's body holds a tab or a line break")
with open(sys.argv[3], "w") as out:
    out.write(f'{entry["method"]}\t{entry["path"]}\t{entry["body"]}\n')
print(json.load(open(sys.argv[2]))["listeners"][entry["listener"]])
print(entry["headers"].get("authorization", ""))
EOF
)
declare -A url=([kiosk]=$KIOSK_URL [direct]=$direct_url)
declare -A requests=([kiosk]=$WORK/relay.txt [direct]=$WORK/direct.txt)
declare -A headers=([kiosk]="" [direct]="${direct_auth:+Authorization: $direct_auth}")
for ((round = 1; round <= ROUNDS; round++)); do
  for side in kiosk direct; do
    result=$(load_run "${url[$side]}" "${requests[$side]}" 1 "$RUN_SECONDS" "${headers[$side]}")
    [[ $(field errors "$result") == 0 ]] || fail "relay: $side round had errors: $result"
    field p50_us "$result" >>"$WORK/$side.p50"
    field p99_us "$result" >>"$WORK/$side.p99"
    printf 'relay: round %d %-6s p50 %6d us  p99 %6d us  %8.1f req/s\n' "$round" "$side" \
      "$(field p50_us "$result")" "$(field p99_us "$result")" "$(field rps "$result")"
  done
done

kiosk_p50=$(lowest "$WORK/kiosk.p50")
kiosk_p99=$(lowest "$WORK/kiosk.p99")
direct_p50=$(lowest "$WORK/direct.p50")
direct_p99=$(lowest "$WORK/direct.p99")
echo "relay: kiosk  p50 $kiosk_p50 us  p99 $kiosk_p99 us"
echo "relay: direct p50 $direct_p50 us  p99 $direct_p99 us"
echo "relay: the kiosk adds $((kiosk_p50 - direct_p50)) us at p50;" \
  "p99 ratio $(calc "$kiosk_p99 / $direct_p99")"
figure relay "$(calc "$kiosk_p50 / $direct_p50")" 2.2 lower
