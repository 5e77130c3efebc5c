#!/usr/bin/env python3
"""Benchmarks unique, grille, grille-trace and grille-ticker.

Prints Markdown tables and one PASS/MISS line per target; bench/README.md
says what every mode, workload, column and target is.

    python3 bench/bench.py                 the default rows: eight reading
                                           workloads and the ticker
    python3 bench/bench.py scale           up to 30M words and grids of side
                                           8,000, peak memory, first runs
                                           after idle, and the plot
    python3 bench/bench.py hostile         words chosen against a hash, and
                                           unique's sorting fallback (the test
                                           build unique-constant-hash)
    python3 bench/bench.py instructions    instruction counts and mispredicted
                                           branches under callgrind, against
                                           the baseline commit

Each setting is an option or, where the option is not given, an environment
variable:

    --bin DIR         BIN=DIR         measure the programs already built under
                                      DIR instead of building them with the
                                      release preset
    --ref COMMIT      REF=COMMIT      the baseline commit (default 76d0a01),
                                      built once into bench/out/ref-<commit>/;
                                      an empty value measures no baseline
    --ref-bin DIR     REF_BIN=DIR     the baseline's programs, already built
                                      under DIR
    --runs N          RUNS=N          runs of the plain versions (default 3)
    --fast-runs N     FAST_RUNS=N     runs of every fast command: programs,
                                      floors, baseline, ticker (default 15)
    --scale-runs N    SCALE_RUNS=N    runs of the programs on the large scale
                                      and hostile rows (default 3)
    --scale-plain-runs N  SCALE_PLAIN_RUNS=N
                                      runs of the plain versions there
                                      (default 2)
    --first-runs N    FIRST_RUNS=N    first runs after idle on the scale rows
                                      that have them, each followed by a run
                                      right after it (default 5)
    --idle S          IDLE=S          seconds of idle before each first run
                                      (default 6)
    --svg FILE        SVG=FILE        where the scale mode draws its plot
                                      (default bench/scale.svg)
    --jobs N          JOBS=N          callgrind runs at once in the
                                      instructions mode (default: one a core)

Exit status: 0 when every target is met, 1 when an output differs from the
plain version's or a build fails, 2 when some target is missed.

It needs Python 3.9 or later and nothing beyond its standard library, g++,
cmake, git and util-linux's setsid; valgrind for the instructions mode;
gnuplot only to draw the plot, which is left out when gnuplot is missing.
"""

import argparse
import atexit
import concurrent.futures
import ctypes
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Tuple


# ---------------------------------------------------------------------------
# The rows and their targets.


@dataclass(frozen=True)
class Target:
    """A bound on one measure of a row: `measure comparison bound`."""

    measure: str  # a key of MEASURES
    comparison: str  # "<=" or ">="
    bound: float


@dataclass(frozen=True)
class Row:
    """One row of a mode's table: a program on a workload, and its targets.

    `workload` names gen's input (the ticker reads none). The run counts are
    keys of the counts that the options set: "fast", "runs", "scale",
    "scale_plain" and "first". A row with `first_runs` is also run that
    many times after the machine has been idle, each such first run followed
    at once by a run right after it.
    """

    mode: str
    workload: str
    program: str
    targets: Tuple[Target, ...] = ()
    program_runs: str = "fast"
    plain_runs: str = "runs"
    first_runs: Optional[str] = None


def T(measure: str, comparison: str, bound: float) -> Target:
    return Target(measure, comparison, bound)


# No workload may take more CPU time than on the baseline commit.
NO_SLOWER = T("CPU / reference", "<=", 1)
SPEEDUP_10 = T("speedup", ">=", 10)
# The tiny workloads are judged by the program's slowest run, so that a
# run that meets a slow placement of the pipe still counts.
EVERY_TIME_20 = T("speedup, slowest run", ">=", 20)
WITHIN_PLAIN = T("program / plain", "<=", 1)
# The instructions of every row at each level: on the host, under
# callgrind, and at each x86-64 level under qemu-x86_64, at most the
# baseline's and 3 per cent; and on aarch64, under qemu-aarch64, within 1.3
# times those of the x86-64 level with SSSE3, the level of the processors
# whose vector instructions Advanced SIMD is closest to.
INSTRUCTIONS = (T("instructions / reference", "<=", 1.03),
                T("sse2 instructions / reference", "<=", 1.03),
                T("ssse3 instructions / reference", "<=", 1.03),
                T("avx2 instructions / reference", "<=", 1.03),
                T("aarch64 / ssse3 instructions", "<=", 1.3))
# The x86-64 levels that the instructions mode counts under qemu-x86_64, and
# the processor that qemu emulates for each: the programs choose that level
# on it (common/simd.h).
X86_LEVELS = (("sse2", "qemu64"), ("ssse3", "Nehalem"), ("avx2", "max"))
# The levels that TOKENSIFT_MAX_ISA, and so --max-isa, takes.
ISA_LEVELS = ("scalar", "sse2", "ssse3", "avx2", "avx512", "neon")

# A run after a pause, whose memory the host of a virtual machine may have
# taken back, must be about as fast as a run right after another.
FIRST_RUN = T("first run / right after", "<=", 1.25)

ROWS: List[Row] = [
    Row("default", "long-ranges", "unique",
        (SPEEDUP_10, T("× floor", "<=", 1.2), NO_SLOWER)),
    Row("default", "short-queries", "unique",
        (SPEEDUP_10, T("× floor", "<=", 1.5), NO_SLOWER)),
    Row("default", "big-puzzles", "grille",
        (SPEEDUP_10, T("× floor", "<=", 2), NO_SLOWER)),
    Row("default", "many-puzzles", "grille",
        (SPEEDUP_10, T("× floor", "<=", 1.5), NO_SLOWER)),
    Row("default", "tiny-cases", "unique",
        (EVERY_TIME_20, T("× floor", "<=", 3), NO_SLOWER)),
    Row("default", "tiny-puzzles", "grille",
        (EVERY_TIME_20, T("× floor", "<=", 2), NO_SLOWER)),
    Row("default", "small-cases", "unique",
        (T("× floor", "<=", 3), NO_SLOWER)),
    Row("default", "mixed-sides", "grille",
        (T("× floor", "<=", 2), NO_SLOWER)),
    Row("default", "middle-sides", "grille",
        (T("× floor", "<=", 2), NO_SLOWER)),
    # The ticker's floor is `yes linia`, through the same pipe into
    # `head -c 1G`.
    Row("default", "ticker", "grille-ticker",
        (T("× speed of yes", ">=", 1.3), NO_SLOWER)),
    # A million words take a fraction of a second: worth the runs that meet
    # the fast placement of the pipe.
    Row("scale", "words-1M", "unique",
        (T("bytes/word", "<=", 20),), "fast", "scale_plain"),
    Row("scale", "words-10M", "unique",
        (T("speedup", ">=", 4), T("first-run speedup", ">=", 4), FIRST_RUN,
         T("bytes/word", "<=", 18)),
        "scale", "scale_plain", "first"),
    Row("scale", "words-30M", "unique",
        (T("speedup", ">=", 4), T("first-run speedup", ">=", 4), FIRST_RUN,
         T("bytes/word", "<=", 18)),
        "scale", "scale_plain", "first"),
    Row("scale", "side-2000", "grille", (FIRST_RUN,), "scale", "scale_plain",
        "first"),
    # Both grid rows move the same bytes, so their times differ by noise, by
    # the size of a grid and by the fresh pages of side-8000's one grid,
    # where side-2000's sixteen share theirs; the memory's margin allows for
    # the page-sized rounding of a grid.
    Row("scale", "side-8000", "grille",
        (T("time per byte / side-2000", "<=", 2.5),
         T("memory per cell / side-2000", "<=", 1.05), FIRST_RUN),
        "scale", "scale_plain", "first"),
    Row("hostile", "colliding-words", "unique",
        (WITHIN_PLAIN, T("sorting / plain", "<=", 2)), "fast", "runs"),
    Row("hostile", "shared-prefixes", "unique",
        (WITHIN_PLAIN, T("sorting / plain", "<=", 2)),
        "scale", "scale_plain"),
    Row("hostile", "words-1M", "unique",
        (WITHIN_PLAIN, T("sorting / plain", "<=", 2)),
        "scale", "scale_plain"),
    Row("hostile", "words-10M", "unique",
        (WITHIN_PLAIN, T("sorting / plain", "<=", 1),
         T("sorting bytes/word", "<=", 24)),
        "scale", "scale_plain"),
    Row("hostile", "tiny-words-30M", "unique",
        (WITHIN_PLAIN, T("sorting / plain", "<=", 1),
         T("sorting bytes/word", "<=", 24)),
        "scale", "scale_plain"),
    Row("hostile", "last-bytes-2M", "unique",
        (WITHIN_PLAIN, T("sorting / plain", "<=", 1),
         T("sorting bytes/word", "<=", 24)),
        "scale", "scale_plain"),
    Row("instructions", "long-ranges", "unique", INSTRUCTIONS),
    Row("instructions", "short-queries", "unique", INSTRUCTIONS),
    Row("instructions", "tiny-cases", "unique", INSTRUCTIONS),
    Row("instructions", "small-cases", "unique", INSTRUCTIONS),
    Row("instructions", "big-puzzles", "grille", INSTRUCTIONS),
    Row("instructions", "many-puzzles", "grille", INSTRUCTIONS),
    Row("instructions", "tiny-puzzles", "grille", INSTRUCTIONS),
    Row("instructions", "mixed-sides", "grille", INSTRUCTIONS),
    Row("instructions", "middle-sides", "grille", INSTRUCTIONS),
    Row("instructions", "many-puzzles", "grille-trace", INSTRUCTIONS),
    Row("instructions", "tiny-puzzles", "grille-trace", INSTRUCTIONS),
    Row("instructions", "words-1M", "unique", INSTRUCTIONS),
    Row("instructions", "words-10M", "unique", INSTRUCTIONS),
    Row("instructions", "words-30M", "unique", INSTRUCTIONS),
    Row("instructions", "side-2000", "grille", INSTRUCTIONS),
    Row("instructions", "side-8000", "grille", INSTRUCTIONS),
]

