#!/usr/bin/env bash
# One run of the start-up figure, for hyperfine: starts the kiosk (its environment comes from the
# caller), waits for the first answer to GET /, then kills it. Fails unless that answer is 200.
#   first_answer.sh ZERKIOSK PORT FIFO   (FIFO: a named pipe nobody writes, to sleep without a fork)
set -u
"$1" >/dev/null 2>&1 &
kiosk=$!
exec 4<>"$3"
for ((tries = 0; tries < 2500; tries++)); do  # 5 s at most
  exec 3<>"/dev/tcp/127.0.0.1/$2" && break
  read -r -t 0.002 -u 4
done 2>/dev/null
printf 'GET / HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$2" >&3
read -r line <&3
kill -KILL "$kiosk"
wait "$kiosk" 2>/dev/null
[[ $line == "HTTP/1."?" 200 "* ]]
