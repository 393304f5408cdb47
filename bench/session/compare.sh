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
  # start_program runs in a command substitution, so its pid files name what it started.
  for pid in "${pids[@]}" $(cat "$work"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

off_port=$(start_program off "")
on_port=$(start_program on "SessionOn = true\nSessionProvider = memory\n")

# The cookie the client keeps from its first answer.
cookie=$(curl -s -D - -o /dev/null "http://127.0.0.1:$on_port/hello" |
  awk -F'[ ;]' 'tolower($1) == "set-cookie:" { print $2 }' | tr -d '\r')
[ -n "$cookie" ] || { echo "the session server set no cookie" >&2; exit 1; }
again=$(curl -s -D - -o /dev/null -H "Cookie: $cookie" "http://127.0.0.1:$on_port/hello" | grep -ci '^set-cookie' || true)
[ "$again" = 0 ] || { echo "the session server did not keep the session" >&2; exit 1; }


echo "GET /hello, $conns connections, server on CPUs $server_cpus, wrk ($wrk_threads threads) on $wrk_cpus, $duration per run"
printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' round off_rps cpu_us on_rps cpu_us rps_x cpu_x
ratios=()
cpu_ratios=()
for r in $(seq "$rounds"); do
  read -r a_rps a_cpu _ < <(run_wrk off "$off_port")
  read -r b_rps b_cpu _ < <(run_wrk on "$on_port" -H "Cookie: $cookie")
  ratio=$(awk -v a="$b_rps" -v b="$a_rps" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
  cpu_ratio=$(awk -v a="$a_cpu" -v b="$b_cpu" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' "$r" "$a_rps" "$a_cpu" "$b_rps" "$b_cpu" "$ratio" "$cpu_ratio"
done
echo "median ratio sessions on/off, requests/s: $(median "${ratios[@]}"), requests per CPU second: $(median "${cpu_ratios[@]}")"
