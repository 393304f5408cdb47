#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzzing build (cmake -DROOKERY_FUZZ=ON, CXX=clang++,
# target fuzz_all) for a given time each, several at once, and prints one line per
# target: its status, executions, CPU seconds (user + system) and wall seconds.
#
#   tools/fuzz.sh [-b BUILD_DIR] [-t SECONDS | -C CPU_SECONDS] [-T SECONDS] [-j JOBS] [-c CPUS]
#                 [-o OUT_DIR] [TARGET...]
#
#   -b  the fuzzing build directory (default build-fuzz)
#   -t  wall seconds per target (default 60)
#   -C  CPU seconds (user + system) per target instead: each run is stopped once it has
#       used that much, however busy the machine is
#   -T  wall seconds one input may take before it counts as a hang (default 120: on a
#       busy machine a run may wait long for a CPU)
#   -j  targets run at once (default: the CPUs that -c allows)
#   -c  the CPU list every run is pinned to with taskset (default: all of this process's)
#   -o  where each target's grown corpus, log and any crash input go (default
#       BUILD_DIR/fuzz-run); the seed corpora under fuzz/ are read, never written
#   TARGET  names such as http_parser (default: every fuzz/<name>/ with a program built)
#
# Exits non-zero when a target found a fault (its input is OUT_DIR/<target>/crash-* or
# similar; put it in fuzz/<target>/regressions/ once fixed, so the replay tests keep it).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
seconds=60
jobs=
cpus=
out=
cpu_budget=
hang=120
while getopts "b:t:C:T:j:c:o:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    t) seconds=$OPTARG ;;
    C) cpu_budget=$OPTARG ;;
    T) hang=$OPTARG ;;
    j) jobs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,24p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out=${out:-$build/fuzz-run}
# Absolute paths: a target may change its working directory before it reads them.
build=$(realpath "$build")
mkdir -p "$out"
out=$(realpath "$out")
src=$(pwd)
if [ -z "$cpus" ]; then
  cpus=$(taskset -cp $$ | sed 's/.*: //')
fi
if [ -z "$jobs" ]; then
  jobs=$(taskset -c "$cpus" nproc)
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/*/; do
    name=$(basename "$d")
    if [ -x "$build/fuzz/fuzz_$name" ]; then targets+=("$name"); fi
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz programs in $build/fuzz (build the fuzz_all target)" >&2
  exit 2
fi

# The CPU seconds (user + system) a process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) / hz) }' "/proc/$1/stat" 2>/dev/null || echo 0
}

run_one() {
  local name=$1 dir=$out/$1
  local program=$build/fuzz/fuzz_$name
  mkdir -p "$dir/corpus"
  local limit=$seconds
  # Under a CPU budget the wall limit is only a backstop.
  [ -n "$cpu_budget" ] && limit=$((cpu_budget * 20))
  local args=(-max_total_time="$limit" -timeout="$hang" -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/")
  [ -f "$src/fuzz/$name/$name.dict" ] && args+=(-dict="$src/fuzz/$name/$name.dict")
  local seeds=("$src/fuzz/$name/corpus")
  [ -d "$src/fuzz/$name/regressions" ] && seeds+=("$src/fuzz/$name/regressions")
  /usr/bin/time -f '%U %S %e' -o "$dir/time" \
    taskset -c "$cpus" "$program" "${args[@]}" "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1 &
  local timer=$! status=0 stopped=
  if [ -n "$cpu_budget" ]; then
    local fuzzer=
    while kill -0 "$timer" 2>/dev/null; do
      sleep 2
      [ -z "$fuzzer" ] && fuzzer=$(pgrep -P "$timer" | head -1)
      if [ -n "$fuzzer" ] && [ "$(cpu_seconds "$fuzzer")" -ge "$cpu_budget" ]; then
        kill -INT "$fuzzer" 2>/dev/null || true
        stopped=yes
        break
      fi
    done
  fi
  wait "$timer" || status=$?
  # libFuzzer ends an interrupted run with status 72, after its final statistics.
  [ -n "$stopped" ] && [ "$status" -eq 72 ] && status=0
  local execs cpu user sys wall
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  read -r user sys wall < <(tail -1 "$dir/time") || true
  cpu=$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { printf "%.1f", u + s }')
  local verdict=clean
  [ "$status" -ne 0 ] && verdict="FAULT (exit $status, see $dir/log)"
  printf '%-16s %-4s execs %-10s cpu %8ss wall %8ss  %s\n' "$name" \
    "$( [ "$status" -eq 0 ] && echo ok || echo FAIL)" "${execs:-?}" "$cpu" "${wall:-?}" \
    "$verdict" >"$dir/summary"
  return "$status"
}

pids=()
failed=0
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || failed=1
  done
  run_one "$name" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
for name in "${targets[@]}"; do
  cat "$out/$name/summary"
done
exit "$failed"
