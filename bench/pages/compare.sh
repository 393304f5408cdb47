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
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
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
# Prints "requests/s cpu_us_per_request" of one run. CPU time per request is the
# steadier figure on a shared machine, where requests/s follow the neighbours' load.
run() {  # path [lua script]
  local script=() before after
  [ -n "${2:-}" ] && script=(-s "$2")
  before=$(cpu_ticks "$pid")
  taskset -c "$wrk_cpus" wrk -t"$threads" -c64 -d"$duration" "${script[@]}" "http://127.0.0.1:$port$1" \
    > "$work/wrk.out"
  after=$(cpu_ticks "$pid")
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
      / requests in / { n = $1 }
      /Requests\/sec:/ { rps = $2 }
      END { printf "%s %.2f\n", rps, (n > 0 ? ticks * 1e6 / hz / n : 0) }' "$work/wrk.out"
}

echo "corvane on CPUs $server_cpus, wrk on $wrk_cpus, 64 connections, $duration per run"
echo "x columns: the page's throughput relative to /hello (requests/s, and requests per CPU second)"
printf '%-6s %11s %7s %11s %7s %11s %7s %8s %8s %8s %8s\n' round hello_rps cpu_us index_rps cpu_us \
  post_rps cpu_us index_x index_cx post_x post_cx
for r in $(seq "$rounds"); do
  read -r h hc < <(run /hello)
  read -r i ic < <(run /)
  read -r p pc < <(run /getuser "$root/bench/pages/post_getuser.lua")
  awk -v r="$r" -v h="$h" -v hc="$hc" -v i="$i" -v ic="$ic" -v p="$p" -v pc="$pc" \
    'BEGIN { printf "%-6s %11s %7s %11s %7s %11s %7s %8.3f %8.3f %8.3f %8.3f\n", r, h, hc, i, ic, p, pc,
             i / h, hc / ic, p / h, hc / pc }'
done
