#!/usr/bin/env bash
# Compares requests/s and p99 latency of a rookery server with nginx on the same cores,
# interleaved over several rounds, at 64 keep-alive connections and at 1.
# Needs nginx and wrk (apt-get install nginx wrk).
#
# Usage: bench/http/compare.sh [--binary PATH] [--path /hello] [--rounds 3]
#          [--duration 10s] [--server-cpus 0-1] [--wrk-cpus 2-7]
# --binary: build/corvane (default; started in a temporary directory whose
#   conf/app.conf sets its port) or any other program that takes the listen address
#   ":PORT" as its argument, such as build/bench/http/http_hello_server.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$root/build/corvane"
path=/hello
rounds=3
duration=10s
server_cpus=0-1
wrk_cpus=2-7
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    --path) path="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --server-cpus) server_cpus="$2"; shift 2 ;;
    --wrk-cpus) wrk_cpus="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in nginx wrk taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install nginx wrk)" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }

# The number of CPUs in a list such as "0-1,4".
count_cpus() {
  local n=0 part
  IFS=, read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    if [[ "$part" == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}
workers=$(count_cpus "$server_cpus")
wrk_threads=$(count_cpus "$wrk_cpus")

work="$(mktemp -d)"
rookery_pid=""
nginx_pid=""
cleanup() {
  [ -n "$rookery_pid" ] && kill "$rookery_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rookery_port=$(free_port)
nginx_port=$(free_port)

mkdir -p "$work/app/conf" "$work/nginx"
if [ "$(basename "$binary")" = corvane ]; then
  printf 'HTTPPort = %s\n' "$rookery_port" > "$work/app/conf/app.conf"
  [ -d "$root/views" ] && cp -r "$root/views" "$work/app/views"
  (cd "$work/app" && exec taskset -c "$server_cpus" "$binary" > "$work/rookery.log" 2>&1) &
else
  (cd "$work/app" && exec taskset -c "$server_cpus" "$binary" ":$rookery_port" > "$work/rookery.log" 2>&1) &
fi
rookery_pid=$!

sed -e "s|@WORKERS@|$workers|" -e "s|@DIR@|$work/nginx|g" -e "s|@PORT@|$nginx_port|" \
  "$root/bench/nginx/nginx.conf.in" > "$work/nginx/nginx.conf"
taskset -c "$server_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" > /dev/null 2>&1 &
nginx_pid=$!

wait_for() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1$path" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2; cat "$work/rookery.log" >&2; exit 1
}
wait_for "$rookery_port"
wait_for "$nginx_port"
echo "GET $path: rookery $(basename "$binary") and nginx on CPUs $server_cpus ($workers workers), wrk on $wrk_cpus"
curl -s -i "http://127.0.0.1:$rookery_port$path" | head -c 300; echo; echo

# Prints "requests/s p99_ms" of one wrk run.
run_wrk() {
  local port=$1 conns=$2 threads=$3
  taskset -c "$wrk_cpus" wrk -t"$threads" -c"$conns" -d"$duration" --latency \
    "http://127.0.0.1:$port$path" | awk '
      /Requests\/sec:/ { rps = $2 }
      $1 == "99%" { v = $2; ms = v + 0
        if (v ~ /us$/) ms = ms / 1000; else if (v ~ /ms$/) ms = ms; else if (v ~ /s$/) ms = ms * 1000
        p99 = ms }
      END { printf "%s %.3f\n", rps, p99 }'
}

for conns in 64 1; do
  threads=$wrk_threads
  [ "$conns" -lt "$threads" ] && threads=$conns
  echo "== $conns connection(s), $threads wrk thread(s), $duration per run"
  printf '%-6s %14s %10s %14s %10s %8s\n' round rookery_rps p99_ms nginx_rps p99_ms ratio
  ratios=()
  for r in $(seq "$rounds"); do
    read -r a_rps a_p99 < <(run_wrk "$rookery_port" "$conns" "$threads")
    read -r b_rps b_p99 < <(run_wrk "$nginx_port" "$conns" "$threads")
    ratio=$(awk -v a="$a_rps" -v b="$b_rps" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    ratios+=("$ratio")
    printf '%-6s %14s %10s %14s %10s %8s\n' "$r" "$a_rps" "$a_p99" "$b_rps" "$b_p99" "$ratio"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "median ratio rookery/nginx: $median"
  echo
done
