# shellcheck shell=bash
# Shared by the benchmark scripts of bench/: the kiosk and the peer simulator started on free
# loopback ports with throw-away settings, load runs with wrk, and the figure lines.
# Sourced by a script that runs with `set -euo pipefail`.
#
# Environment (bench/run sets it): ZK_BENCH_BIN (folder of zerkiosk, zerkiosk-sim and
# zerkiosk-settings), ZK_BENCH_TOOLS (folder of zerkiosk-render-bench), ZK_BENCH_SECONDS (one
# load run), ZK_BENCH_ROUNDS (alternating rounds per side), ZK_BENCH_SUMMARY (file that collects
# the figure lines), ZK_BENCH_ASAN (the AddressSanitizer build folder the soak tests),
# ZK_BENCH_SMOKE (1: a run that only shows that every benchmark still runs; see `sized`).

ZK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BENCH_DIR=$ZK_ROOT/bench
BIN=${ZK_BENCH_BIN:-$ZK_ROOT/build}
# shellcheck disable=SC2034 # for soak.sh
ASAN_BUILD=${ZK_BENCH_ASAN:-$ZK_ROOT/build-asan}
# shellcheck disable=SC2034 # for the scripts that source this
RUN_SECONDS=${ZK_BENCH_SECONDS:-20}
# shellcheck disable=SC2034
ROUNDS=${ZK_BENCH_ROUNDS:-3}
SUMMARY=${ZK_BENCH_SUMMARY:-/dev/null}
SMOKE=${ZK_BENCH_SMOKE:-0}

# sized FULL SMOKE: a count (requests, connections, walks), FULL in a measuring run and SMOKE in a
# smoke run, which has only to get through every step.
sized() {
  if ((SMOKE)); then echo "$2"; else echo "$1"; fi
}

WORK=$(mktemp -d /tmp/zk-bench.XXXXXX)
STARTED=()  # every process this script started, ended when it exits

# running PID: the process exists and has not exited (a zombie has).
running() {
  [[ $(awk '/^State:/ { print $2 }' "/proc/$1/status" 2>/dev/null) == [^Z] ]]
}

# end_process PID: asks a child to end, forces it after 5 s, and reaps it.
end_process() {
  local tries
  kill "$1" 2>/dev/null || true
  for ((tries = 0; tries < 50; tries++)); do
    running "$1" || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Ends what was started; keeps the work folder (logs, outputs) of a failed run.
finish() {
  local status=$? pid
  for pid in "${STARTED[@]}"; do end_process "$pid"; done
  if ((status == 0)); then
    rm -rf "$WORK"
  else
    echo "(logs kept in $WORK)" >&2
  fi
}
trap finish EXIT

# launch LOG COMMAND...: runs it in the background; its pid in LAST_PID.
launch() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  LAST_PID=$!
  STARTED+=("$LAST_PID")
}

# stop PID: ends a process that launch started and waits for it.
stop() {
  local pid kept=()
  end_process "$1"
  for pid in "${STARTED[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  STARTED=("${kept[@]}")
}

fail() {
  echo "$*" >&2
  exit 1
}

# free_ports N: N loopback ports free right now, on one line. They come from below the ephemeral
# range, so no outgoing connection takes one before its server binds it.
free_ports() {
  python3 - "$1" <<'EOF'
import random, socket, sys
ports = []
while len(ports) < int(sys.argv[1]):
    port = random.randrange(20000, 32000)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    if port not in ports:
        ports.append(port)
print(*ports)
EOF
}

# wait_http URL LOG: until URL answers at all (15 s at most); shows the end of LOG otherwise.
wait_http() {
  local tries
  for ((tries = 0; tries < 300; tries++)); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.05
  done
  tail -n 20 "$2" >&2
  fail "no answer from $1"
}

# status METHOD URL [BODY]: the HTTP status of one request (000 when none came).
status() {
  local args=(-s -o /dev/null -w '%{http_code}' --max-time 30 -X "$1" "$2")
  [[ -n ${3:-} ]] && args+=(-H 'Content-Type: application/json' --data-raw "$3")
  curl "${args[@]}" || true
}

# start_sim: the simulator on free ports; sets SIM_CONTROL and the P_* ports.
start_sim() {
  read -r P_DEVICE_KIOSK P_DEVICE P_OPERATOR P_PEKKO P_MONITOR P_UPDATE P_CONTROL < <(free_ports 7)
  launch "$WORK/sim.log" "$BIN/zerkiosk-sim" --device-kiosk "$P_DEVICE_KIOSK" \
    --device "$P_DEVICE" --operator "$P_OPERATOR" --pekko "$P_PEKKO" --monitor "$P_MONITOR" \
    --update "$P_UPDATE" --control "$P_CONTROL"
  SIM_CONTROL=http://127.0.0.1:$P_CONTROL
  wait_http "$SIM_CONTROL/control/health" "$WORK/sim.log"
  # No update check of a kiosk started here may ever replace the binary under test.
  sim_scenario '{"peer": "update", "command": "*", "status": 404}'
}

# sim_scenario JSON: sets simulator scenarios (see sim/scenarios.hpp).
sim_scenario() {
  curl -fsS -o /dev/null -X POST --data-raw "$1" "$SIM_CONTROL/control/scenario"
}