MODES = ("default", "scale", "hostile", "instructions")
# The programs as they stood before they took one level a run, every level
# in their tests and an Advanced SIMD version of each fast path, and read
# their input instead of mapping it: the baseline that those changes are
# held to.
DEFAULT_REF = "76d0a01"
# What the baseline build holds: every program that some mode measures.
ALL_PROGRAMS = ("unique", "grille", "grille-trace", "grille-ticker")
PLAIN_FOR = {"unique": "plain_unique", "grille": "plain_grille",
             "grille-trace": "plain_grille"}


# ---------------------------------------------------------------------------
# Timings and results.


@dataclass
class Timing:
    """The runs of one command: wall and CPU seconds, peak memory in KiB."""

    walls: List[float] = field(default_factory=list)
    cpus: List[float] = field(default_factory=list)
    peak: int = 0

    def add(self, run: Tuple[float, float, int]):
        wall, cpu, peak = run
        self.walls.append(wall)
        self.cpus.append(cpu)
        self.peak = max(self.peak, peak)

    @property
    def best(self) -> float:
        return min(self.walls)

    @property
    def median(self) -> float:
        return statistics.median(self.walls)

    @property
    def worst(self) -> float:
        return max(self.walls)

    @property
    def cpu_best(self) -> float:
        return min(self.cpus)

    @property
    def cpu_median(self) -> float:
        return statistics.median(self.cpus)


@dataclass
class Result:
    """What a mode measured on one row. Timings are keyed by role: program,
    plain, cat, floor, reference, sorting, and for the rows with first runs
    first and after."""

    row: Row
    input_bytes: int = 0
    output_bytes: int = 0
    timings: Dict[str, Timing] = field(default_factory=dict)
    # For unique's scale and hostile rows: the words of the test case and
    # the bytes of the list as the input holds it, each word with one
    # separator. For grille's scale rows: the cells of one grid and the
    # puzzles.
    words: int = 0
    list_bytes: int = 0
    cells: int = 0
    cases: int = 1
    # Each role's peak in KiB on an empty input: libraries, stack, buffers.
    fixed: Dict[str, int] = field(default_factory=dict)
    instructions: Dict[str, int] = field(default_factory=dict)
    mispredictions: Dict[str, int] = field(default_factory=dict)

    def timing(self, role: str) -> Optional[Timing]:
        return self.timings.get(role)


def ratio(a: Optional[float], b: Optional[float]) -> Optional[float]:
    return None if a is None or b is None or b == 0 else a / b


def best_of(result: Result, role: str) -> Optional[float]:
    t = result.timing(role)
    return t.best if t else None


def median_of(result: Result, role: str) -> Optional[float]:
    t = result.timing(role)
    return t.median if t else None


def per_word(result: Result, role: str) -> Optional[float]:
    """Peak memory per word beyond the fixed part and the list's bytes."""
    t = result.timing(role)
    if t is None or role not in result.fixed or result.words == 0:
        return None
    own = (t.peak - result.fixed[role]) * 1024 - result.list_bytes
    return own / result.words


def per_cell(result: Result, role: str = "program") -> Optional[float]:
    t = result.timing(role)
    if t is None or role not in result.fixed or result.cells == 0:
        return None
    return (t.peak - result.fixed[role]) * 1024 / result.cells


def time_per_byte(result: Result) -> float:
    return result.timings["program"].best / result.input_bytes


def against(name: str, value: Callable[[Result], Optional[float]]):
    """A measure of a row against the same measure of the row `name`."""

    def compute(result: Result, results: Dict[str, Result]):
        other = results.get(name)
        return ratio(value(result), value(other)) if other else None

    return compute


@dataclass(frozen=True)
class Measure:
    text: str  # what the value is, formatted with it as {v}
    unit: str  # after the bound: "x" or nothing
    compute: Callable[[Result, Dict[str, Result]], Optional[float]]


