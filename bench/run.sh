#!/usr/bin/env bash
# The timed commands are single-quoted on purpose: run_rounds expands them
# with eval.
# shellcheck disable=SC2016
# Benchmarks unique, grille and grille-ticker; prints Markdown tables and one
# PASS/MISS line per target. See bench/README.md.
#
#   bench/run.sh              builds the programs with the release preset
#   bench/run.sh scale        the scale rows instead: up to 30M words and
#                             grids of side 8,000, peak memory, and the plot
#   BIN=dir bench/run.sh      uses the programs already built under dir
#   REF=commit bench/run.sh   builds the reference from that commit (default
#                             8411117); REF= measures no reference
#   REF_BIN=dir bench/run.sh  uses the reference programs already under dir
#   RUNS=5 bench/run.sh       best of 5 plain-version runs instead of 3
#   FAST_RUNS=25 bench/run.sh best of 25 runs of everything else instead of 15
#   SCALE_RUNS=5 SCALE_PLAIN_RUNS=3 bench/run.sh scale
#                             more runs of the scale rows (defaults 3 and 2)
#   SVG=file bench/run.sh scale
#                             draws the plot there instead of bench/scale.svg
#   bench/run.sh hostile      the hostile rows instead: words chosen against
#                             the reference's hash, and the cost of unique's
#                             index where its hash gives up (the test build
#                             unique-constant-hash, whose hash always fails)
#
# Exit status: 0 when every target is met, 1 when an output differs from the
# plain version's or a build fails, 2 when some target is missed.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=$here/out
mode=${1:-default}
case $mode in
  default | scale | hostile) ;;
  *)
    echo "usage: bench/run.sh [scale | hostile]" >&2
    exit 1
    ;;
esac
# Two processes joined by a pipe run up to three times faster or slower
# depending on the cores the scheduler gives them, so the commands that take
# well under a second (the programs, the floors, the ticker and yes) are run
# often enough that each is all but sure to meet the fast placement at least
# once. The slow plain versions need no such care for a tenfold margin.
runs=${RUNS:-3}
fast_runs=${FAST_RUNS:-15}
# The scale rows take seconds a run, and the plain versions up to ten.
scale_runs=${SCALE_RUNS:-3}
scale_plain_runs=${SCALE_PLAIN_RUNS:-2}
mkdir -p "$out"
# Files being written carry this run's process id, so that two runs at once
# never read each other's half-written files.
trap 'rm -rf "$out"/*."$$"' EXIT
stats=$out/stats.$$

die() {
  echo "bench: $*" >&2
  exit 1
}

# Helpers are compiled directly; only a changed source is rebuilt.
for helper in gen baseline_unique baseline_grille launch; do
  if [[ ! -x $out/$helper || $here/$helper.cc -nt $out/$helper ]]; then
    g++ -std=c++17 -O2 -Wall -Wextra -o "$out/$helper.$$" "$here/$helper.cc" ||
      die "cannot compile $helper.cc"
    mv "$out/$helper.$$" "$out/$helper"
  fi
done
launch=$out/launch
plain_unique=$out/baseline_unique
plain_grille=$out/baseline_grille

# The hostile mode also times a test build of unique.
fallback_target=
if [[ $mode == hostile ]]; then fallback_target="unique-constant-hash"; fi
if [[ -z ${BIN:-} ]]; then
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target unique grille grille-ticker \
      ${fallback_target:+"$fallback_target"} >/dev/null) ||
    die "cannot build the programs (cmake --preset release)"
  BIN=$root/build/release
fi

# find_program DIR NAME: the path of the program NAME in a build or install
# tree.
find_program() {
  local dir
  for dir in "$1" "$1/bin" "$1/unique" "$1/grille" "$1/tests"; do
    if [[ -x $dir/$2 && ! -d $dir/$2 ]]; then
      echo "$dir/$2"
      return
    fi
  done
  die "no executable $2 under $1"
}
unique=$(find_program "$BIN" unique)
grille=$(find_program "$BIN" grille)
ticker=$(find_program "$BIN" grille-ticker)

