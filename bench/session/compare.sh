#!/usr/bin/env bash
# What sessions cost: GET /hello at 64 keep-alive connections against the program with
# sessions off and with SessionOn and the memory provider, interleaved over several
# rounds on the same cores. The client keeps its session cookie: it takes it from a
# first answer and sends it with every request. The ratio on/off is the figure; 1 means
# sessions cost nothing.
# Needs wrk (apt-get install wrk).
#
# Usage: bench/session/compare.sh [--binary build-rel/corvane] [--rounds 5]
#          [--duration 10s] [--connections 64] [--server-cpus 0-1] [--wrk-cpus 2-5]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
binary="$root/build/corvane"
rounds=5
duration=10s
conns=64
server_cpus=0-1
wrk_cpus=2-5
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --connections) conns="$2"; shift 2 ;;
    --server-cpus) server_cpus="$2"; shift 2 ;;
    --wrk-cpus) wrk_cpus="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in wrk taskset curl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install wrk)" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }

wrk_threads=$(count_cpus "$wrk_cpus")

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME EXTRA_CONF: starts the program in its own directory; prints its port.
start() {
  local name=$1 extra=$2 port
  port=$(free_port)
  mkdir -p "$work/$name/conf"
  printf 'HTTPAddr = 127.0.0.1\nHTTPPort = %s\n%b' "$port" "$extra" > "$work/$name/conf/app.conf"
  (cd "$work/$name" && exec taskset -c "$server_cpus" "$binary" > "$work/$name.log" 2>&1) &
  pids+=($!)
  echo "$!" > "$work/$name.pid"
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/hello" && { echo "$port"; return 0; }
    sleep 0.1
  done
  echo "$name does not answer" >&2; cat "$work/$name.log" >&2; exit 1
}
off_port=$(start off "")
on_port=$(start on "SessionOn = true\nSessionProvider = memory\n")

# The cookie the client keeps from its first answer.
cookie=$(curl -s -D - -o /dev/null "http://127.0.0.1:$on_port/hello" |
  awk -F'[ ;]' 'tolower($1) == "set-cookie:" { print $2 }' | tr -d '\r')
[ -n "$cookie" ] || { echo "the session server set no cookie" >&2; exit 1; }
again=$(curl -s -D - -o /dev/null -H "Cookie: $cookie" "http://127.0.0.1:$on_port/hello" | grep -ci '^set-cookie' || true)
[ "$again" = 0 ] || { echo "the session server did not keep the session" >&2; exit 1; }

# Prints "requests/s cpu_us_per_request" of one wrk run against NAME on PORT.
run_wrk() {
  local name=$1 port=$2 pid before after
  shift 2
  pid=$(cat "$work/$name.pid")
  before=$(cpu_ticks "$pid")
  taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$conns" -d"$duration" "$@" \
    "http://127.0.0.1:$port/hello" > "$work/wrk.out"
  after=$(cpu_ticks "$pid")
  grep -q 'Non-2xx' "$work/wrk.out" && { echo "errors in the $name run" >&2; cat "$work/wrk.out" >&2; exit 1; }
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
      / requests in / { n = $1 }
      /Requests\/sec:/ { rps = $2 }
      END { printf "%s %.2f\n", rps, (n > 0 ? ticks * 1e6 / hz / n : 0) }' "$work/wrk.out"
}

echo "GET /hello, $conns connections, server on CPUs $server_cpus, wrk ($wrk_threads threads) on $wrk_cpus, $duration per run"
printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' round off_rps cpu_us on_rps cpu_us rps_x cpu_x
ratios=()
cpu_ratios=()
for r in $(seq "$rounds"); do
  read -r a_rps a_cpu < <(run_wrk off "$off_port")
  read -r b_rps b_cpu < <(run_wrk on "$on_port" -H "Cookie: $cookie")
  ratio=$(awk -v a="$b_rps" -v b="$a_rps" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
  cpu_ratio=$(awk -v a="$a_cpu" -v b="$b_cpu" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' "$r" "$a_rps" "$a_cpu" "$b_rps" "$b_cpu" "$ratio" "$cpu_ratio"
done
echo "median ratio sessions on/off, requests/s: $(median "${ratios[@]}"), requests per CPU second: $(median "${cpu_ratios[@]}")"
