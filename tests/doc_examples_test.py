#!/usr/bin/env python3
"""Runs the examples that the manual pages and the README show, and checks
that each command writes exactly the output shown under it.

In a manual page, the examples are the .nf/.fi blocks of its EXAMPLES
section; in a Markdown file, its ```console blocks. In both, a line that
starts with "$ " is a shell command, and the lines after it, up to the next
"$ " line or the end of the block, are its exact standard output. A command
whose line ends with a here-document (<<'EOF') takes the lines after it, up
to EOF, as its input. In a manual page roff's escapes are undone first:
\\& vanishes, \\- is a minus and \\e a backslash.

Each command runs with sh in SOURCE_DIR, so that the examples/ paths work,
with the program directories first on PATH. It must exit with status 0 and
write nothing to standard error, as the reader sees only what is shown: an
example that shows a failure says so with 2>&1 and echo "status $?".
Every block of a page's EXAMPLES must hold a command, so that none goes
unchecked.

Usage: doc_examples_test.py SOURCE_DIR PROGRAM_DIR... -- FILE...
"""
import difflib
import os
import re
import subprocess
import sys

HERE_DOCUMENT = re.compile(r"<<-?\s*(['\"]?)(\w+)\1\s*$")
ROFF_ESCAPE = re.compile(r"\\(.)")
ROFF_ESCAPES = {"&": "", "-": "-", "e": "\\", "\\": "\\"}


class Example:
    def __init__(self, path, line, command, output):
        self.path, self.line = path, line
        self.command, self.output = command, output


def unroff(text, where):
    def replace(match):
        if match.group(1) not in ROFF_ESCAPES:
            raise SystemExit(f"{where}: escape \\{match.group(1)} in an "
                             "example, which this test cannot undo")
        return ROFF_ESCAPES[match.group(1)]
    return ROFF_ESCAPE.sub(replace, text)


def roff_blocks(path, lines):
    """Yields (line number, lines) for each .nf block of EXAMPLES."""
    in_examples = False
    block = None
    for number, line in enumerate(lines, 1):
        if line.startswith(".SH"):
            in_examples = line.split(None, 1)[1:] == ["EXAMPLES"]
        elif not in_examples:
            continue
        elif line == ".nf":
            block = (number + 1, [])
        elif line == ".fi":
            yield block
            block = None
        elif block is not None:
            if line.startswith((".", "'")):
                raise SystemExit(f"{path}:{number}: a request inside an "
                                 "example, which this test cannot read")
            block[1].append(unroff(line, f"{path}:{number}"))


def markdown_blocks(lines):
    block = None
    for number, line in enumerate(lines, 1):
        if block is None and line == "```console":
            block = (number + 1, [])
        elif block is not None and line.startswith("```"):
            yield block
            block = None
        elif block is not None:
            block[1].append(line)


def examples(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    is_page = not path.endswith(".md")
    found = []
    for first, block in (roff_blocks(path, lines) if is_page
                         else markdown_blocks(lines)):
        if not block or not block[0].startswith("$ "):
            if is_page:
                raise SystemExit(f"{path}:{first}: an example that shows no "
                                 "command (a line that starts with \"$ \")")
            continue
        i = 0
        while i < len(block):
            command = block[i][2:]
            line = first + i
            i += 1
            end = HERE_DOCUMENT.search(command)
            if end:
                word = end.group(2)
                while i < len(block) and block[i] != word:
                    command += "\n" + block[i]
                    i += 1
                if i == len(block):
                    raise SystemExit(f"{path}:{line}: here-document without "
                                     f"its closing {word}")
                command += "\n" + word
                i += 1
            output = []
            while i < len(block) and not block[i].startswith("$ "):
                output.append(block[i])
                i += 1
            found.append(Example(path, line, command,
                                 "".join(l + "\n" for l in output)))
    if is_page and not found:
        raise SystemExit(f"{path}: no command in its EXAMPLES")
    return found


def run(example, source_dir, env):
    """Returns what is wrong with the example's run, or None."""
    try:
        result = subprocess.run(["sh", "-c", example.command], cwd=source_dir,
                                env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "did not end within 60 seconds"
    output = result.stdout.decode("utf-8", "backslashreplace")
    wrong = []
    if output != example.output:
        wrong += difflib.unified_diff(example.output.splitlines(True),
                                      output.splitlines(True),
                                      "shown", "written")
    if result.stderr:
        wrong.append("standard error: " +
                     result.stderr.decode("utf-8", "backslashreplace"))
    if result.returncode != 0:
        wrong.append(f"exit status {result.returncode}\n")
    return "".join(wrong) or None


def main(argv):
    if "--" not in argv or argv.index("--") < 2:
        raise SystemExit(__doc__.split("\n\n")[-1].strip())
    split = argv.index("--")
    source_dir, program_dirs, paths = argv[1], argv[2:split], argv[split + 1:]
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(
        [os.path.abspath(d) for d in program_dirs] + [env.get("PATH", "")])
    failures = total = 0
    for path in paths:
        for example in examples(path):
            total += 1
            wrong = run(example, source_dir, env)
            if wrong:
                failures += 1
                print(f"{example.path}:{example.line}: $ {example.command}\n"
                      f"{wrong}")
    print(f"{total - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