# The reference build's directory, or nothing when REF is set empty. A commit
# is built once into out/ref-<commit> from `git archive`, which only reads
# the repository: no worktree is registered that a later cleanup of out/
# would leave dangling.
reference_dir() {
  if [[ -n ${REF_BIN:-} ]]; then
    echo "$REF_BIN"
    return
  fi
  local ref=${REF-8411117}
  [[ -n $ref ]] || return 0
  local commit
  commit=$(git -C "$root" rev-parse --verify --quiet --short=12 "$ref^{commit}") ||
    die "REF=$ref names no commit of this repository"
  local dir=$out/ref-$commit
  if [[ ! -d $dir ]]; then
    local tmp=$dir.$$
    echo "bench: building the reference $ref ($commit) into $dir" >&2
    mkdir -p "$tmp/src"
    git -C "$root" archive "$commit" | tar -x -C "$tmp/src" ||
      die "cannot extract commit $commit"
    # The unfinished build is removed on exit, so a failure shows its log's
    # end here.
    if ! {
      cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF &&
        cmake --build "$tmp/build" -j 8 --target unique grille grille-ticker
    } >"$tmp/build.log" 2>&1; then
      tail -n 20 "$tmp/build.log" >&2
      die "cannot build the reference $commit"
    fi
    # Another run may have finished the same build first; either copy serves.
    mv -T "$tmp" "$dir" 2>/dev/null || rm -rf "$tmp"
  fi
  echo "$dir/build"
}

