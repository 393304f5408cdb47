#!/usr/bin/env bash
# Compares corvane's HTTPS with nginx's on the same CPUs, with the same certificate
# (ECDSA P-256 with one intermediate) and the same protocol (TLS 1.3,
# TLS_AES_128_GCM_SHA256, X25519), interleaved over several rounds:
#   (a) GET /hello at 64 keep-alive connections: requests/s
#   (b) new TLS connections per second, one request each ("Connection: close"), every
#       client resuming the session of its previous connection from the latest ticket
# Ratios above 1 favour corvane. The load client is build-rel/bench/tls/tls_load (wrk
# resumes no sessions). Needs nginx (apt-get install nginx) and the openssl command.
#
# Usage: bench/tls/compare.sh [--build build-rel] [--rounds 5] [--seconds 8]
#          [--server-cpus 0] [--load-cpus 1-4] [--threads 4]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
build="$root/build-rel"
rounds=5
seconds=8
server_cpus=0
load_cpus=1-4
threads=4
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(realpath "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --server-cpus) server_cpus="$2"; shift 2 ;;
    --load-cpus) load_cpus="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in nginx openssl taskset curl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
binary="$build/corvane"
load="$build/bench/tls/tls_load"
[ -x "$binary" ] && [ -x "$load" ] ||
  { echo "build corvane and tls_load first: cmake --build $build --target corvane tls_load" >&2; exit 2; }
workers=$(taskset -c "$server_cpus" nproc)

work="$(mktemp -d)"
corvane_pid=""
nginx_pid=""
cleanup() {
  [ -n "$corvane_pid" ] && kill "$corvane_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The same certificate for both: a root, an intermediate, the server's leaf.
(
  cd "$work"
  ec="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
  openssl req -x509 $ec -keyout ca.key -out ca.pem -days 2 -subj /CN=bench-root \
    -addext basicConstraints=critical,CA:TRUE
  openssl req $ec -keyout inter.key -out inter.csr -subj /CN=bench-inter
  printf 'basicConstraints=critical,CA:TRUE\n' > ca.ext
  openssl x509 -req -in inter.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile ca.ext -out inter.pem
  openssl req $ec -keyout server.key -out server.csr -subj /CN=localhost
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > server.ext
  openssl x509 -req -in server.csr -CA inter.pem -CAkey inter.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
  cat server.pem inter.pem > server_chain.pem
) > "$work/openssl.log" 2>&1

corvane_port=$(free_port)
nginx_port=$(free_port)

mkdir -p "$work/app/conf" "$work/nginx"
cp "$work/server_chain.pem" "$work/server.key" "$work/nginx/"
cat > "$work/app/conf/app.conf" <<CONF
EnableHTTP = false
EnableHTTPS = true
HTTPSAddr = 127.0.0.1
HTTPSPort = $corvane_port
HTTPSCertFile = $work/server_chain.pem
HTTPSKeyFile = $work/server.key
CONF
[ -d "$root/views" ] && cp -r "$root/views" "$work/app/views"
(cd "$work/app" && exec taskset -c "$server_cpus" "$binary" > "$work/corvane.log" 2>&1) &
corvane_pid=$!

sed -e "s|@WORKERS@|$workers|" -e "s|@DIR@|$work/nginx|g" -e "s|@PORT@|$nginx_port|" \
  "$root/bench/tls/nginx.conf.in" > "$work/nginx/nginx.conf"
taskset -c "$server_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" > /dev/null 2>&1 &
nginx_pid=$!

wait_for() {
  for _ in $(seq 100); do
    curl -s -o /dev/null --cacert "$work/ca.pem" --resolve "localhost:$1:127.0.0.1" \
      "https://localhost:$1/hello" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2; cat "$work/corvane.log" "$work/nginx/error.log" >&2; exit 1
}
wait_for "$corvane_port"
wait_for "$nginx_port"
echo "HTTPS GET /hello: corvane and nginx on CPU(s) $server_cpus ($workers worker(s)), tls_load on $load_cpus ($threads threads)"

server_pids() {
  if [ "$1" = nginx ]; then pgrep -P "$nginx_pid" | tr '\n' ' '; else echo "$corvane_pid"; fi
}
# Prints "rps resumed cpu_us_per_request errors" of one run.
run_load() {
  local who=$1 port=$2 mode=$3 conns=$4 pids before after line
  pids=$(server_pids "$who")
  # shellcheck disable=SC2086
  before=$(cpu_ticks $pids)
  line=$(taskset -c "$load_cpus" "$load" "$mode" 127.0.0.1 "$port" /hello "$conns" "$threads" "$seconds")
  # shellcheck disable=SC2086
  after=$(cpu_ticks $pids)
  echo "$line" | awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '{
      for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      printf "%s %s %.1f %s\n", v["rps"], v["resumed"],
        (v["requests"] > 0 ? ticks * 1e6 / hz / v["requests"] : 0), v["errors"] }'
}

for spec in "keepalive 64" "connect 64"; do
  read -r mode conns <<< "$spec"
  echo "== $mode, $conns connections, ${seconds}s per run"
  printf '%-6s %10s %8s %7s %5s   %10s %8s %7s %5s   %7s %7s\n' round corvane resumed cpu_us err \
    nginx resumed cpu_us err rps_x cpu_x
  ratios=()
  cpu_ratios=()
  for r in $(seq "$rounds"); do
    read -r a_rps a_res a_cpu a_err < <(run_load corvane "$corvane_port" "$mode" "$conns")
    read -r b_rps b_res b_cpu b_err < <(run_load nginx "$nginx_port" "$mode" "$conns")
    ratio=$(awk -v a="$a_rps" -v b="$b_rps" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    cpu_ratio=$(awk -v a="$a_cpu" -v b="$b_cpu" 'BEGIN { printf "%.3f", (a > 0 ? b / a : 0) }')
    ratios+=("$ratio")
    cpu_ratios+=("$cpu_ratio")
    printf '%-6s %10s %8s %7s %5s   %10s %8s %7s %5s   %7s %7s\n' "$r" "$a_rps" "$a_res" "$a_cpu" \
      "$a_err" "$b_rps" "$b_res" "$b_cpu" "$b_err" "$ratio" "$cpu_ratio"
  done
  echo "median ratio corvane/nginx, requests/s: $(median "${ratios[@]}")," \
    "requests per CPU second: $(median "${cpu_ratios[@]}")"
  echo
done
