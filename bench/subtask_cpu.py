#!/usr/bin/env python3
"""Runs a program, timestamps its output lines as stamp_lines.py does, and watches its subtasks: every
few milliseconds it reads /proc for the program's child processes and keeps, per child, when it was
first seen and the last CPU time (user + system) and minor page faults it had.  At the end it prints,
per stage that starts with a line holding one of the marks, the subtasks that started within it:
their count, CPU seconds each (smallest, median, largest) and summed, and faults each.

    subtask_cpu.py [--mark TEXT]... program [arguments...]

A child's last reading is taken at most one poll before it ends, so a figure may be a few
milliseconds short."""
import os
import subprocess
import sys
import threading
import time

args = sys.argv[1:]
marks = []
while len(args) >= 2 and args[0] == "--mark":
    marks.append(args[1])
    args = args[2:]
if not args:
    sys.exit("usage: subtask_cpu.py [--mark TEXT]... program [arguments...]")
tick = os.sysconf("SC_CLK_TCK")
start = time.monotonic()
child = subprocess.Popen(["stdbuf", "-oL"] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, bufsize=0)
seen = {}  # pid -> [first seen, cpu seconds, minor faults]
done = False


def poll():
    while not done:
        now = time.monotonic() - start
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                text = open("/proc/%s/stat" % name).read()
            except OSError:
                continue
            fields = text[text.rfind(")") + 2:].split()
            if int(fields[1]) != child.pid or fields[0] == "Z":  # a child of the program, not yet ended
                continue
            cpu = (int(fields[11]) + int(fields[12])) / tick
            entry = seen.setdefault(int(name), [now, 0.0, 0])
            entry[1], entry[2] = cpu, int(fields[7])
        time.sleep(0.005)


watcher = threading.Thread(target=poll)
watcher.start()
opened = []  # (time, mark)
for raw in iter(child.stdout.readline, b""):
    line = raw.decode("utf-8", "replace")
    now = time.monotonic() - start
    sys.stdout.write("%8.3f %s" % (now, line))
    for m in marks:
        if m in line:
            opened.append((now, m))
child.wait()
done = True
watcher.join()
opened.append((float("inf"), None))
for (t0, m), (t1, _) in zip(opened, opened[1:]):
    rows = sorted(v for v in seen.values() if t0 <= v[0] < t1)
    if not rows:
        continue
    cpu = sorted(r[1] for r in rows)
    faults = sorted(r[2] for r in rows)
    print("SUBTASKS %-28s n %d cpu each %.2f %.2f %.2f sum %.2f faults each %d %d %d" % (
        '"%s"' % m, len(rows), cpu[0], cpu[len(cpu) // 2], cpu[-1], sum(cpu), faults[0], faults[len(faults) // 2],
        faults[-1]))
sys.exit(child.returncode)
