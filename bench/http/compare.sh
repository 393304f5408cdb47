#!/usr/bin/env bash
# Compares requests/s, p99 latency and CPU time per request of a rookery server with
# nginx on the same cores, interleaved over several rounds, at 64 keep-alive
# connections and at 1. Ratios above 1 favour rookery.
# Needs nginx and wrk (apt-get install nginx wrk).
#
# Usage: bench/http/compare.sh [--binary PATH] [--path /hello] [--rounds 3]
#          [--duration 10s] [--server-cpus 0-1] [--wrk-cpus 2-7]
# --binary: build/corvane (default; started in a temporary directory whose
#   conf/app.conf sets its port) or any other program that takes the listen address
#   ":PORT" as its argument, such as build/bench/http/http_hello_server.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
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

# The processes that serve: nginx's workers, or the rookery program itself.
server_pids() {
  if [ "$1" = nginx ]; then pgrep -P "$nginx_pid" | tr '\n' ' '; else echo "$rookery_pid"; fi
}

# Prints "requests/s p99_ms cpu_us_per_request" of one wrk run. CPU time per request
# is the steadier figure on a busy machine, where requests/s follow the neighbours' load.
run_wrk() {
  local who=$1 port=$2 conns=$3 threads=$4 pids before after
  pids=$(server_pids "$who")
  # shellcheck disable=SC2086
  before=$(cpu_ticks $pids)
  taskset -c "$wrk_cpus" wrk -t"$threads" -c"$conns" -d"$duration" --latency \
    "http://127.0.0.1:$port$path" > "$work/wrk.out"
  # shellcheck disable=SC2086
  after=$(cpu_ticks $pids)
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
      / requests in / { n = $1 }
      /Requests\/sec:/ { rps = $2 }
      $1 == "99%" { v = $2; ms = v + 0
        if (v ~ /us$/) ms = ms / 1000; else if (v ~ /ms$/) ms = ms; else if (v ~ /s$/) ms = ms * 1000
        p99 = ms }
      END { printf "%s %.3f %.2f\n", rps, p99, (n > 0 ? ticks * 1e6 / hz / n : 0) }' "$work/wrk.out"
}

for conns in 64 1; do
  threads=$wrk_threads
  [ "$conns" -lt "$threads" ] && threads=$conns
  echo "== $conns connection(s), $threads wrk thread(s), $duration per run"
  printf '%-6s %12s %8s %8s   %12s %8s %8s   %7s %7s\n' round rookery_rps p99_ms cpu_us \
    nginx_rps p99_ms cpu_us rps_x cpu_x
  ratios=()
  cpu_ratios=()
  for r in $(seq "$rounds"); do
    read -r a_rps a_p99 a_cpu < <(run_wrk rookery "$rookery_port" "$conns" "$threads")
    read -r b_rps b_p99 b_cpu < <(run_wrk nginx "$nginx_port" "$conns" "$threads")
    ratio=$(awk -v a="$a_rps" -v b="$b_rps" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    cpu_ratio=$(awk -v a="$a_cpu" -v b="$b_cpu" 'BEGIN { printf "%.3f", (a > 0 ? b / a : 0) }')
    ratios+=("$ratio")
    cpu_ratios+=("$cpu_ratio")
    printf '%-6s %12s %8s %8s   %12s %8s %8s   %7s %7s\n' "$r" "$a_rps" "$a_p99" "$a_cpu" \
      "$b_rps" "$b_p99" "$b_cpu" "$ratio" "$cpu_ratio"
  done
  echo "median ratio rookery/nginx, requests/s: $(median "${ratios[@]}")," \
    "requests per CPU second: $(median "${cpu_ratios[@]}")"
  echo
done