MEASURES: Dict[str, Measure] = {
    "speedup": Measure(
        "{v:.1f}x the plain version's speed", "x",
        lambda r, _: ratio(best_of(r, "plain"), best_of(r, "program"))),
    "first-run speedup": Measure(
        "{v:.1f}x the plain version's speed in the median first run after"
        " idle", "x",
        lambda r, _: ratio(best_of(r, "plain"), median_of(r, "first"))),
    "first run / right after": Measure(
        "{v:.2f}x the time of a run right after another in the median first"
        " run after idle", "x",
        lambda r, _: ratio(median_of(r, "first"), median_of(r, "after"))),
    "speedup, slowest run": Measure(
        "{v:.1f}x the plain version's speed in the program's slowest run",
        "x", lambda r, _: ratio(best_of(r, "plain"),
                                r.timings["program"].worst)),
    "× floor": Measure(
        "{v:.2f}x the floor program's time", "x",
        lambda r, _: ratio(best_of(r, "program"), best_of(r, "floor"))),
    "× speed of yes": Measure(
        "{v:.2f}x the speed of yes linia", "x",
        lambda r, _: ratio(best_of(r, "floor"), best_of(r, "program"))),
    "CPU / reference": Measure(
        "CPU {v:.2f}x the reference's", "x",
        lambda r, _: ratio(r.timings["program"].cpu_best,
                           r.timings["reference"].cpu_best)
        if "reference" in r.timings else None),
    "bytes/word": Measure(
        "{v:.2f} bytes per word beyond the list's bytes and the fixed part",
        "", lambda r, _: per_word(r, "program")),
    "sorting bytes/word": Measure(
        "{v:.2f} bytes per word beyond the list's bytes and the fixed part"
        " with the index built by sorting", "",
        lambda r, _: per_word(r, "sorting")),
    "program / plain": Measure(
        "{v:.2f}x the plain version's time", "x",
        lambda r, _: ratio(best_of(r, "program"), best_of(r, "plain"))),
    "sorting / plain": Measure(
        "{v:.2f}x the plain version's time with the index built by sorting",
        "x", lambda r, _: ratio(best_of(r, "sorting"), best_of(r, "plain"))),
    "time per byte / side-2000": Measure(
        "{v:.2f}x the time per byte of side-2000", "x",
        against("side-2000", time_per_byte)),
    "memory per cell / side-2000": Measure(
        "{v:.2f}x the memory per cell of side-2000", "x",
        against("side-2000", per_cell)),
    "instructions / reference": Measure(
        "{v:.3f}x the reference's instructions", "x",
        lambda r, _: ratio(r.instructions.get("program"),
                           r.instructions.get("reference"))),
    **{f"{level} instructions / reference": Measure(
        f"{{v:.3f}}x the reference's instructions at the {level} level", "x",
        lambda r, _, level=level: ratio(
            r.instructions.get(f"program {level}"),
            r.instructions.get(f"reference {level}")))
       for level, _cpu in X86_LEVELS},
    "aarch64 / ssse3 instructions": Measure(
        "{v:.3f}x on aarch64 the instructions of the ssse3 level", "x",
        lambda r, _: ratio(r.instructions.get("program aarch64"),
                           r.instructions.get("program ssse3"))),
}


def verdicts(result: Result, results: Dict[str, Result], label: str):
    """One line per target of the row; a target whose measure needs a run
    that was not made (no reference) is SKIP, which is no miss."""
    lines, missed = [], False
    for target in result.row.targets:
        measure = MEASURES[target.measure]
        value = measure.compute(result, results)
        bound = f"{target.bound:g}{measure.unit}"
        if value is None:
            lines.append(f"SKIP {label}: {target.measure} not measured "
                         f"(target {target.comparison} {bound})")
            continue
        ok = value <= target.bound if target.comparison == "<=" \
            else value >= target.bound
        missed = missed or not ok
        lines.append(f"{'PASS' if ok else 'MISS'} {label}: "
                     f"{measure.text.format(v=value)} "
                     f"(target {target.comparison} {bound})")
    return lines, missed


# ---------------------------------------------------------------------------
# Settings, paths and failures.

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "out")
# Files being written carry this run's process id, so that two runs at once
# never read each other's half-written files.
TAG = str(os.getpid())


class Failure(Exception):
    """A build that fails or an output that differs: exit status 1."""


def die(message: str):
    raise Failure(message)


def note(message: str):
    print(f"bench: {message}", file=sys.stderr, flush=True)