# run_rounds COUNT COMMAND [COUNT COMMAND]...: runs each command COUNT times,
# taking turns so that a busy moment of the machine falls on all of them
# alike. For the i-th command it leaves the wall-clock time of every run in
# walls[i]; where the command ran its first process under the launcher, that
# process's CPU time (user + sys) of every run in cpus[i] and its largest
# peak resident memory in peaks[i]. Times are in microseconds, separated by
# blanks; memory is in KiB.
walls=()
cpus=()
peaks=()
run_rounds() {
  local -a counts=() commands=()
  while (($#)); do
    counts+=("$1")
    commands+=("$2")
    shift 2
  done
  local i r most=0 start stop user sys peak
  for i in "${!counts[@]}"; do
    if ((counts[i] > most)); then most=${counts[i]}; fi
  done
  walls=()
  cpus=()
  peaks=()
  local -a order=("${!commands[@]}") reverse=()
  for ((i = ${#order[@]} - 1; i >= 0; i--)); do reverse+=("$i"); done
  for ((r = 0; r < most; r++)); do
    # Every other round runs the commands in reverse order: a command's place
    # in the round alone moves its time by a few per cent.
    local -a turn=("${order[@]}")
    if ((r % 2)); then turn=("${reverse[@]}"); fi
    for i in "${turn[@]}"; do
      ((r < counts[i])) || continue
      rm -f "$stats"
      start=${EPOCHREALTIME/./}
      eval "${commands[i]}" || die "failed: ${commands[i]}"
      stop=${EPOCHREALTIME/./}
      walls[i]+="$((stop - start)) "
      if [[ -s $stats ]]; then
        read -r user sys peak <"$stats"
        cpus[i]+="$((user + sys)) "
        if ((peak > ${peaks[i]:-0})); then peaks[i]=$peak; fi
      fi
    done
  done
}

# spread TIMES: the best, median and worst of blank-separated microseconds,
# in seconds.
spread() {
  tr ' ' '\n' <<<"$1" | sort -n | awk 'NF { v[++n] = $1 } END {
    m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "%.6f %.6f %.6f\n", v[1] / 1e6, m / 1e6, v[n] / 1e6 }'
}

size_of() { stat -c %s "$1"; }

# prepare NAME PLAIN: makes sure out/NAME.in and out/NAME.expected, the plain
# version's output on it, are up to date.
prepare() {
  local name=$1 plain=$2
  local input=$out/$name.in expected=$out/$name.expected
  if [[ ! -s $input || $out/gen -nt $input ]]; then
    "$out/gen" "$name" >"$input.$$" || die "gen $name failed"
    mv "$input.$$" "$input"
  fi
  if [[ ! -s $expected || $input -nt $expected || $plain -nt $expected ]]; then
    "$plain" <"$input" >"$expected.$$" || die "$(basename "$plain") failed on $name"
    mv "$expected.$$" "$expected"
  fi
}

# check NAME PROGRAM...: stops the run unless each program's output on
# out/NAME.in equals the plain version's.
check() {
  local name=$1 program
  local input=$out/$name.in expected=$out/$name.expected actual=$out/$name.out.$$
  shift
  for program; do
    "$program" <"$input" >"$actual" || die "$program failed on $name"
    cmp "$expected" "$actual" >&2 ||
      die "$program and the plain version differ on $name"
  done
  rm -f "$actual"
}

rows=()
spreads=()
verdicts=()
missed=0
verdict() {
  [[ $1 == PASS* ]] || missed=1
  verdicts+=("$1")
}

# measure NAME PROGRAM PLAIN REF KIND: times the program, the plain version,
# the reference build (none when REF is empty) and the floor on one workload
# and appends a table row, a spread row and a verdict. KIND picks the
# targets: stream (speedup and floor), stream-cpu (the same, and CPU time
# against the reference) or tiny (speedup in every run, and CPU time).
measure() {
  local name=$1 program=$2 plain=$3 ref=$4 kind=$5
  local input=$out/$name.in expected=$out/$name.expected
  echo "bench: $name" >&2
  prepare "$name" "$plain"
  check "$name" "$program" ${ref:+"$ref"}

  local -a plan=(
    "$fast_runs" '"$launch" "$stats" "$program" <"$input" | cat >/dev/null'
    "$runs" '"$launch" "$stats" "$plain" <"$input" | cat >/dev/null'
    "$fast_runs" '"$launch" "$stats" cat "$input" "$expected" | cat >/dev/null')
  if [[ -n $ref ]]; then
    plan+=("$fast_runs" '"$launch" "$stats" "$ref" <"$input" | cat >/dev/null')
  fi
  run_rounds "${plan[@]}"
  local ref_wall="- - -" ref_cpu="- - -"
  if [[ -n $ref ]]; then
    ref_wall=$(spread "${walls[3]}")
    ref_cpu=$(spread "${cpus[3]}")
  fi
  report "$name" "$kind" "$(size_of "$input")" "$(size_of "$expected")" \
    "$(spread "${walls[0]}")" "$(spread "${cpus[0]}")" "$(spread "${walls[1]}")" \
    "$ref_wall" "$ref_cpu" "$(spread "${walls[2]}")"
}

# report NAME KIND IN_BYTES OUT_BYTES PROGRAM PROGRAM_CPU PLAIN REF REF_CPU
# FLOOR: each time argument is "best median worst" in seconds, or "- - -".
report() {
  local -a lines
  mapfile -t lines < <(awk -v name="$1" -v kind="$2" -v i="$3" -v o="$4" \
    -v prog="$5" -v cpu="$6" -v plain="$7" -v ref="$8" -v ref_cpu="$9" \
    -v floor="${10}" '
    function part(s, k, a) { split(s, a, " "); return a[k] }
    function cell(v, format) { return v == "-" ? "-" : sprintf(format, v) }
    BEGIN {
      p = part(prog, 1); pm = part(prog, 2); pw = part(prog, 3)
      c = part(cpu, 1); cm = part(cpu, 2)
      b = part(plain, 1); bm = part(plain, 2)
      r = part(ref, 1); rm = part(ref, 2)
      rc = part(ref_cpu, 1); rcm = part(ref_cpu, 2)
      f = part(floor, 1); fm = part(floor, 2)
      has_plain = b != "-"; has_ref = r != "-"
      mbps = (i + o) / 1e6 / p
      printf "| %s | %.1f | %.1f | %.3f | %.0f | %.0f | %s | %s | %s | %s | %s | %.3f | %.2f |\n",
        name, i / 1e6, o / 1e6, p, c * 1e3, mbps, cell(b, "%.3f"),
        has_plain ? sprintf("%.1fx", b / p) : "-", cell(r, "%.3f"),
        has_ref ? sprintf("%.0f", rc * 1e3) : "-", has_ref ? sprintf("%.2f", c / rc) : "-", f, p / f
      printf "| %s | %.3f | %.3f | %.0f | %s | %s | %s | %s | %.3f |\n",
        name, pm, pw, cm * 1e3, cell(rm, "%.3f"), has_ref ? sprintf("%.0f", rcm * 1e3) : "-",
        has_ref ? sprintf("%.2f", cm / rcm) : "-", cell(bm, "%.3f"), fm
      ok = 1
      if (kind == "ticker") {
        ok = p <= 1.10 * f
        text = sprintf("%.2fx the time of yes linia (target <= 1x, where up to 1.10x is timing noise)", p / f)
      } else if (kind == "tiny") {
        ok = b / pw >= 20
        text = sprintf("%.1fx the plain version'"'"'s speed in the program'"'"'s slowest run (target >= 20x every time)", b / pw)
      } else {
        ok = b / p >= 10 && p / f <= 2
        text = sprintf("%.1fx faster than the plain version (target >= 10x), %.2fx the floor (target <= 2x)", b / p, p / f)
      }
      if (kind == "tiny" || kind == "stream-cpu") {
        if (has_ref) {
          ok = ok && c <= 0.5 * rc
          text = text sprintf(", CPU %.2fx the reference'"'"'s (target <= 0.5x)", c / rc)
        } else {
          text = text ", CPU against the reference not measured"
        }
      }
      printf "%s %s: %s\n", ok ? "PASS" : "MISS", name, text
    }')
  rows+=("${lines[0]}")
  spreads+=("${lines[1]}")
  verdict "${lines[2]}"
}

run_default() {
  local ref_dir ref_unique="" ref_grille="" ref_ticker=""
  ref_dir=$(reference_dir)
  if [[ -n $ref_dir ]]; then
    ref_unique=$(find_program "$ref_dir" unique)
    ref_grille=$(find_program "$ref_dir" grille)
    ref_ticker=$(find_program "$ref_dir" grille-ticker)
  fi

  measure long-ranges "$unique" "$plain_unique" "$ref_unique" stream
  measure short-queries "$unique" "$plain_unique" "$ref_unique" stream-cpu
  measure big-puzzles "$grille" "$plain_grille" "$ref_grille" stream
  measure many-puzzles "$grille" "$plain_grille" "$ref_grille" stream-cpu
  measure tiny-cases "$unique" "$plain_unique" "$ref_unique" tiny
  measure tiny-puzzles "$grille" "$plain_grille" "$ref_grille" tiny

  # The ticker never ends by itself: head closes the pipe after 1 GiB, and
  # the writer's SIGPIPE is the normal way out, so pipefail is off here.
  echo "bench: ticker" >&2
  local program first
  for program in "$ticker" ${ref_ticker:+"$ref_ticker"}; do
    first=$("$program" | head -c 12 || true)
    [[ $first == $'linia\nlinia' ]] || die "$program does not write marker lines"
  done
  local -a plan=(
    "$fast_runs" '(set +o pipefail; "$launch" "$stats" "$ticker" | head -c 1G >/dev/null)'
    "$fast_runs" '(set +o pipefail; "$launch" "$stats" yes linia | head -c 1G >/dev/null)')
  if [[ -n $ref_ticker ]]; then
    plan+=("$fast_runs" '(set +o pipefail; "$launch" "$stats" "$ref_ticker" | head -c 1G >/dev/null)')
  fi
  run_rounds "${plan[@]}"
  local ref_wall="- - -" ref_cpu="- - -"
  if [[ -n $ref_ticker ]]; then
    ref_wall=$(spread "${walls[2]}")
    ref_cpu=$(spread "${cpus[2]}")
  fi
  report ticker ticker 0 $((1 << 30)) "$(spread "${walls[0]}")" \
    "$(spread "${cpus[0]}")" "- - -" "$ref_wall" "$ref_cpu" "$(spread "${walls[1]}")"

  echo "| workload | input MB | output MB | program s | CPU ms | MB/s | plain s | speedup | reference s | reference CPU ms | CPU / reference | floor s | ratio to floor |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "| workload | program s, median | program s, worst | CPU ms, median | reference s, median | reference CPU ms, median | CPU / reference, medians | plain s, median | floor s, median |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${spreads[@]}"
  echo
  printf '%s\n' "${verdicts[@]}"
}

# peak_of PROGRAM INPUT_TEXT: the program's peak resident memory in KiB on a
# tiny input, its fixed cost of libraries, stack and buffers.
peak_of() {
  local input=$out/fixed.in.$$
  printf '%s\n' "$2" >"$input"
  "$launch" "$stats" "$1" <"$input" >/dev/null || die "$1 failed on \"$2\""
  local user sys peak
  read -r user sys peak <"$stats"
  echo "$peak"
}

# measure_scale NAME PROGRAM PLAIN PROGRAM_RUNS CASES UNITS FIXED PLAIN_FIXED:
# times the program and the plain version on one large input of CASES test
# cases or puzzles and appends a line of figures to scale_data. UNITS is the
# count that memory is shared out over (words, or cells of one grid); FIXED
# and PLAIN_FIXED are the programs' peaks on an empty input, in KiB.
scale_data=()
measure_scale() {
  local name=$1 program=$2 plain=$3 program_runs=$4
  local input=$out/$name.in expected=$out/$name.expected
  echo "bench: $name" >&2
  prepare "$name" "$plain"
  check "$name" "$program"
  run_rounds "$program_runs" '"$launch" "$stats" "$program" <"$input" | cat >/dev/null' \
    "$scale_plain_runs" '"$launch" "$stats" "$plain" <"$input" | cat >/dev/null'
  local p c b
  read -r p _ _ <<<"$(spread "${walls[0]}")"
  read -r c _ _ <<<"$(spread "${cpus[0]}")"
  read -r b _ _ <<<"$(spread "${walls[1]}")"
  scale_data+=("$name $(size_of "$input") $(size_of "$expected") $5 $6 $p $c ${peaks[0]} $b ${peaks[1]} $7 $8")
}

run_scale() {
  local fixed plain_fixed n side
  fixed=$(peak_of "$unique" "0 0")
  plain_fixed=$(peak_of "$plain_unique" "0 0")
  for n in 1 10 30; do
    # A million words take a fraction of a second: worth the runs that meet
    # the fast placement of the pipe.
    local program_runs=$scale_runs
    if ((n == 1)); then program_runs=$fast_runs; fi
    measure_scale "words-${n}M" "$unique" "$plain_unique" "$program_runs" \
      1 $((n * 1000000)) "$fixed" "$plain_fixed"
  done
  fixed=$(peak_of "$grille" 0)
  plain_fixed=$(peak_of "$plain_grille" 0)
  for side in 2000 8000; do
    measure_scale "side-$side" "$grille" "$plain_grille" "$scale_runs" \
      $(((8000 / side) ** 2)) $((side * side)) "$fixed" "$plain_fixed"
  done

  local data=$out/scale.dat report
  report=$(printf '%s\n' "${scale_data[@]}" | awk -v word_bytes=10 -v data="$data" '
    function mb(kib) { return kib * 1024 / 1e6 }
    {
      name = $1; i = $2; o = $3; cases = $4; units = $5
      p = $6; c = $7; peak = $8; b = $9; plain_peak = $10
      fixed = $11; plain_fixed = $12
      rate = (i + o) / 1e6 / p; plain_rate = (i + o) / 1e6 / b
      words = name ~ /^words/
      # Peak memory per word or cell beyond the fixed cost of an empty
      # input, and for words beyond the bytes of the list as the input holds
      # it: each 9-byte word and one separator.
      own = words ? word_bytes : 0
      per = ((peak - fixed) * 1024 - own * units) / units
      plain_per = ((plain_peak - plain_fixed) * 1024 - own * units) / units
      if (words) {
        word_rows[++nw] = sprintf("| %s | %.1f | %.3f | %.3f | %.0f | %.0f | %.1f | %.3f | %.0f | %.0f | %.1f | %.2f |",
          name, i / 1e6, p, c, rate, mb(peak), per, b, plain_rate, mb(plain_peak), plain_per, p / b)
        v = sprintf("%s %s: peak %.0f MB, %.1f bytes per word beyond the list'"'"'s %d bytes a word and the fixed %.1f MB (target <= 20)",
          per <= 20 ? "PASS" : "MISS", name, mb(peak), per, word_bytes, mb(fixed))
        if (units >= 10000000) {
          v = v "\n" sprintf("%s %s: %.2fx the plain version'"'"'s time (target <= 0.25x)",
            p <= b / 4 ? "PASS" : "MISS", name, p / b)
        }
        word_verdicts[nw] = v
        word_plot[nw] = sprintf("%s %.3f %.1f %.1f", name, i / 1e6 / cases, rate, plain_rate)
      } else {
        per_byte[++ng] = p * 1e9 / i; per_cell[ng] = per
        grid_rows[ng] = sprintf("| %s | %.1f | %.3f | %.3f | %.0f | %.2f | %.0f | %.2f | %.3f | %.0f | %.0f | %.2f | %.1fx |",
          name, i / 1e6, p, c, rate, per_byte[ng], mb(peak), per, b, plain_rate, mb(plain_peak), plain_per, b / p)
        grid_plot[ng] = sprintf("%s %.3f %.1f %.1f", name, i / 1e6 / cases, rate, plain_rate)
      }
    }
    END {
      print "| words | input MB | program s | CPU s | MB/s | peak MB | bytes/word | plain s | plain MB/s | plain peak MB | plain bytes/word | time / plain |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= nw; k++) print word_rows[k]
      print ""
      print "| grid | input MB | program s | CPU s | MB/s | ns/byte | peak MB | bytes/cell | plain s | plain MB/s | plain peak MB | plain bytes/cell | speedup |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= ng; k++) print grid_rows[k]
      print ""
      for (k = 1; k <= nw; k++) print word_verdicts[k]
      t = per_byte[ng] / per_byte[1]; m = per_cell[ng] / per_cell[1]
      printf "%s side-8000: %.2fx the time per byte of side-2000 (target <= 1.20x), %.2fx the memory per cell (target <= 1.05x)\n",
        t <= 1.20 && m <= 1.05 ? "PASS" : "MISS", t, m
      # Two blank lines part the data sets, which gnuplot numbers by index.
      for (k = 1; k <= nw; k++) print word_plot[k] >data
      print "\n" >data
      for (k = 1; k <= ng; k++) print grid_plot[k] >data
    }')
  echo "$report"
  if grep -q '^MISS' <<<"$report"; then missed=1; fi
  plot "$data"
}

# plot DATA: draws MB/s against the size of a test case, for both programs
# and both plain versions, when gnuplot is there.
plot() {
  local svg=${SVG:-$here/scale.svg}
  if ! command -v gnuplot >/dev/null; then
    echo "bench: gnuplot not found; no plot drawn" >&2
    return
  fi
  gnuplot <<EOF || die "gnuplot failed"
set terminal svg size 820,450 dynamic font "sans,12"
set output "$out/scale.svg.$$"
set title "Throughput against the size of one test case or puzzle"
set xlabel "input MB of one test case or puzzle (log scale)"
set ylabel "MB/s, input and output (log scale)"
set logscale xy
set grid
set key outside right top vertical
set xrange [5:500]
plot "$1" index 0 using 2:3 with linespoints lw 2 pt 7 title "unique", \
     "$1" index 0 using 2:4 with linespoints lw 2 pt 6 dt 2 title "unique, plain", \
     "$1" index 1 using 2:3 with linespoints lw 2 pt 5 title "grille", \
     "$1" index 1 using 2:4 with linespoints lw 2 pt 4 dt 2 title "grille, plain"
EOF
  mv "$out/scale.svg.$$" "$svg"
  echo "bench: plot written to $svg" >&2
}

# measure_hostile NAME RUNS PLAIN_RUNS REF_RUNS: one hostile row: the
# program, the build whose hash always fails, the plain version and, where
# REF_RUNS > 0, the reference. The verdict asks that the program stay within
# the plain version's time, and its sorting, which only a hash that fails
# on every key can reach, within twice that: an n log n merge sort whose
# every step fetches a word from anywhere in the list.
measure_hostile() {
  local name=$1 program_runs=$2 plain_runs=$3 ref_runs=$4
  local input=$out/$name.in
  echo "bench: $name" >&2
  prepare "$name" "$plain_unique"
  check "$name" "$unique" "$fallback"
  local -a plan=(
    "$program_runs" '"$launch" "$stats" "$unique" <"$input" | cat >/dev/null'
    "$program_runs" '"$launch" "$stats" "$fallback" <"$input" | cat >/dev/null'
    "$plain_runs" '"$launch" "$stats" "$plain_unique" <"$input" | cat >/dev/null')
  if [[ -n $ref_unique ]] && ((ref_runs > 0)); then
    check "$name" "$ref_unique"
    plan+=("$ref_runs" '"$launch" "$stats" "$ref_unique" <"$input" | cat >/dev/null')
  fi
  run_rounds "${plan[@]}"
  local p f b r="-"
  read -r p _ _ <<<"$(spread "${walls[0]}")"
  read -r f _ _ <<<"$(spread "${walls[1]}")"
  read -r b _ _ <<<"$(spread "${walls[2]}")"
  if ((${#walls[@]} > 3)); then read -r r _ _ <<<"$(spread "${walls[3]}")"; fi
  local -a lines
  mapfile -t lines < <(awk -v n="$name" -v i="$(size_of "$input")" -v p="$p" \
    -v f="$f" -v b="$b" -v r="$r" -v peak="${peaks[0]}" -v fpeak="${peaks[1]}" 'BEGIN {
      printf "| %s | %.1f | %.3f | %.0f | %.3f | %.0f | %.3f | %s | %.2f | %.2f |\n",
        n, i / 1e6, p, peak * 1024 / 1e6, f, fpeak * 1024 / 1e6, b,
        r == "-" ? "-" : sprintf("%.3f", r), p / b, f / b
      printf "%s %s: %.2fx the plain version'"'"'s time (target <= 1x), %.2fx with the index built by sorting (target <= 2x)\n",
        p <= b && f <= 2 * b ? "PASS" : "MISS", n, p / b, f / b }')
  rows+=("${lines[0]}")
  verdict "${lines[1]}"
}

run_hostile() {
  local ref_dir
  ref_unique=""
  ref_dir=$(reference_dir)
  if [[ -n $ref_dir ]]; then ref_unique=$(find_program "$ref_dir" unique); fi
  if [[ ! -x ${fallback:=$(find_program "$BIN" unique-constant-hash)} ]]; then
    die "no unique-constant-hash under $BIN (a build with tests)"
  fi
  # The reference takes tens of seconds on the colliding words: one run.
  measure_hostile colliding-words "$fast_runs" "$runs" 1
  measure_hostile shared-prefixes "$scale_runs" "$scale_plain_runs" 0
  measure_hostile words-1M "$scale_runs" "$scale_plain_runs" 0
  measure_hostile words-10M "$scale_runs" "$scale_plain_runs" 0
  echo "| input | input MB | program s | peak MB | sorting s | sorting peak MB | plain s | reference s | program / plain | sorting / plain |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
  echo
  printf '%s\n' "${verdicts[@]}"
}

case $mode in
  scale) run_scale ;;
  hostile) run_hostile ;;
  *) run_default ;;
esac
exit $((missed * 2))
