#!/usr/bin/env bash
# Measures the server's resident memory per idle keep-alive connection: RSS after
# 10,000 connections that each served one request and now wait, minus RSS before,
# divided by the count.
#
# Usage: bench/http/idle_rss.sh [--binary PATH] [--connections 10000] [--path /hello]
# --binary: build/corvane (default; run in a temporary directory whose conf/app.conf
#   sets its port) or a program taking ":PORT" as its argument
#   (build/bench/http/http_hello_server).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$root/build/corvane"
connections=10000
path=/hello
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --path) path="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }
# Both ends need a descriptor per connection.
ulimit -n $((connections + 1024))

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/app/conf"
if [ "$(basename "$binary")" = corvane ]; then
  printf 'HTTPPort = %s\n' "$port" > "$work/app/conf/app.conf"
  [ -d "$root/views" ] && cp -r "$root/views" "$work/app/views"
  (cd "$work/app" && exec "$binary" > "$work/server.log" 2>&1) &
else
  (cd "$work/app" && exec "$binary" ":$port" > "$work/server.log" 2>&1) &
fi
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port$path" && break
  sleep 0.1
done

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }
# A few requests first, so that the worker threads' own memory is counted in both.
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port$path"; done
before=$(rss_kib)

mkfifo "$work/hold"
python3 "$root/bench/http/idle_clients.py" "$port" "$connections" "$path" < "$work/hold" > "$work/clients.out" &
client_pid=$!
exec 3> "$work/hold"
for _ in $(seq 600); do
  grep -q ready "$work/clients.out" 2>/dev/null && break
  sleep 0.1
done
grep -q ready "$work/clients.out" || { echo "clients did not get ready" >&2; exit 1; }
sleep 1
after=$(rss_kib)
exec 3>&-
wait "$client_pid" || true

echo "RSS before: ${before} KiB, with $connections idle connections: ${after} KiB"
awk -v a="$after" -v b="$before" -v n="$connections" \
  'BEGIN { printf "per idle connection: %.2f KiB\n", (a - b) / n }'
