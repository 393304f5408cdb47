#!/usr/bin/env bash
# Throughput of the rendered pages against GET /hello in the same run, interleaved:
# GET / (the index page through the template engine) and POST /getuser (form decoding
# and the echo), at 64 keep-alive connections. Prints requests/s and each page's ratio
# to /hello. Needs wrk (apt-get install wrk).
#
# Usage: bench/pages/compare.sh [--binary build/corvane] [--rounds 3] [--duration 10s]
#          [--server-cpus 0-1] [--wrk-cpus 2-7]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$root/build/corvane"
rounds=3
duration=10s
server_cpus=0-1
wrk_cpus=2-7
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --server-cpus) server_cpus="$2"; shift 2 ;;
    --wrk-cpus) wrk_cpus="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)" >&2; exit 2; }
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }

work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/conf"
printf 'HTTPPort = %s\n' "$port" > "$work/conf/app.conf"
cp -r "$root/views" "$work/views"
(cd "$work" && exec taskset -c "$server_cpus" "$binary" > "$work/server.log" 2>&1) &
pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/hello" && break; sleep 0.1; done

threads=$(taskset -c "$wrk_cpus" nproc)
rps() {  # path [lua script]
  local script=()
  [ -n "${2:-}" ] && script=(-s "$2")
  taskset -c "$wrk_cpus" wrk -t"$threads" -c64 -d"$duration" "${script[@]}" "http://127.0.0.1:$port$1" |
    awk '/Requests\/sec:/ { print $2 }'
}

echo "corvane on CPUs $server_cpus, wrk on $wrk_cpus, 64 connections, $duration per run"
printf '%-6s %12s %12s %12s %8s %8s\n' round hello_rps index_rps post_rps index_x post_x
for r in $(seq "$rounds"); do
  hello=$(rps /hello)
  index=$(rps /)
  post=$(rps /getuser "$root/bench/pages/post_getuser.lua")
  awk -v r="$r" -v h="$hello" -v i="$index" -v p="$post" \
    'BEGIN { printf "%-6s %12s %12s %12s %8.3f %8.3f\n", r, h, i, p, i / h, p / h }'
done