class Parser(argparse.ArgumentParser):
    """Reports a wrong command line with exit status 1, since 2 is the
    status of a missed target."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def settings(argv):
    env = os.environ

    def number(name, default):
        value = env.get(name, "")
        return int(value) if value else default

    parser = Parser(
        prog="bench/bench.py",
        description="Benchmarks unique, grille, grille-trace and "
        "grille-ticker; see bench/README.md.")
    parser.add_argument("mode", nargs="?", default="default", choices=MODES)
    parser.add_argument("--bin", default=env.get("BIN") or None,
                        help="measure the programs already built under BIN")
    parser.add_argument("--max-isa", default=env.get("MAX_ISA") or None,
                        choices=ISA_LEVELS,
                        help="build the programs held to this instruction-"
                        "set level (TOKENSIFT_MAX_ISA), to time it natively")
    parser.add_argument("--aarch64-bin",
                        default=env.get("AARCH64_BIN") or None,
                        help="the instructions mode's aarch64 programs, "
                        "already built here, instead of a cross build")
    parser.add_argument("--ref", default=env.get("REF", DEFAULT_REF),
                        help="the baseline commit (default %(default)s); "
                        "empty for none")
    parser.add_argument("--ref-bin", default=env.get("REF_BIN") or None,
                        help="the baseline's programs, already built here")
    parser.add_argument("--runs", type=int, default=number("RUNS", 3),
                        help="runs of the plain versions (%(default)s)")
    parser.add_argument("--fast-runs", type=int,
                        default=number("FAST_RUNS", 15),
                        help="runs of every fast command (%(default)s)")
    parser.add_argument("--scale-runs", type=int,
                        default=number("SCALE_RUNS", 3),
                        help="runs of the programs on the large rows "
                        "(%(default)s)")
    parser.add_argument("--scale-plain-runs", type=int,
                        default=number("SCALE_PLAIN_RUNS", 2),
                        help="runs of the plain versions on the large rows "
                        "(%(default)s)")
    parser.add_argument("--first-runs", type=int,
                        default=number("FIRST_RUNS", 5),
                        help="first runs after idle on the rows that have "
                        "them, each followed by a run right after it "
                        "(%(default)s)")
    parser.add_argument("--idle", type=float,
                        default=float(env.get("IDLE") or 6),
                        help="seconds of idle before each first run "
                        "(%(default)g)")
    parser.add_argument("--svg", default=env.get("SVG") or
                        os.path.join(HERE, "scale.svg"),
                        help="where the scale mode draws its plot")
    parser.add_argument("--jobs", type=int,
                        default=number("JOBS", os.cpu_count() or 1),
                        help="callgrind runs at once (%(default)s)")
    parser.add_argument("--only", default=env.get("ONLY", ""),
                        help="measure only these workloads of the mode, "
                        "named with commas (default: all)")
    args = parser.parse_args(argv)
    if args.max_isa and args.bin:
        parser.error("--max-isa builds the programs, and --bin names built "
                     "ones: give one of them")
    args.only = {w for w in args.only.split(",") if w}
    known = {r.workload for r in ROWS}
    if args.only - known:
        parser.error("--only names no workload: "
                     + ", ".join(sorted(args.only - known)))
    for name in ("runs", "fast_runs", "scale_runs", "scale_plain_runs",
                 "first_runs", "jobs"):
        if getattr(args, name) < 1:
            parser.error(f"--{name.replace('_', '-')} must be at least 1")
    if args.idle < 0:
        parser.error("--idle must be at least 0")
    args.counts = {"runs": args.runs, "fast": args.fast_runs,
                   "scale": args.scale_runs,
                   "scale_plain": args.scale_plain_runs,
                   "first": args.first_runs}
    return args


def temporary(path: str) -> str:
    return f"{path}.{TAG}"


def remove_temporaries():
    if not os.path.isdir(OUT):
        return
    for name in os.listdir(OUT):
        if name.endswith("." + TAG):
            path = os.path.join(OUT, name)
            if os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)


def newer(a: str, b: str) -> bool:
    """Whether file a was changed after file b."""
    return os.stat(a).st_mtime_ns > os.stat(b).st_mtime_ns


def up_to_date(path: str, *sources: str) -> bool:
    return (os.path.exists(path) and os.path.getsize(path) > 0 and
            not any(newer(source, path) for source in sources))


def quiet(argv: List[str], what: str, cwd: Optional[str] = None,
          log: Optional[str] = None):
    """Runs a build step with its output in a log, shown on failure."""
    with (tempfile.TemporaryFile() if log is None
          else open(log, "a+b")) as out:
        status = subprocess.run(argv, cwd=cwd, stdout=out,
                                stderr=subprocess.STDOUT).returncode
        if status != 0:
            out.seek(0)
            tail = out.read().decode(errors="replace").splitlines()[-20:]
            print("\n".join(tail), file=sys.stderr)
            die(f"{what} failed")


# ---------------------------------------------------------------------------
# Building.


def build_helpers() -> Dict[str, str]:
    """Compiles the helpers directly; only a changed source is rebuilt."""
    helpers = {}
    for name in ("gen", "plain_unique", "plain_grille", "floor"):
        source = os.path.join(HERE, name + ".cc")
        binary = os.path.join(OUT, name)
        if not up_to_date(binary, source):
            quiet(["g++", "-std=c++17", "-O2", "-Wall", "-Wextra", "-o",
                   temporary(binary), source], f"compiling {name}.cc")
            os.replace(temporary(binary), binary)
        helpers[name] = binary
    return helpers


def locate(directory: str, name: str) -> Optional[str]:
    """The path of the program `name` in a build or install tree."""
    for sub in ("", "bin", "unique", "grille", "tests"):
        path = os.path.join(directory, sub, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def find_program(directory: str, name: str) -> str:
    path = locate(directory, name)
    if path is None:
        die(f"no executable {name} under {directory}")
    return path


def programs_of(args, names: List[str]) -> Dict[str, str]:
    """The programs under test: built with the release preset, as a
    developer builds them, unless --bin names a directory that holds them.
    unique-constant-hash exists only in a build with tests, which the
    release preset is."""
    directory = args.bin
    if directory is None and args.max_isa:
        # A build of its own, as the release preset configures it but for
        # the level.
        directory = os.path.join(ROOT, "build", f"bench-{args.max_isa}")
        note(f"building the programs held to {args.max_isa} into "
             f"{directory}")
        quiet(["cmake", "-S", ROOT, "-B", directory,
               "-DCMAKE_BUILD_TYPE=Release",
               "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
               f"-DTOKENSIFT_MAX_ISA={args.max_isa}"],
              f"configuring the programs held to {args.max_isa}")
        quiet(["cmake", "--build", directory, "--target", *names],
              f"building the programs held to {args.max_isa}")
    if directory is None:
        note("building the programs (cmake --preset release)")
        quiet(["cmake", "--preset", "release"], "cmake --preset release",
              cwd=ROOT)
        quiet(["cmake", "--build", "--preset", "release", "--target",
               *names], "cmake --build --preset release", cwd=ROOT)
        directory = os.path.join(ROOT, "build", "release")
    return {name: find_program(directory, name) for name in names}


def git(*argv: str) -> str:
    return subprocess.run(["git", "-C", ROOT, *argv], check=True,
                          capture_output=True, text=True).stdout.strip()


def reference_of(args, names: List[str]) -> Optional[Dict[str, str]]:
    """The baseline commit's programs, or None when no baseline is asked
    for. A commit is built once into out/ref-<commit> from `git archive`,
    which only reads the repository: no worktree is registered that a later
    cleanup of out/ would leave dangling. It is built with no option beyond
    the build type, since the options' names differ from commit to commit."""
    if args.ref_bin:
        return {name: find_program(args.ref_bin, name) for name in names}
    if not args.ref:
        return None
    if args.max_isa:
        # Its build runs the level that its processor has, which would
        # measure two levels against each other; --ref-bin may name one
        # held to the same level.
        note(f"no baseline: its build does not hold to {args.max_isa}")
        return None
    try:
        commit = git("rev-parse", "--verify", "--quiet", "--short=12",
                     args.ref + "^{commit}")
    except subprocess.CalledProcessError:
        die(f"REF={args.ref} names no commit of this repository")
    directory = os.path.join(OUT, "ref-" + commit)
    build = os.path.join(directory, "build")
    # A tree that an earlier run built for fewer programs is built anew.
    if not all(locate(build, name) for name in names):
        note(f"building the baseline {args.ref} ({commit}) into {directory}")
        work = temporary(directory)
        os.makedirs(os.path.join(work, "src"))
        archive = subprocess.Popen(["git", "-C", ROOT, "archive", commit],
                                   stdout=subprocess.PIPE)
        untar = subprocess.run(["tar", "-x", "-C", os.path.join(work, "src")],
                               stdin=archive.stdout)
        archive.stdout.close()
        if archive.wait() != 0 or untar.returncode != 0:
            die(f"cannot extract commit {commit}")
        log = os.path.join(work, "build.log")
        quiet(["cmake", "-S", os.path.join(work, "src"), "-B",
               os.path.join(work, "build"), "-DCMAKE_BUILD_TYPE=Release",
               "-DBUILD_TESTING=OFF"], f"configuring the baseline {commit}",
              log=log)
        quiet(["cmake", "--build", os.path.join(work, "build"), "-j", "8",
               "--target", *ALL_PROGRAMS], f"building the baseline {commit}",
              log=log)
        # Another run may have finished the same build first; either copy
        # serves.
        if os.path.isdir(directory) and not all(locate(build, name)
                                                for name in names):
            shutil.rmtree(directory, ignore_errors=True)
        try:
            os.rename(work, directory)
        except OSError:
            shutil.rmtree(work, ignore_errors=True)
    return {name: find_program(build, name) for name in names}


# ---------------------------------------------------------------------------
# Inputs and their expected outputs.


def input_path(workload: str) -> str:
    return os.path.join(OUT, workload + ".in")


def prepare(workload: str, helpers: Dict[str, str], plain: str) -> str:
    """Makes sure out/NAME.in and the plain version's output on it,
    out/NAME.<plain>, are up to date, and returns the output's path."""
    source = input_path(workload)
    if not up_to_date(source, helpers["gen"]):
        note(f"writing the input {workload}")
        with open(temporary(source), "wb") as out:
            if subprocess.run([helpers["gen"], workload],
                              stdout=out).returncode != 0:
                die(f"gen {workload} failed")
        os.replace(temporary(source), source)
    expected = os.path.join(OUT, f"{workload}.{os.path.basename(plain)}")
    if not up_to_date(expected, source, plain):
        with open(source, "rb") as given, \
                open(temporary(expected), "wb") as out:
            if subprocess.run([plain], stdin=given,
                              stdout=out).returncode != 0:
                die(f"{os.path.basename(plain)} failed on {workload}")
        os.replace(temporary(expected), expected)
    return expected


def count_lines(path: str) -> int:
    lines = 0
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            lines += block.count(b"\n")
    return lines


