#!/usr/bin/env bash
# render: the heaviest page (the promotional home: master layout, service tiles, promotions)
# through HTTP against Jinja2 rendering the same templates with the same context behind Python's
# HTTP server; then our engine alone against Jinja2's render loop, both in process.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"

TOOLS=${ZK_BENCH_TOOLS:-$ZK_ROOT/build/bench}
PAGE=/
TEMPLATE=home.html
CONNECTIONS=8
INPUTS=(--web "$ZK_ROOT/web" --context "$WORK/context.json" --served "$WORK/served.txt")
JINJA=("$BENCH_DIR/jinja_peer.py" "${INPUTS[@]}")

start_sim
start_kiosk

# The context kioskHomeView gives home.html: the version, the kiosk mode and the promotions.
version=$("$BIN/zerkiosk" version |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])')
python3 - "$version" "$BENCH_DIR/data/promos.json" >"$WORK/context.json" <<'EOF'
import json, sys
promos = json.load(open(sys.argv[2], encoding="utf-8"))
print(json.dumps({"current_version": sys.argv[1], "glTour": "kiosk", "promos": promos}))
EOF

# What the `served` filter tells the pages, which the kiosk learns from its route table: each
# request the templates ask about ("/path"|served, or |served:"METHOD") that it routes (anything
# but 404; a slash redirect counts).
grep -rhoE '"[^"]*"\|served(:"[A-Z]+")?' "$ZK_ROOT/web/templates" | sort -u |
  while IFS='"' read -r _ path _ method _; do
    method=${method:-GET}
    [[ $(status "$method" "$KIOSK_URL$path") == 404 ]] || echo "$method $path"
  done >"$WORK/served.txt"

# Both engines must produce the same page, or the comparison means nothing. The version the kiosk
# links its static files with is its store's; Jinja2 is given it.
curl -fsS "$KIOSK_URL$PAGE" >"$WORK/kiosk.html"
static_version=$(grep -o 'kiosk\.js?v=[0-9a-f]*' "$WORK/kiosk.html" | head -n 1 | cut -d= -f2)
JINJA+=(--static-version "$static_version")
# Each answer's scripts carry a nonce of their own: Jinja2 renders with the one of this answer.
nonce=$(grep -o 'nonce="[0-9a-f]*"' "$WORK/kiosk.html" | head -n 1 | cut -d'"' -f2)
python3 - "$WORK/context.json" "$nonce" <<'EOF'
import json, sys
context = json.load(open(sys.argv[1], encoding="utf-8"))
context["csp_nonce"] = sys.argv[2]
json.dump(context, open(sys.argv[1], "w", encoding="utf-8"))
EOF
"${JINJA[@]}" render "$TEMPLATE" >"$WORK/jinja.html"
same=$(python3 - "$WORK/kiosk.html" "$WORK/jinja.html" <<'EOF'
import html, sys
# The engines spell a few entities differently (&quot; and &#34;).
pages = [html.unescape(open(path, encoding="utf-8").read()) for path in sys.argv[1:]]
print("yes" if pages[0] == pages[1] else "no")
EOF
)
[[ $same == yes ]] || fail "render: Jinja2's $TEMPLATE differs from GET $PAGE"
echo "render: GET $PAGE renders $TEMPLATE, $(wc -c <"$WORK/kiosk.html") bytes, the same page as" \
  "Jinja2's; best of $ROUNDS alternating ${RUN_SECONDS} s rounds"

read -r jinja_port < <(free_ports 1)
launch "$WORK/jinja.log" "${JINJA[@]}" serve --port "$jinja_port" "$TEMPLATE"
jinja_url=http://127.0.0.1:$jinja_port
wait_http "$jinja_url$PAGE" "$WORK/jinja.log"
printf 'GET\t%s\n' "$PAGE" >"$WORK/page.txt"

for ((round = 1; round <= ROUNDS; round++)); do
  for side in kiosk jinja; do
    url=$KIOSK_URL
    [[ $side == jinja ]] && url=$jinja_url
    result=$(load_run "$url" "$WORK/page.txt" "$CONNECTIONS" "$RUN_SECONDS")
    [[ $(field errors "$result") == 0 ]] || fail "render: $side had errors: $result"
    field rps "$result" >>"$WORK/http.$side"
    printf 'render: round %d http   %-6s %8.1f req/s  p50 %6d us\n' "$round" "$side" \
      "$(field rps "$result")" "$(field p50_us "$result")"
  done
  ours=$("$TOOLS/zerkiosk-render-bench" "${INPUTS[@]}" --seconds "$RUN_SECONDS" "$TEMPLATE")
  jinja=$("${JINJA[@]}" loop --seconds "$RUN_SECONDS" "$TEMPLATE")
  field per_second "$ours" >>"$WORK/engine.kiosk"
  field per_second "$jinja" >>"$WORK/engine.jinja"
  printf 'render: round %d engine ours   %8.1f renders/s\n' "$round" "$(field per_second "$ours")"
  printf 'render: round %d engine jinja  %8.1f renders/s\n' "$round" "$(field per_second "$jinja")"
done

for kind in http engine; do
  kiosk=$(highest "$WORK/$kind.kiosk")
  jinja=$(highest "$WORK/$kind.jinja")
  echo "render: $kind ours $kiosk/s  Jinja2 $jinja/s"
  figure "render.$kind" "$(calc "$kiosk / $jinja")" 5 higher
done
