#!/usr/bin/env bash
# Compares requests/s of build/corvane's static files with nginx (sendfile and
# open_file_cache on) serving the same directory on the same cores: a 1 KB site.css
# and a 64 KB app.js under /static, wrk at 64 keep-alive connections, the two servers
# interleaved over several rounds. Needs nginx and wrk (apt-get install nginx wrk).
#
# Usage: bench/static/compare.sh [--binary PATH] [--rounds 3] [--duration 10s]
#          [--server-cpus 0-1] [--wrk-cpus 2-7] [--connections 64]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
binary="$root/build/corvane"
rounds=3
duration=10s
server_cpus=0-1
wrk_cpus=2-7
connections=64
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary="$(realpath "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --server-cpus) server_cpus="$2"; shift 2 ;;
    --wrk-cpus) wrk_cpus="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in nginx wrk taskset curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install nginx wrk curl)" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "no program at $binary (build the corvane target first)" >&2; exit 2; }

workers=$(count_cpus "$server_cpus")
wrk_threads=$(count_cpus "$wrk_cpus")
[ "$connections" -lt "$wrk_threads" ] && wrk_threads=$connections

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

# One directory tree for both servers: corvane maps /static to ./static, nginx's root
# is the same working directory.
app="$work/app"
mkdir -p "$app/conf" "$app/static" "$work/nginx"
python3 - "$app/static" <<'PY'
import os, sys
d = sys.argv[1]
rule = "body { margin: 0 auto; padding: 0 1em; color: #222; font: 16px/1.5 sans-serif; }\n"
with open(os.path.join(d, "site.css"), "w") as f:
    f.write((rule * (1024 // len(rule) + 1))[:1024])
line = "function f%05d(a, b) { return a * b + %d; }\n"
text, i = "", 0
while len(text) < 65536:
    text += line % (i, i)
    i += 1
with open(os.path.join(d, "app.js"), "w") as f:
    f.write(text[:65536])
PY
# nginx's workers drop root: they must be able to read the tree.
chmod -R a+rX "$work"
printf 'HTTPPort = %s\n' "$rookery_port" > "$app/conf/app.conf"
[ -d "$root/views" ] && cp -r "$root/views" "$app/views"
(cd "$app" && exec taskset -c "$server_cpus" "$binary" > "$work/rookery.log" 2>&1) &
rookery_pid=$!

sed -e "s|@WORKERS@|$workers|" -e "s|@DIR@|$work/nginx|g" -e "s|@PORT@|$nginx_port|" \
  -e "s|@ROOT@|$app|" "$root/bench/static/nginx.conf.in" > "$work/nginx/nginx.conf"
taskset -c "$server_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" > /dev/null 2>&1 &
nginx_pid=$!

wait_for() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/static/site.css" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2; cat "$work/rookery.log" >&2; exit 1
}
wait_for "$rookery_port"
wait_for "$nginx_port"

# Both servers must send the file itself, or the comparison means nothing.
for path in /static/site.css /static/app.js; do
  want=$(stat -c %s "$app$path")
  for port in "$rookery_port" "$nginx_port"; do
    got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$port$path")
    if [ "$got" != "200 $want" ]; then
      echo "GET $path on port $port gave '$got', expected '200 $want'" >&2
      [ "$port" = "$rookery_port" ] && echo "(does this corvane serve static files yet?)" >&2
      exit 1
    fi
  done
done
echo "static files: corvane and nginx on CPUs $server_cpus ($workers workers), wrk on $wrk_cpus"
curl -s -D - -o /dev/null "http://127.0.0.1:$rookery_port/static/site.css"

run_wrk() {
  local port=$1 path=$2
  taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$connections" -d"$duration" \
    "http://127.0.0.1:$port$path" | awk '/Requests\/sec:/ { print $2 }'
}

for path in /static/site.css /static/app.js; do
  echo "== GET $path ($(stat -c %s "$app$path") bytes), $connections connections, $duration per run"
  printf '%-6s %14s %14s %8s\n' round corvane_rps nginx_rps ratio
  ratios=()
  for r in $(seq "$rounds"); do
    a=$(run_wrk "$rookery_port" "$path")
    b=$(run_wrk "$nginx_port" "$path")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    ratios+=("$ratio")
    printf '%-6s %14s %14s %8s\n' "$r" "$a" "$b" "$ratio"
  done
  echo "median ratio corvane/nginx: $(median "${ratios[@]}")"
  echo
done
