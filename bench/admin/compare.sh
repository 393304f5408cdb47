#!/usr/bin/env bash
# What the administration server's statistics cost the request road: GET /hello at 64
# keep-alive connections against the program with EnableAdmin off and on, interleaved
# over several rounds on the same core. The figure is the ratio on/off; 1 means the
# statistics cost nothing. After the runs the admin program's /qps must have counted
# every request wrk reported.
# Needs wrk (apt-get install wrk).
#
# Usage: bench/admin/compare.sh [--binary build-rel/corvane] [--rounds 6]
#          [--duration 10s] [--connections 64] [--server-cpus 2] [--wrk-cpus 3-5]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
binary="$root/build/corvane"
rounds=6
duration=10s
conns=64
server_cpus=2
wrk_cpus=3-5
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
for tool in wrk taskset curl python3; do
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

admin_port=$(free_port)
off_port=$(start_program off "")
on_port=$(start_program on "EnableAdmin = true\nAdminAddr = 127.0.0.1\nAdminPort = $admin_port\n")
curl -sf -o /dev/null "http://127.0.0.1:$admin_port/qps" || { echo "no admin server" >&2; exit 1; }


echo "GET /hello, $conns connections, server on CPUs $server_cpus, wrk ($wrk_threads threads) on $wrk_cpus, $duration per run"
printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' round off_rps cpu_us on_rps cpu_us rps_x cpu_x
ratios=()
cpu_ratios=()
served=1  # the check of start()
for r in $(seq "$rounds"); do
  # Alternate which goes first, so that neither always runs on a warmer machine.
  if [ $((r % 2)) = 1 ]; then
    read -r a_rps a_cpu _ < <(run_wrk off "$off_port")
    read -r b_rps b_cpu b_n < <(run_wrk on "$on_port")
  else
    read -r b_rps b_cpu b_n < <(run_wrk on "$on_port")
    read -r a_rps a_cpu _ < <(run_wrk off "$off_port")
  fi
  served=$((served + b_n))
  ratio=$(awk -v a="$b_rps" -v b="$a_rps" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
  cpu_ratio=$(awk -v a="$a_cpu" -v b="$b_cpu" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  printf '%-6s %12s %8s   %12s %8s   %7s %7s\n' "$r" "$a_rps" "$a_cpu" "$b_rps" "$b_cpu" "$ratio" "$cpu_ratio"
done
echo "median ratio admin on/off, requests/s: $(median "${ratios[@]}"), requests per CPU second: $(median "${cpu_ratios[@]}")"

# wrk counts the requests that completed; those cut off at the end of a run were
# served too, so the statistics may count a few more, never fewer.
counted=$(curl -s "http://127.0.0.1:$admin_port/qps?format=json" | python3 -c '
import json, sys
rows = json.load(sys.stdin)["rows"]
print(sum(r["requests"] for r in rows if r["path"] == "/hello" and r["method"] == "GET"))')
echo "/qps counts $counted GET /hello requests; wrk completed $served"
[ "$counted" -ge "$served" ] || { echo "the statistics lost requests" >&2; exit 1; }