# kiosk_environment: settings store, folders, listen address and peer addresses of a kiosk that
# uses the simulator, exported (hyperfine's runs inherit them); sets KIOSK_URL.
kiosk_environment() {
  export ZERKIOSK_REGISTRY=$WORK/registry.db ZERKIOSK_JOURNAL=$WORK/journal.db
  export PROGRAMDATA=$WORK/programdata APPDATA=$WORK/appdata LOCALAPPDATA=$WORK/localappdata
  export ZERKIOSK_DEVICE_KIOSK_URL=http://127.0.0.1:$P_DEVICE_KIOSK
  export ZERKIOSK_DEVICE_URL=http://127.0.0.1:$P_DEVICE/kiosk/v1
  export ZERKIOSK_OPERATOR_URL=http://127.0.0.1:$P_OPERATOR
  export ZERKIOSK_PEKKO_URL=http://127.0.0.1:$P_PEKKO
  export ZERKIOSK_MONITOR_URL=http://127.0.0.1:$P_MONITOR
  local update=http://127.0.0.1:$P_UPDATE/update
  export ZERKIOSK_UPDATE_PROD_URL=$update/prod/version.json
  export ZERKIOSK_UPDATE_TEST_URL=$update/test/version.json
  export ZERKIOSK_UPDATE_TEST_BINARY_URL=$update/test/zerkiosk
  local port
  port=$(free_ports 1)
  export ZERKIOSK_LISTEN=127.0.0.1:$port
  KIOSK_URL=http://127.0.0.1:$port

  local settings=$BIN/zerkiosk-settings
  $settings set kioskSettings KioskName "Bench kiosk" >/dev/null
  $settings set kioskSettings KioskNumber K-BENCH >/dev/null
  $settings set kioskSettings IPADDRESS 127.0.0.1 >/dev/null
  $settings set kioskSettings TOURSIM kiosk >/dev/null
  $settings set kioskSettings kioskSim 25 >/dev/null
  $settings set kioskSettings SS_PROMO_PATH "$(cat "$BENCH_DIR/data/promos.json")" >/dev/null
  # The simulator's operator login (sim/data/operator.json).
  $settings set installSettings OperatorUser kiosk >/dev/null
  printf '%s' sim-secret | $settings set installSettings OperatorPassword >/dev/null
}

# start_kiosk: the production kiosk against the running simulator; sets KIOSK_PID and KIOSK_URL.
start_kiosk() {
  [[ -n ${KIOSK_URL:-} ]] || kiosk_environment
  launch "$WORK/kiosk.log" "$BIN/zerkiosk"
  # shellcheck disable=SC2034 # for the scripts that source this
  KIOSK_PID=$LAST_PID
  wait_http "$KIOSK_URL/css/kiosk.css" "$WORK/kiosk.log"
}

# endpoint_mix FILE: the requests of data/endpoints.tsv that the running kiosk serves (registered,
# and answering below 400), written to FILE as lib/load.lua reads them; tells what it left out.
endpoint_mix() {
  local family method path body code families=() missing=() refused=()
  : >"$1"
  while IFS=$'\t' read -r family method path body; do
    [[ -z $family || $family == \#* ]] && continue
    code=$(status "$method" "$KIOSK_URL$path" "$body")
    if [[ $code == 404 ]]; then
      missing+=("$path")
    elif ((code == 0 || code >= 400)); then
      refused+=("$path:$code")
    else
      printf '%s\t%s\t%s\n' "$method" "$path" "$body" >>"$1"
      [[ " ${families[*]} " == *" $family "* ]] || families+=("$family")
    fi
  done <"$BENCH_DIR/data/endpoints.tsv"
  echo "mix: $(wc -l <"$1") requests of the families: ${families[*]}"
  ((${#missing[@]} == 0)) || echo "mix: not registered yet: ${missing[*]}"
  ((${#refused[@]} == 0)) || echo "mix: left out, answering an error: ${refused[*]}"
  [[ -s $1 ]] || fail "mix: no endpoint answers"
}

# rss_kb PID: resident set size in KiB. threads PID: its thread count.
rss_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}
threads() {
  awk '/^Threads:/ { print $2 }' "/proc/$1/status"
}

# load_run URL REQUESTS CONNECTIONS SECONDS [HEADERS] [LIMIT]: one wrk run of the requests file
# (see lib/load.lua), ended after SECONDS or LIMIT answers; prints its wrk-result line.
load_run() {
  local url=$1 requests=$2 connections=$3 seconds=$4 headers=${5:-} limit=${6:-}
  local threads=2
  [[ $connections == 1 || -n $limit ]] && threads=1
  BENCH_REQUESTS=$requests BENCH_HEADERS=$headers BENCH_LIMIT=$limit \
    wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 30s \
    -s "$BENCH_DIR/lib/load.lua" "$url" >"$WORK/wrk.out" 2>&1 || {
    cat "$WORK/wrk.out" >&2
    fail "wrk failed against $url"
  }
  grep '^wrk-result' "$WORK/wrk.out"
}

# field NAME LINE: the value of NAME=value in a result line (wrk-result, render-result).
field() {
  local value
  value=$(sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2")
  [[ -n $value ]] || fail "no $1 in: $2"
  echo "$value"
}

# lowest FILE, highest FILE: the best round of a side, one figure a line in FILE.
lowest() {
  sort -g "$1" | head -n 1
}
highest() {
  sort -g "$1" | tail -n 1
}

# calc EXPRESSION: floating-point arithmetic, two decimals.
calc() {
  awk "BEGIN { printf \"%.2f\", $1 }"
}

# figure NAME RATIO GOAL higher|lower: the one line a benchmark ends with.
figure() {
  local line="bench $1: ratio $2 (goal $3, $4 is better)"
  echo "$line"
  echo "$line" >>"$SUMMARY"
}
