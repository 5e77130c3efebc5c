#!/usr/bin/env bash
# The timed commands are single-quoted on purpose: time_best expands them
# with eval.
# shellcheck disable=SC2016
# Benchmarks unique, grille and grille-ticker; prints a Markdown table and one
# PASS/MISS line per workload. See bench/README.md.
#
#   bench/run.sh              builds the programs with the release preset
#   BIN=dir bench/run.sh      uses the programs already built under dir
#   RUNS=5 bench/run.sh       best of 5 baseline runs instead of 3
#   FAST_RUNS=25 bench/run.sh best of 25 runs of everything else instead of 15
#
# Exit status: 0 when every target is met, 1 when an output differs from the
# baseline's or a build fails, 2 when some target is missed.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=$here/out
# Two processes joined by a pipe run up to three times faster or slower
# depending on the cores the scheduler gives them, so the commands that take
# well under a second (the programs, the floors, the ticker and yes) are run
# often enough that each is all but sure to meet the fast placement at least
# once. The slow baselines need no such care for a tenfold margin.
runs=${RUNS:-3}
fast_runs=${FAST_RUNS:-15}
mkdir -p "$out"
# Files being written carry this run's process id, so that two runs at once
# never read each other's half-written files.
trap 'rm -f "$out"/*."$$"' EXIT

die() {
  echo "bench: $*" >&2
  exit 1
}

# Helpers are compiled directly; only a changed source is rebuilt.
for helper in gen baseline_unique baseline_grille; do
  if [[ ! -x $out/$helper || $here/$helper.cc -nt $out/$helper ]]; then
    g++ -std=c++17 -O2 -Wall -Wextra -o "$out/$helper.$$" "$here/$helper.cc" ||
      die "cannot compile $helper.cc"
    mv "$out/$helper.$$" "$out/$helper"
  fi
done

if [[ -z ${BIN:-} ]]; then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target unique grille grille-ticker >/dev/null) ||
    die "cannot build the programs (cmake --preset release)"
  BIN=$root/build/release
fi

find_program() {
  local dir
  for dir in "$BIN" "$BIN/bin" "$BIN/unique" "$BIN/grille"; do
    if [[ -x $dir/$1 && ! -d $dir/$1 ]]; then
      echo "$dir/$1"
      return
    fi
  done
  die "no executable $1 under $BIN"
}
unique=$(find_program unique)
grille=$(find_program grille)
ticker=$(find_program grille-ticker)

