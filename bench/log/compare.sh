#!/usr/bin/env bash
# Throughput of GET /hello at 64 keep-alive connections with the access records going
# to a "file" log output, against the same program logging nothing, interleaved over
# several rounds on the same cores. Prints each round and the median ratio
# (logging / not logging); the bar is 0.85. The server's CPU time per request is shown
# beside each figure: on a shared machine it wanders less than the throughput.
# Needs wrk (apt-get install wrk).
#
# Usage: bench/log/compare.sh [--binary build-rel/corvane] [--rounds 5] [--duration 10s]
#          [--server-cpus 0-1] [--wrk-cpus 2-5] [--format APACHE_FORMAT|JSON_FORMAT]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$root/build-rel/corvane"
rounds=5
duration=10s
server_cpus=0-1
wrk_cpus=2-5
format=APACHE_FORMAT
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --server-cpus) server_cpus="$2"; shift 2 ;;
    --wrk-cpus) wrk_cpus="$2"; shift 2 ;;
    --format) format="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in wrk taskset curl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install wrk)" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }

. "$root/bench/lib.sh"
wrk_threads=$(count_cpus "$wrk_cpus")

work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(free_port)

# Starts the program with the given extra configuration lines; sets pid.
start() {
  rm -rf "$work/app"
  mkdir -p "$work/app/conf"
  printf 'HTTPAddr = 127.0.0.1\nHTTPPort = %s\n%s' "$port" "$1" > "$work/app/conf/app.conf"
  (cd "$work/app" && exec taskset -c "$server_cpus" "$binary" > "$work/stdout" 2>&1) &
  pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/hello" && return 0
    sleep 0.05
  done
  echo "the program did not start" >&2; cat "$work/stdout" >&2; exit 1
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }

# Requests per second of one wrk run, and the server's CPU microseconds per request.
measure() {
  local before after rps
  before=$(cpu_ticks "$pid")
  rps=$(taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c64 -d"$duration" "http://127.0.0.1:$port/hello" |
    awk '/Requests\/sec/ {print $2}')
  after=$(cpu_ticks "$pid")
  awk -v r="$rps" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v d="${duration%s}" \
    'BEGIN {printf "%s %.2f", r, t / hz * 1e6 / (r * d)}'
}

logging="AccessLogs = true
AccessLogsFormat = $format
LogOutputs = file,{\"filename\":\"logs/access.log\"}
"
ratios=()
echo "round  silent_rps  silent_cpu_us/req  file_logging_rps  logging_cpu_us/req  ratio  lines_written"
for round in $(seq "$rounds"); do
  start ""
  read -r silent silent_cpu <<< "$(measure)"
  stop
  start "$logging"
  read -r logged logged_cpu <<< "$(measure)"
  lines=$(cat "$work"/app/logs/* | wc -l)
  stop
  ratio=$(awk -v a="$logged" -v b="$silent" 'BEGIN {printf "%.3f", a / b}')
  ratios+=("$ratio")
  echo "$round  $silent  $silent_cpu  $logged  $logged_cpu  $ratio  $lines"
done
median=$(median "${ratios[@]}")
echo "median ratio (file logging / silent): $median  (bar: 0.85)"
