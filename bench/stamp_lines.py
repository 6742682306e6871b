#!/usr/bin/env python3
"""Runs a program and prints each line of its output with the seconds since the program started.

    stamp_lines.py [--until TEXT] [--absolute] program [arguments...]

The program runs under `stdbuf -oL`, so that its lines arrive as they are written, and the clock
starts before it does, so a slow start of this script cannot shift the figures. With --until the
program is sent SIGTERM once a line holding TEXT has arrived, and the rest of its output is read
(and printed) until it has ended.  With --absolute each line carries the system's monotonic clock
(CLOCK_MONOTONIC, the clock `perf record -k CLOCK_MONOTONIC` stamps its samples with) instead."""
import signal
import subprocess
import sys
import time

args = sys.argv[1:]
until = None
absolute = False
while args and args[0] in ("--until", "--absolute"):
    if args[0] == "--absolute":
        absolute, args = True, args[1:]
    elif len(args) >= 2:
        until, args = args[1], args[2:]
    else:
        args = []
if not args:
    sys.exit("usage: stamp_lines.py [--until TEXT] [--absolute] program [arguments...]")
stopped = False
start = 0.0 if absolute else time.monotonic()
child = subprocess.Popen(["stdbuf", "-oL"] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, bufsize=0)
for raw in iter(child.stdout.readline, b""):
    line = raw.decode("utf-8", "replace")
    sys.stdout.write("%8.3f %s" % (time.monotonic() - start, line))
    sys.stdout.flush()
    if until is not None and until in line:
        child.send_signal(signal.SIGTERM)
        until, stopped = None, True
status = child.wait()
sys.exit(0 if stopped else status)
