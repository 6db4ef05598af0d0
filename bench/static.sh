#!/usr/bin/env bash
# static: /js/video.min.js (the largest file of the store) from the kiosk against nginx serving
# the same bytes from disk, with gzip accepted (nginx: gzip_static on) and without (gzip_static
# off); throughput with wrk. Goal for both: at least 0.8 of nginx's.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"

FILE=/js/video.min.js
CONNECTIONS=16
GZIP_HEADER="Accept-Encoding: gzip"

start_sim
start_kiosk

# nginx gets exactly what the kiosk serves: the file and the gzip stream of its store.
www=$WORK/www
mkdir -p "$www/js" "$WORK/nginx"
curl -fsS "$KIOSK_URL$FILE" -o "$www$FILE"
curl -fsS -H "$GZIP_HEADER" -D "$WORK/gzip.headers" "$KIOSK_URL$FILE" -o "$www$FILE.gz"
grep -qi '^content-encoding: *gzip' "$WORK/gzip.headers" ||
  fail "static: the kiosk answers $FILE without gzip to a client that accepts it"
gzip -dc "$www$FILE.gz" | cmp -s - "$www$FILE" || fail "static: the gzip stream is not the file"
chmod -R a+rX "$www" && chmod a+x "$WORK"  # nginx workers may run as another user

read -r gzip_port plain_port < <(free_ports 2)
cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $WORK/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  types { text/javascript js; }
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server { listen 127.0.0.1:$gzip_port; root $www; gzip_static on; }
  server { listen 127.0.0.1:$plain_port; root $www; gzip_static off; }
}
EOF
launch "$WORK/nginx/stderr.log" nginx -e "$WORK/nginx/error.log" -p "$WORK/nginx" \
  -c "$WORK/nginx/nginx.conf"
wait_http "http://127.0.0.1:$plain_port$FILE" "$WORK/nginx/error.log"

echo "static: GET $FILE, $(wc -c <"$www$FILE") bytes, gzip $(wc -c <"$www$FILE.gz") bytes;" \
  "$CONNECTIONS connections, best of $ROUNDS alternating ${RUN_SECONDS} s rounds"
printf 'GET\t%s\n' "$FILE" >"$WORK/file.txt"

for ((round = 1; round <= ROUNDS; round++)); do
  for encoding in gzip identity; do
    headers=$GZIP_HEADER nginx_port=$gzip_port
    [[ $encoding == identity ]] && headers="" nginx_port=$plain_port
    for side in kiosk nginx; do
      url=$KIOSK_URL
      [[ $side == nginx ]] && url=http://127.0.0.1:$nginx_port
      result=$(load_run "$url" "$WORK/file.txt" "$CONNECTIONS" "$RUN_SECONDS" "$headers")
      [[ $(field errors "$result") == 0 ]] || fail "static: $side had errors: $result"
      field rps "$result" >>"$WORK/$encoding.$side"
      printf 'static: round %d %-8s %-5s %9.1f req/s %8.1f MB/s\n' "$round" "$encoding" "$side" \
        "$(field rps "$result")" \
        "$(calc "$(field bytes "$result") / $(field seconds "$result") / 1e6")"
    done
  done
done

for encoding in identity gzip; do
  kiosk=$(highest "$WORK/$encoding.kiosk")
  nginx=$(highest "$WORK/$encoding.nginx")
  echo "static: $encoding kiosk $kiosk req/s  nginx $nginx req/s  ratio $(calc "$kiosk / $nginx")"
done
figure static "$(calc "$(highest "$WORK/gzip.kiosk") / $(highest "$WORK/gzip.nginx")")" 0.8 higher
figure static.identity \
  "$(calc "$(highest "$WORK/identity.kiosk") / $(highest "$WORK/identity.nginx")")" 0.8 higher
