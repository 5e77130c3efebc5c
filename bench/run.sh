#!/bin/sh
# The benchmark is bench/bench.py; this name stays for the commands that use it.
exec python3 "$(dirname "$0")/bench.py" "$@"
