# Shell helpers for the comparisons under bench/; sourced, not run.

# The number of CPUs in a list such as "0-1,4".
count_cpus() {
  local n=0 part
  IFS=, read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    if [[ "$part" == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}

# A TCP port on 127.0.0.1 that was free a moment ago.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# CPU time (user + system, in clock ticks) used so far by the given processes and
# their threads.
cpu_ticks() {
  local total=0 pid
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || { echo "server process $pid is gone" >&2; exit 1; }
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The comparisons of one program with itself under two configurations share these two.
# They use the caller's variables: binary, server_cpus, wrk_cpus, wrk_threads, conns,
# duration, work (a scratch directory) and pids (the started programs, for cleanup).

# start_program NAME EXTRA_CONF: starts the program in a directory of its own, whose
# conf/app.conf holds a free port and EXTRA_CONF (printf %b escapes); prints the port
# once /hello answers.
start_program() {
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

# run_wrk NAME PORT [WRK_ARGS...]: one wrk run of GET /hello against the program NAME
# started by start_program; prints "requests/s cpu_us_per_request requests". Any answer
# that is not 2xx ends the comparison.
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
      END { printf "%s %.2f %d\n", rps, (n > 0 ? ticks * 1e6 / hz / n : 0), n }' "$work/wrk.out"
}
