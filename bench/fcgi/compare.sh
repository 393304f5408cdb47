#!/usr/bin/env bash
# GET /hello through nginx to the program, over FastCGI (fastcgi_pass on kept
# connections) against HTTP/1.1 proxying (proxy_pass on kept connections), interleaved
# over several rounds at 64 keep-alive client connections. Ratios above 1 favour FastCGI.
# Needs nginx and wrk (apt-get install nginx wrk).
#
# Usage: bench/fcgi/compare.sh [--binary build-rel/corvane] [--path /hello] [--rounds 3]
#          [--duration 10s] [--app-cpus 0-1] [--nginx-cpus 2-3] [--wrk-cpus 4-7]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$root/build-rel/corvane"
path=/hello
rounds=3
duration=10s
app_cpus=0-1
nginx_cpus=2-3
wrk_cpus=4-7
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    --path) path="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --app-cpus) app_cpus="$2"; shift 2 ;;
    --nginx-cpus) nginx_cpus="$2"; shift 2 ;;
    --wrk-cpus) wrk_cpus="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in nginx wrk taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install nginx wrk)" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
nginx_workers=$(count_cpus "$nginx_cpus")
wrk_threads=$(count_cpus "$wrk_cpus")

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fcgi_app_port=$(free_port)
http_app_port=$(free_port)
fcgi_port=$(free_port)
proxy_port=$(free_port)

# The same program twice: once in the FastCGI mode, once serving HTTP.
start_app() {
  local dir="$work/$1" conf=$2
  mkdir -p "$dir/conf"
  printf '%s' "$conf" > "$dir/conf/app.conf"
  [ -d "$root/views" ] && cp -r "$root/views" "$dir/views"
  (cd "$dir" && exec taskset -c "$app_cpus" "$binary" > "$dir/log" 2>&1) &
  pids+=($!)
}
start_app fcgi "$(printf 'HTTPAddr = 127.0.0.1\nHTTPPort = %s\nEnableFcgi = true\n' "$fcgi_app_port")"
start_app http "$(printf 'HTTPAddr = 127.0.0.1\nHTTPPort = %s\n' "$http_app_port")"

mkdir -p "$work/nginx"
sed -e "s|@WORKERS@|$nginx_workers|" -e "s|@DIR@|$work/nginx|g" -e "s|@FCGI_PORT@|$fcgi_port|" \
  -e "s|@PROXY_PORT@|$proxy_port|" -e "s|@FCGI_APP_PORT@|$fcgi_app_port|" \
  -e "s|@HTTP_APP_PORT@|$http_app_port|" "$root/bench/fcgi/nginx.conf.in" > "$work/nginx/nginx.conf"
taskset -c "$nginx_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" > /dev/null 2>&1 &
pids+=($!)

wait_for() {
  for _ in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$1$path")" = 200 ] && return 0
    sleep 0.1
  done
  echo "no answer through port $1" >&2; cat "$work/nginx/error.log" "$work"/*/log >&2; exit 1
}
wait_for "$fcgi_port"
wait_for "$proxy_port"
echo "GET $path through nginx ($nginx_workers workers on CPUs $nginx_cpus) to the program on" \
  "CPUs $app_cpus; wrk on $wrk_cpus, 64 connections, $duration per run"

nginx_workers_pids() { pgrep -P "${pids[2]}" | tr '\n' ' '; }

# Prints "requests/s cpu_us_per_request" of one wrk run through port, counting the CPU
# of nginx's workers and of the program behind (app_pid). CPU time per request is the
# steadier figure on a busy machine, where requests/s follow the neighbours' load.
run_wrk() {
  local port=$1 app_pid=$2 watched before after
  watched="$(nginx_workers_pids) $app_pid"
  # shellcheck disable=SC2086
  before=$(cpu_ticks $watched)
  taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c64 -d"$duration" "http://127.0.0.1:$port$path" \
    > "$work/wrk.out"
  # shellcheck disable=SC2086
  after=$(cpu_ticks $watched)
  grep -E 'Non-2xx|Socket errors' "$work/wrk.out" >&2 || true
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
      / requests in / { n = $1 }
      /Requests\/sec:/ { rps = $2 }
      END { printf "%s %.2f\n", rps, (n > 0 ? ticks * 1e6 / hz / n : 0) }' "$work/wrk.out"
}

printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' round fcgi_rps cpu_us proxy_rps cpu_us rps_x cpu_x
ratios=()
cpu_ratios=()
for r in $(seq "$rounds"); do
  read -r a a_cpu < <(run_wrk "$fcgi_port" "${pids[0]}")
  read -r b b_cpu < <(run_wrk "$proxy_port" "${pids[1]}")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
  cpu_ratio=$(awk -v a="$a_cpu" -v b="$b_cpu" 'BEGIN { printf "%.3f", (a > 0 ? b / a : 0) }')
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' "$r" "$a" "$a_cpu" "$b" "$b_cpu" "$ratio" "$cpu_ratio"
done
echo "median ratio FastCGI/proxy, requests/s: $(median "${ratios[@]}")," \
  "requests per CPU second (nginx workers and the program): $(median "${cpu_ratios[@]}")"
