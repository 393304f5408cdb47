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
admin_port=$(free_port)
off_port=$(start off "")
on_port=$(start on "EnableAdmin = true\nAdminAddr = 127.0.0.1\nAdminPort = $admin_port\n")
curl -sf -o /dev/null "http://127.0.0.1:$admin_port/qps" || { echo "no admin server" >&2; exit 1; }

# Prints "requests/s cpu_us_per_request requests" of one wrk run against NAME on PORT.
run_wrk() {
  local name=$1 port=$2 pid before after
  pid=$(cat "$work/$name.pid")
  before=$(cpu_ticks "$pid")
  taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$conns" -d"$duration" \
    "http://127.0.0.1:$port/hello" > "$work/wrk.out"
  after=$(cpu_ticks "$pid")
  grep -q 'Non-2xx' "$work/wrk.out" && { echo "errors in the $name run" >&2; cat "$work/wrk.out" >&2; exit 1; }
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
      / requests in / { n = $1 }
      /Requests\/sec:/ { rps = $2 }
      END { printf "%s %.2f %d\n", rps, (n > 0 ? ticks * 1e6 / hz / n : 0), n }' "$work/wrk.out"
}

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