# time_best COUNT COMMAND [COUNT COMMAND]...: runs each command COUNT times,
# taking turns so that a busy moment of the machine falls on all of them
# alike, and leaves in best[i] the best wall-clock time of the i-th command,
# in microseconds.
best=()
time_best() {
  local -a counts=() commands=()
  while (($#)); do
    counts+=("$1")
    commands+=("$2")
    shift 2
  done
  local i r most=0 start stop elapsed
  for i in "${!counts[@]}"; do
    if ((counts[i] > most)); then most=${counts[i]}; fi
  done
  best=()
  local -a order=("${!commands[@]}") reverse=()
  for ((i = ${#order[@]} - 1; i >= 0; i--)); do reverse+=("$i"); done
  for ((r = 0; r < most; r++)); do
    # Every other round runs the commands in reverse order: a command's place
    # in the round alone moves its time by a few per cent.
    local -a turn=("${order[@]}")
    if ((r % 2)); then turn=("${reverse[@]}"); fi
    for i in "${turn[@]}"; do
      ((r < counts[i])) || continue
      start=${EPOCHREALTIME/./}
      eval "${commands[i]}" || die "failed: ${commands[i]}"
      stop=${EPOCHREALTIME/./}
      elapsed=$((stop - start))
      if [[ -z ${best[i]:-} || $elapsed -lt ${best[i]} ]]; then best[i]=$elapsed; fi
    done
  done
}

size_of() { stat -c %s "$1"; }
seconds() { awk -v us="$1" 'BEGIN { printf "%.4f", us / 1e6 }'; }

# Runs the baseline and the program on one workload, checks that their
# outputs are equal, and appends a table row and a verdict line.
rows=()
verdicts=()
missed=0
measure() {
  local name=$1 program=$2 baseline=$3
  local input=$out/$name.in expected=$out/$name.expected actual=$out/$name.out.$$
  echo "bench: $name" >&2
  if [[ ! -s $input || $out/gen -nt $input ]]; then
    "$out/gen" "$name" >"$input.$$" || die "gen $name failed"
    mv "$input.$$" "$input"
  fi
  if [[ ! -s $expected || $input -nt $expected || $baseline -nt $expected ]]; then
    "$baseline" <"$input" >"$expected.$$" || die "$(basename "$baseline") failed on $name"
    mv "$expected.$$" "$expected"
  fi
  "$program" <"$input" >"$actual" || die "$(basename "$program") failed on $name"
  cmp "$expected" "$actual" >&2 ||
    die "$(basename "$program") and $(basename "$baseline") differ on $name"
  rm -f "$actual"

  local in_bytes out_bytes t_prog t_base t_floor
  in_bytes=$(size_of "$input")
  out_bytes=$(size_of "$expected")
  time_best "$fast_runs" '"$program" <"$input" | cat >/dev/null' \
    "$runs" '"$baseline" <"$input" | cat >/dev/null' \
    "$fast_runs" 'cat "$input" "$expected" | cat >/dev/null'
  t_prog=$(seconds "${best[0]}")
  t_base=$(seconds "${best[1]}")
  t_floor=$(seconds "${best[2]}")
  rows+=("$(awk -v n="$name" -v i="$in_bytes" -v o="$out_bytes" -v p="$t_prog" \
    -v b="$t_base" -v f="$t_floor" 'BEGIN {
      printf "| %s | %.1f | %.1f | %.3f | %.0f | %.3f | %.1fx | %.3f | %.2f |",
        n, i / 1e6, o / 1e6, p, (i + o) / 1e6 / p, b, b / p, f, p / f }')")
  local verdict
  verdict=$(awk -v n="$name" -v p="$t_prog" -v b="$t_base" -v f="$t_floor" 'BEGIN {
      ok = b / p >= 10 && p / f <= 2
      printf "%s %s: %.1fx faster than the baseline (target >= 10x), %.2fx the floor (target <= 2x)",
        ok ? "PASS" : "MISS", n, b / p, p / f }')
  [[ $verdict == PASS* ]] || missed=1
  verdicts+=("$verdict")
}

measure long-ranges "$unique" "$out/baseline_unique"
measure short-queries "$unique" "$out/baseline_unique"
measure big-puzzles "$grille" "$out/baseline_grille"
measure many-puzzles "$grille" "$out/baseline_grille"

# The ticker never ends by itself: head closes the pipe after 1 GiB, and the
# writer's SIGPIPE is the normal way out, so pipefail is off here.
echo "bench: ticker" >&2
ticker_bytes=$((1 << 30))
first=$("$ticker" | head -c 12 || true)
[[ $first == $'linia\nlinia' ]] || die "grille-ticker does not write marker lines"
time_best "$fast_runs" '(set +o pipefail; "$ticker" | head -c 1G >/dev/null)' \
  "$fast_runs" '(set +o pipefail; yes linia | head -c 1G >/dev/null)'
t_ticker=$(seconds "${best[0]}")
t_yes=$(seconds "${best[1]}")
rows+=("$(awk -v o="$ticker_bytes" -v p="$t_ticker" -v f="$t_yes" 'BEGIN {
    printf "| ticker | 0.0 | %.1f | %.3f | %.0f | - | - | %.3f | %.2f |",
      o / 1e6, p, o / 1e6 / p, f, p / f }')")
verdict=$(awk -v p="$t_ticker" -v f="$t_yes" 'BEGIN {
    printf "%s ticker: %.2fx the time of yes linia (target <= 1x, where up to 1.10x is timing noise)",
      p <= 1.10 * f ? "PASS" : "MISS", p / f }')
[[ $verdict == PASS* ]] || missed=1
verdicts+=("$verdict")

echo "| workload | input MB | output MB | program s | MB/s | baseline s | speedup | floor s | ratio to floor |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${verdicts[@]}"
exit $((missed * 2))