def trace_expected(workload: str, grille_expected: str) -> str:
    """grille-trace's output: the marker line once for each puzzle, as many
    as the lines of grille's output."""
    path = os.path.join(OUT, workload + ".trace")
    if not up_to_date(path, grille_expected):
        puzzles = count_lines(grille_expected)
        with open(temporary(path), "wb") as out:
            chunk = b"linia\n" * 65536
            for _ in range(puzzles // 65536):
                out.write(chunk)
            out.write(b"linia\n" * (puzzles % 65536))
        os.replace(temporary(path), path)
    return path


def check(workload: str, expected: str, programs: List[str]):
    """Stops the run unless each program's output on the workload's input
    equals the expected one."""
    actual = temporary(os.path.join(OUT, workload + ".out"))
    for program in programs:
        with open(input_path(workload), "rb") as given, \
                open(actual, "wb") as out:
            if subprocess.run([program], stdin=given,
                              stdout=out).returncode != 0:
                die(f"{program} failed on {workload}")
        if subprocess.run(["cmp", expected, actual],
                          stdout=sys.stderr).returncode != 0:
            die(f"{program} and the plain version differ on {workload}")
    os.unlink(actual)


def case_shape(path: str) -> Tuple[int, int]:
    """For an input of one unique test case followed by `0 0`: its words
    and the bytes of its list as the input holds it, each word with one
    separator. That is the input less the header line and the lines of the
    queries and the end marker, which the file's end holds."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        header = f.readline()
        words, queries = (int(x) for x in header.split())
        tail_lines = queries + 1
        back = 1 << 16
        while True:
            back = min(back, size)
            f.seek(size - back)
            lines = f.read(back).split(b"\n")
            # The last element is empty: the file ends with a line feed.
            if len(lines) > tail_lines + 1 or back == size:
                break
            back *= 4
    tail = sum(len(line) + 1 for line in lines[-tail_lines - 1:-1])
    return words, size - len(header) - tail


# ---------------------------------------------------------------------------
# Running a command.
#
# The kernel's accounting of a process, which wait4 returns, gives its CPU
# time and its peak resident memory. The peak (ru_maxrss) is the largest of
# the process's own address spaces, and exec counts the address space it
# replaces as one of them: a program started straight from this interpreter
# would be charged the interpreter's ten megabytes and more, above the two
# or three that unique's fixed part is. So each measured program is started
# through `setsid -f`, a small process that forks and exits, and the forked
# child, whose address space is the small one, execs the program. This
# process is made a subreaper, so that the program, orphaned when setsid
# exits, becomes its child and is waited for here with wait4. The program
# lands in a session of its own, which nothing here depends on.

libc = ctypes.CDLL(None, use_errno=True)
PR_SET_CHILD_SUBREAPER = 36
SETSID = shutil.which("setsid")
DEFAULT_SIGNALS = (signal.SIGPIPE, signal.SIGXFSZ)


def become_subreaper():
    if SETSID is None:
        die("no setsid (util-linux) to start the programs with")
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        die("cannot become a subreaper: "
            + os.strerror(ctypes.get_errno()))


def spawn(argv: List[str], stdin: int, stdout: int) -> int:
    # The interpreter ignores SIGPIPE, and an ignored signal stays ignored
    # across exec: the programs get the default back, as a shell gives it.
    return os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, stdin, 0), (os.POSIX_SPAWN_DUP2, stdout, 1)],
        setsigdef=DEFAULT_SIGNALS)


@dataclass
class Command:
    """A timed command: `argv < stdin | drain >/dev/null`."""

    role: str
    argv: List[str]
    runs: int
    stdin: str = os.devnull
    drain: Tuple[str, ...] = ("cat",)
    # The ticker never ends by itself: the drain closes the pipe after
    # 1 GiB, and the writer's SIGPIPE is its normal way out.
    ends_by_sigpipe: bool = False
    # Whether the program's peak memory is wanted. Only then is it started
    # through setsid (see above), whose start costs a few milliseconds that
    # would weigh on the times of the smallest rows.
    peak: bool = False


def describe(status: int) -> str:
    if os.WIFSIGNALED(status):
        return f"killed by signal {os.WTERMSIG(status)}"
    return f"exit status {os.waitstatus_to_exitcode(status)}"


def reap_strays():
    """Reaps children left by no one's wait: the orphans that a subreaper
    inherits from commands other than the timed ones."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def run_once(command: Command) -> Tuple[float, float, int]:
    """Runs the command once: its wall time, and the program's own CPU time
    (user + sys) and peak memory in KiB.

    The program's output goes into a pipe that a `cat` (or, for the ticker,
    `head -c 1G`) child drains into /dev/null, for every command alike: a
    separate process on a core of its own, as a shell pipeline has, that
    reads at the speed of C. A reader thread in this interpreter would
    share its lock with the timing and pay the interpreter for every
    read."""
    reap_strays()
    read_end, write_end = os.pipe()
    given = os.open(command.stdin, os.O_RDONLY)
    discard = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    try:
        drain = spawn(list(command.drain), read_end, discard)
        if command.peak:
            started = spawn([SETSID, "-f", *command.argv], given, write_end)
        else:
            started = spawn(command.argv, given, write_end)
    finally:
        for fd in (read_end, write_end, given, discard):
            os.close(fd)
    waiting = {drain: "drain"}
    if command.peak:
        waiting[started] = "setsid"
    program = None
    while waiting or program is None:
        pid, status, usage = os.wait4(-1, 0)
        if pid in waiting:
            if status != 0:
                die(f"{' '.join(command.argv)}: its {waiting[pid]} ended "
                    f"with {describe(status)}")
            del waiting[pid]
        else:
            program = status, usage
    stop = time.perf_counter()
    status, usage = program
    sigpipe = os.WIFSIGNALED(status) and \
        os.WTERMSIG(status) == signal.SIGPIPE
    if status != 0 and not (command.ends_by_sigpipe and sigpipe):
        die(f"{' '.join(command.argv)} ended with {describe(status)}")
    return stop - start, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def run_rounds(commands: List[Command]) -> Dict[str, Timing]:
    """Runs each command its number of times, taking turns so that a busy
    moment of the machine falls on all of them alike; every other round
    runs them in reverse order, since a command's place in the round alone
    moves its time by a few per cent."""
    timings = {command.role: Timing() for command in commands}
    for r in range(max(command.runs for command in commands)):
        for command in commands if r % 2 == 0 else reversed(commands):
            if r >= command.runs:
                continue
            timings[command.role].add(run_once(command))
    return timings


def run_after_idle(command: Command, idle: float) -> Dict[str, Timing]:
    """Runs the command its number of times after `idle` seconds in which
    nothing runs, each such first run followed at once by a run right after
    it: the timings "first" and "after". A virtual machine's host may take
    back the memory that its system freed a few seconds before, and the
    first run then pays to get it back."""
    timings = {"first": Timing(), "after": Timing()}
    for _ in range(command.runs):
        time.sleep(idle)
        timings["first"].add(run_once(command))
        timings["after"].add(run_once(command))
    return timings


def fixed_peak(program: str, text: str) -> int:
    """The program's peak in KiB on an input of `text` alone: its fixed cost
    of libraries, stack and buffers."""
    path = temporary(os.path.join(OUT, "empty.in"))
    with open(path, "w") as f:
        f.write(text + "\n")
    _, _, peak = run_once(Command("fixed", [program], 1, path, peak=True))
    os.unlink(path)
    return peak


# ---------------------------------------------------------------------------
# Tables.


def table(header: List[str], rows: List[List[str]], names: int = 1) -> str:
    """A Markdown table whose first `names` columns are text, the others
    numbers."""
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join(["---"] * names +
                            ["---:"] * (len(header) - names)) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def cell(value: Optional[float], form: str) -> str:
    return "-" if value is None else format(value, form)


def mb(size: float) -> float:
    return size / 1e6


def kib_mb(kib: int) -> float:
    return kib * 1024 / 1e6


def machine() -> str:
    model = ""
    try:
        for line in subprocess.run(["lscpu"], capture_output=True,
                                   text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    if not model:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    return f"{model or 'unknown processor'}, {os.cpu_count()} cores"


def heading(args, mode: str, reference: Optional[Dict[str, str]]) -> str:
    """One line that says when, what and on what machine."""
    if args.bin:
        programs = f"the programs under {args.bin}"
    else:
        # The benchmark's own files build none of the programs.
        outside = ["--", ".", ":!bench"]
        programs = "the programs of commit " + git(
            "log", "-1", "--format=%h", *outside)
        if git("status", "--porcelain", *outside):
            programs += " with uncommitted changes"
    if args.ref_bin:
        baseline = f"the baseline under {args.ref_bin}"
    elif reference is not None:
        baseline = f"the baseline commit {args.ref}"
    else:
        baseline = "no baseline"
    if args.max_isa:
        programs += f", held to the {args.max_isa} level"
    when = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    return (f"Mode {mode}, {when}: {programs} against {baseline}, "
            f"on {machine()}.")


# ---------------------------------------------------------------------------
# The default mode.


def run_default(args, helpers) -> bool:
    names = ["unique", "grille", "grille-ticker"]
    programs = programs_of(args, names)
    reference = reference_of(args, names)
    print(heading(args, "default", reference) + "\n")
    results: Dict[str, Result] = {}
    fast, slow = args.counts["fast"], args.counts["runs"]
    for row in rows_of(args, "default"):
        program = programs[row.program]
        ref = reference[row.program] if reference else None
        note(row.workload)
        result = Result(row)
        if row.program == "grille-ticker":
            for each in filter(None, (program, ref)):
                check_ticker(each)
            result.output_bytes = 1 << 30
            sink = ("head", "-c", "1G")
            plan = [Command("program", [program], fast, drain=sink,
                            ends_by_sigpipe=True),
                    Command("floor", ["yes", "linia"], fast, drain=sink,
                            ends_by_sigpipe=True)]
            if ref:
                plan.append(Command("reference", [ref], fast, drain=sink,
                                    ends_by_sigpipe=True))
        else:
            plain = helpers[PLAIN_FOR[row.program]]
            expected = prepare(row.workload, helpers, plain)
            check(row.workload, expected, list(filter(None, (program, ref))))
            source = input_path(row.workload)
            result.input_bytes = os.path.getsize(source)
            result.output_bytes = os.path.getsize(expected)
            plan = [
                Command("program", [program], fast, source),
                Command("plain", [plain], slow, source),
                Command("cat", ["cat", source, expected], fast),
                Command("floor", [helpers["floor"],
                                  str(result.output_bytes)], fast, source)]
            if ref:
                plan.append(Command("reference", [ref], fast, source))
        result.timings = run_rounds(plan)
        results[row.workload] = result

    first, second, lines, missed = [], [], [], False
    for result in results.values():
        t = result.timings
        p, plain, ref = t["program"], t.get("plain"), t.get("reference")
        cat, floor = t.get("cat"), t["floor"]
        first.append([
            result.row.workload, f"{mb(result.input_bytes):.1f}",
            f"{mb(result.output_bytes):.1f}", f"{p.best:.3f}",
            f"{p.cpu_best * 1e3:.0f}",
            f"{mb(result.input_bytes + result.output_bytes) / p.best:.0f}",
            cell(plain and plain.best, ".3f"),
            cell(plain and plain.best / p.best, ".1f")
            + ("x" if plain else ""),
            cell(ref and ref.best, ".3f"),
            cell(ref and ref.cpu_best * 1e3, ".0f"),
            cell(ref and p.cpu_best / ref.cpu_best, ".2f"),
            cell(cat and cat.best, ".3f"),
            cell(cat and p.best / cat.best, ".2f"),
            f"{floor.best:.3f}", f"{p.best / floor.best:.2f}"])
        second.append([
            result.row.workload, f"{p.median:.3f}", f"{p.worst:.3f}",
            f"{p.cpu_median * 1e3:.0f}", cell(ref and ref.median, ".3f"),
            cell(ref and ref.cpu_median * 1e3, ".0f"),
            cell(ref and p.cpu_median / ref.cpu_median, ".2f"),
            cell(plain and plain.median, ".3f"),
            cell(cat and cat.median, ".3f"), f"{floor.median:.3f}"])
        row_lines, row_missed = verdicts(result, results, result.row.workload)
        lines += row_lines
        missed = missed or row_missed
    print(table(["workload", "input MB", "output MB", "program s", "CPU ms",
                 "MB/s", "plain s", "speedup", "reference s",
                 "reference CPU ms", "CPU / reference", "cat s", "× cat",
                 "floor s", "× floor"], first))
    print()
    print(table(["workload", "program s, median", "program s, worst",
                 "CPU ms, median", "reference s, median",
                 "reference CPU ms, median", "CPU / reference, medians",
                 "plain s, median", "cat s, median", "floor s, median"],
                second))
    print()
    print("\n".join(lines))
    return missed


def check_ticker(program: str):
    """Stops the run unless the program's output starts with marker
    lines."""
    ticker = subprocess.Popen([program], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE)
    first = ticker.stdout.read(12)
    ticker.stdout.close()
    try:
        ticker.wait(timeout=10)
    except subprocess.TimeoutExpired:
        ticker.kill()
        ticker.wait()
    if first != b"linia\nlinia\n":
        die(f"{program} does not write marker lines")


# ---------------------------------------------------------------------------
# The scale mode.


def run_scale(args, helpers) -> bool:
    programs = programs_of(args, ["unique", "grille"])
    print(heading(args, "scale", None) + "\n")
    plains = {name: helpers[PLAIN_FOR[name]] for name in programs}
    empty = {"unique": "0 0", "grille": "0"}
    fixed = {name: {"program": fixed_peak(programs[name], empty[name]),
                    "plain": fixed_peak(plains[name], empty[name])}
             for name in programs}
    results: Dict[str, Result] = {}
    for row in rows_of(args, "scale"):
        note(row.workload)
        program, plain = programs[row.program], plains[row.program]
        expected = prepare(row.workload, helpers, plain)
        check(row.workload, expected, [program])
        source = input_path(row.workload)
        result = Result(row, os.path.getsize(source),
                        os.path.getsize(expected), fixed=fixed[row.program])
        if row.program == "unique":
            result.words, result.list_bytes = case_shape(source)
        else:
            with open(source, "rb") as f:
                side = int(f.readline())
            result.cells = side * side
            result.cases = count_lines(expected)
        result.timings = run_rounds([
            Command("program", [program], args.counts[row.program_runs],
                    source, peak=True),
            Command("plain", [plain], args.counts[row.plain_runs], source,
                    peak=True)])
        if row.first_runs:
            runs = args.counts[row.first_runs]
            note(f"{row.workload}: {runs} first runs, each after "
                 f"{args.idle:g} s idle")
            result.timings.update(run_after_idle(
                Command("first", [program], runs, source, peak=True),
                args.idle))
        results[row.workload] = result

    word_rows, grid_rows, first_rows, lines, missed = [], [], [], [], False
    for result in results.values():
        p, b = result.timings["program"], result.timings["plain"]
        first, after = result.timing("first"), result.timing("after")
        if first and after:
            first_rows.append([
                result.row.workload, str(len(first.walls)),
                f"{first.best:.3f}", f"{first.median:.3f}",
                f"{first.cpu_median:.3f}", f"{after.best:.3f}",
                f"{after.median:.3f}", f"{after.cpu_median:.3f}",
                f"{first.median / after.median:.2f}", f"{b.best:.3f}",
                f"{b.best / first.median:.1f}x"])
        moved = mb(result.input_bytes + result.output_bytes)
        if result.words:
            word_rows.append([
                result.row.workload, f"{mb(result.input_bytes):.1f}",
                f"{p.best:.3f}", f"{p.cpu_best:.3f}",
                f"{moved / p.best:.0f}", f"{kib_mb(p.peak):.0f}",
                f"{per_word(result, 'program'):.1f}", f"{b.best:.3f}",
                f"{moved / b.best:.0f}", f"{kib_mb(b.peak):.0f}",
                f"{per_word(result, 'plain'):.1f}", f"{b.best / p.best:.1f}x"])
        else:
            grid_rows.append([
                result.row.workload, f"{mb(result.input_bytes):.1f}",
                f"{p.best:.3f}", f"{p.cpu_best:.3f}",
                f"{moved / p.best:.0f}",
                f"{p.best * 1e9 / result.input_bytes:.2f}",
                f"{kib_mb(p.peak):.0f}", f"{per_cell(result):.2f}",
                f"{b.best:.3f}", f"{moved / b.best:.0f}",
                f"{kib_mb(b.peak):.0f}", f"{per_cell(result, 'plain'):.2f}",
                f"{b.best / p.best:.1f}x"])
        row_lines, row_missed = verdicts(result, results, result.row.workload)
        lines += row_lines
        missed = missed or row_missed
    print(table(["words", "input MB", "program s", "CPU s", "MB/s", "peak MB",
                 "bytes/word", "plain s", "plain MB/s", "plain peak MB",
                 "plain bytes/word", "speedup"], word_rows))
    print()
    print(table(["grid", "input MB", "program s", "CPU s", "MB/s", "ns/byte",
                 "peak MB", "bytes/cell", "plain s", "plain MB/s",
                 "plain peak MB", "plain bytes/cell", "speedup"], grid_rows))
    print()
    if first_rows:
        print(table(["workload", "first runs", "first s, best",
                     "first s, median", "first CPU s, median",
                     "right after s, best", "right after s, median",
                     "right after CPU s, median", "first / right after",
                     "plain s", "first-run speedup"], first_rows))
        print()
    print("\n".join(lines))
    for name in programs:
        note(f"fixed part: {name} {kib_mb(fixed[name]['program']):.1f} MB, "
             f"its plain version {kib_mb(fixed[name]['plain']):.1f} MB")
    plot(args.svg, results)
    return missed


def plot(svg: str, results: Dict[str, Result]):
    """Draws MB/s against the size of a test case, for both programs and
    both plain versions, when gnuplot is there. The data is left in
    out/scale.dat."""
    data = os.path.join(OUT, "scale.dat")
    sets = {"unique": [], "grille": []}
    for result in results.values():
        moved = mb(result.input_bytes + result.output_bytes)
        sets[result.row.program].append(
            f"{result.row.workload}"
            f" {mb(result.input_bytes) / result.cases:.3f}"
            f" {moved / result.timings['program'].best:.1f}"
            f" {moved / result.timings['plain'].best:.1f}")
    # Two blank lines part the data sets, which gnuplot numbers by index.
    with open(data, "w") as f:
        f.write("\n".join(sets["unique"]) + "\n\n\n"
                + "\n".join(sets["grille"]) + "\n")
    if shutil.which("gnuplot") is None:
        note("gnuplot not found; no plot drawn")
        return
    drawn = temporary(os.path.join(OUT, "scale.svg"))
    script = f"""set terminal svg size 820,450 dynamic font "sans,12"
set output "{drawn}"
set title "Throughput against the size of one test case or puzzle"
set xlabel "input MB of one test case or puzzle (log scale)"
set ylabel "MB/s, input and output (log scale)"
set logscale xy
set grid
set key outside right top vertical
set xrange [5:500]
plot "{data}" index 0 using 2:3 with linespoints lw 2 pt 7 title "unique", \\
     "{data}" index 0 using 2:4 with linespoints lw 2 pt 6 dt 2 title "unique, plain", \\
     "{data}" index 1 using 2:3 with linespoints lw 2 pt 5 title "grille", \\
     "{data}" index 1 using 2:4 with linespoints lw 2 pt 4 dt 2 title "grille, plain"
"""
    if subprocess.run(["gnuplot"], input=script.encode()).returncode != 0:
        die("gnuplot failed")
    os.replace(drawn, svg)
    note(f"plot written to {svg}")


# ---------------------------------------------------------------------------
# The hostile mode.


def run_hostile(args, helpers) -> bool:
    programs = programs_of(args, ["unique", "unique-constant-hash"])
    reference = reference_of(args, ["unique"])
    print(heading(args, "hostile", reference) + "\n")
    program, sorting = programs["unique"], programs["unique-constant-hash"]
    ref = reference["unique"] if reference else None
    plain = helpers["plain_unique"]
    fixed = {"program": fixed_peak(program, "0 0"),
             "sorting": fixed_peak(sorting, "0 0")}
    results: Dict[str, Result] = {}
    for row in rows_of(args, "hostile"):
        note(row.workload)
        expected = prepare(row.workload, helpers, plain)
        check(row.workload, expected, list(filter(None, (program, sorting,
                                                         ref))))
        source = input_path(row.workload)
        result = Result(row, os.path.getsize(source),
                        os.path.getsize(expected), fixed=fixed)
        result.words, result.list_bytes = case_shape(source)
        runs = args.counts[row.program_runs]
        plan = [Command("program", [program], runs, source, peak=True),
                Command("sorting", [sorting], runs, source, peak=True),
                Command("plain", [plain], args.counts[row.plain_runs],
                        source, peak=True)]
        if ref:
            plan.append(Command("reference", [ref], runs, source, peak=True))
        result.timings = run_rounds(plan)
        results[row.workload] = result

    rows, lines, missed = [], [], False
    for result in results.values():
        t = result.timings
        p, s, b, r = t["program"], t["sorting"], t["plain"], t.get("reference")
        rows.append([
            result.row.workload, f"{mb(result.input_bytes):.1f}",
            f"{p.best:.3f}", f"{kib_mb(p.peak):.0f}",
            f"{per_word(result, 'program'):.1f}", f"{s.best:.3f}",
            f"{kib_mb(s.peak):.0f}", f"{per_word(result, 'sorting'):.1f}",
            f"{b.best:.3f}", cell(r and r.best, ".3f"),
            f"{p.best / b.best:.2f}", f"{s.best / b.best:.2f}"])
        row_lines, row_missed = verdicts(result, results, result.row.workload)
        lines += row_lines
        missed = missed or row_missed
    print(table(["input", "input MB", "program s", "peak MB", "bytes/word",
                 "sorting s", "sorting peak MB", "sorting bytes/word",
                 "plain s", "reference s", "program / plain",
                 "sorting / plain"], rows))
    print()
    print("\n".join(lines))
    return missed


# ---------------------------------------------------------------------------
# The instructions mode.


def callgrind(program: str, source: str, out_file: str) -> Tuple[int, int]:
    """The instructions that one run of the program executes, and the
    branches it mispredicts, conditional and indirect, as callgrind counts
    and simulates them. Its output goes to /dev/null: the counts are the
    program's alone."""
    with open(source, "rb") as given:
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", "--quiet", "--branch-sim=yes",
             f"--callgrind-out-file={out_file}", program],
            stdin=given, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        print(run.stderr.decode(errors="replace")[-2000:], file=sys.stderr)
        die(f"valgrind failed on {program} < {source}")
    events: List[str] = []
    with open(out_file) as f:
        for line in f:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith(("summary:", "totals:")) and events:
                count = dict(zip(events, map(int, line.split()[1:])))
                return (count["Ir"],
                        count.get("Bcm", 0) + count.get("Bim", 0))
    die(f"no total in {out_file}")


def rows_of(args, mode: str) -> List["Row"]:
    """The rows of `mode`, or those of them that --only names."""
    return [r for r in ROWS
            if r.mode == mode and (not args.only or r.workload in args.only)]


def counting_plugin() -> Optional[str]:
    """The qemu-user plugin that counts a guest's instructions, built from
    qemu_count.c; None when there is no qemu-user or no C compiler."""
    if shutil.which("qemu-x86_64") is None and \
            shutil.which("qemu-aarch64") is None:
        return None
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return None
    source = os.path.join(HERE, "qemu_count.c")
    plugin = os.path.join(OUT, "qemu_count.so")
    if not up_to_date(plugin, source):
        quiet([compiler, "-shared", "-fPIC", "-O2", "-Wall", "-Wextra", "-o",
               temporary(plugin), source], "compiling qemu_count.c")
        os.replace(temporary(plugin), plugin)
    return plugin


def aarch64_programs(args, names: List[str]) -> Optional[Dict[str, str]]:
    """The programs cross-built for aarch64 (cmake/aarch64-linux-gnu.cmake)
    into out/aarch64, or those under --aarch64-bin; None, with a note, where
    the cross compiler or qemu-aarch64 is missing."""
    if shutil.which("qemu-aarch64") is None:
        note("no qemu-aarch64 (Debian: qemu-user): no aarch64 column")
        return None
    if args.aarch64_bin:
        return {name: find_program(args.aarch64_bin, name) for name in names}
    if shutil.which("aarch64-linux-gnu-g++") is None:
        note("no aarch64-linux-gnu-g++ (Debian: g++-aarch64-linux-gnu): "
             "no aarch64 column")
        return None
    directory = os.path.join(OUT, "aarch64")
    note(f"cross-building the programs for aarch64 into {directory}")
    quiet(["cmake", "-S", ROOT, "-B", directory,
           "-DCMAKE_TOOLCHAIN_FILE=" +
           os.path.join(ROOT, "cmake", "aarch64-linux-gnu.cmake"),
           "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
           "-DTOKENSIFT_INSTALL=OFF"], "configuring the aarch64 build")
    quiet(["cmake", "--build", directory, "--target", *names],
          "building the aarch64 programs")
    return {name: find_program(directory, name) for name in names}


def qemu_count(argv: List[str], source: str, expected: str) -> int:
    """The instructions that `argv`, a program under qemu-user with the
    counting plugin, executes on `source`; the run must write `expected`,
    as the plain version does, so that every level's output is checked
    too."""
    # One file for each run at once; a temporary name, so that an
    # interrupted run leaves none behind.
    actual = temporary(os.path.join(
        OUT, f"{os.path.basename(source)}.qemu{threading.get_ident()}"))
    try:
        with open(source, "rb") as given, open(actual, "wb") as out:
            run = subprocess.run(argv, stdin=given, stdout=out,
                                 stderr=subprocess.PIPE)
        if run.returncode != 0:
            print(run.stderr.decode(errors="replace")[-2000:],
                  file=sys.stderr)
            die(f"{' '.join(argv)} failed on {source}")
        if subprocess.run(["cmp", "-s", expected, actual]).returncode != 0:
            die(f"{' '.join(argv)} and the plain version differ on {source}")
    finally:
        if os.path.exists(actual):
            os.unlink(actual)
    for line in run.stderr.decode(errors="replace").splitlines():
        if line.startswith("insns "):
            return int(line.split()[1])
    die(f"no count from {' '.join(argv)}")


def run_instructions(args, helpers) -> bool:
    if shutil.which("valgrind") is None:
        die("the instructions mode needs valgrind")
    rows = rows_of(args, "instructions")
    names = sorted({r.program for r in rows})
    programs = programs_of(args, names)
    reference = reference_of(args, names)
    plugin = counting_plugin()
    if plugin is None:
        note("no qemu-user or no C compiler: no column of the levels")
    levels = X86_LEVELS if plugin and shutil.which("qemu-x86_64") else ()
    arm = aarch64_programs(args, names) if plugin else None
    print(heading(args, "instructions", reference) + "\n")
    counts_dir = os.path.join(OUT, "callgrind")
    os.makedirs(counts_dir, exist_ok=True)
    results, jobs = [], []
    for row in rows:
        note(f"{row.workload} ({row.program})")
        plain = helpers[PLAIN_FOR[row.program]]
        expected = prepare(row.workload, helpers, plain)
        if row.program == "grille-trace":
            expected = trace_expected(row.workload, expected)
        runs = {"program": programs[row.program]}
        if reference:
            runs["reference"] = reference[row.program]
        check(row.workload, expected, list(runs.values()))
        result = Result(row, os.path.getsize(input_path(row.workload)))
        results.append(result)
        source = input_path(row.workload)
        for role, path in runs.items():
            out_file = os.path.join(
                counts_dir, f"{row.workload}.{row.program}.{role}.out")
            jobs.append((result, role,
                         lambda path=path, source=source, out_file=out_file:
                         callgrind(path, source, out_file)))
            for level, cpu in levels:
                argv = ["qemu-x86_64", "-cpu", cpu, "-plugin", plugin, path]
                jobs.append((result, f"{role} {level}",
                             lambda argv=argv, source=source,
                             expected=expected:
                             (qemu_count(argv, source, expected), None)))
        if arm:
            argv = ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", "-plugin",
                    plugin, arm[row.program]]
            jobs.append((result, "program aarch64",
                         lambda argv=argv, source=source, expected=expected:
                         (qemu_count(argv, source, expected), None)))
    # The longest runs start first, so that none is left alone at the end.
    jobs.sort(key=lambda job: -job[0].input_bytes)
    note(f"{len(jobs)} counted runs, {args.jobs} at once")
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(count): (r, role) for r, role, count in jobs}
        for future in concurrent.futures.as_completed(futures):
            result, role = futures[future]
            instructions, missed = future.result()
            result.instructions[role] = instructions
            if missed is not None:
                result.mispredictions[role] = missed
    note(f"counting took {time.monotonic() - start:.0f} s")

    host_rows, level_rows, lines, missed = [], [], [], False
    for result in results:
        counts = result.instructions
        own = counts["program"]
        ref = counts.get("reference")
        own_missed = result.mispredictions["program"]
        ref_missed = result.mispredictions.get("reference")
        host_rows.append([
            result.row.workload, result.row.program,
            cell(ref and ref / 1e6, ".1f"), f"{own / 1e6:.1f}",
            cell(ref and own / ref, ".3f"),
            cell(ref_missed and ref_missed / 1e6, ".2f"),
            f"{own_missed / 1e6:.2f}",
            cell(ratio(own_missed, ref_missed), ".3f")])
        level_row = [result.row.workload, result.row.program]
        for level, _cpu in X86_LEVELS:
            mine = counts.get(f"program {level}")
            theirs = counts.get(f"reference {level}")
            level_row += [cell(theirs and theirs / 1e6, ".1f"),
                          cell(mine and mine / 1e6, ".1f"),
                          cell(ratio(mine, theirs), ".3f")]
        arm_count = counts.get("program aarch64")
        level_row += [cell(arm_count and arm_count / 1e6, ".1f"),
                      cell(ratio(arm_count, counts.get("program ssse3")),
                           ".3f")]
        level_rows.append(level_row)
        row_lines, row_missed = verdicts(
            result, {}, f"{result.row.workload} {result.row.program}")
        lines += row_lines
        missed = missed or row_missed
    print(table(["workload", "program", "reference M instructions",
                 "program M instructions", "ratio",
                 "reference M mispredicted", "program M mispredicted",
                 "mispredicted ratio"], host_rows, names=2))
    print()
    level_header = ["workload", "program"]
    for level, _cpu in X86_LEVELS:
        level_header += [f"{level} reference M", f"{level} program M",
                         f"{level} ratio"]
    level_header += ["aarch64 program M", "aarch64 / ssse3"]
    print(table(level_header, level_rows, names=2))
    print()
    print("\n".join(lines))
    return missed


# ---------------------------------------------------------------------------


def main(argv: List[str]) -> int:
    args = settings(argv)
    os.environ["LC_ALL"] = "C"
    os.makedirs(OUT, exist_ok=True)
    atexit.register(remove_temporaries)
    try:
        become_subreaper()
        helpers = build_helpers()
        run = {"default": run_default, "scale": run_scale,
               "hostile": run_hostile,
               "instructions": run_instructions}[args.mode]
        started = time.monotonic()
        missed = run(args, helpers)
        note(f"the {args.mode} mode took {time.monotonic() - started:.0f} s")
    except Failure as failure:
        note(str(failure))
        return 1
    sys.stdout.flush()
    return 2 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
