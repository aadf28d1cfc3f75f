#!/usr/bin/env python3
"""Two timings of the real program on a virtual screen, printed as medians:
  - from the start of the process to its window being shown (ten starts);
  - from a click on "Generate" to the success box, with the demonstration key card at
    2048 bits (five runs).
Windows are watched through the X server (xdotool), not through the control map, whose
timer would add its period to every figure.

Usage (inside an X display): measure.py <program>
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Program  # noqa: E402

PROGRAM = sys.argv[1]
DEMO_CARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "resources", "demo",
                         "DEMO01.dat")


def visible_windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return out


def until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return time.monotonic()
        time.sleep(0.005)
    raise SystemExit("no %s within %d s" % (what, seconds))


def start_times(work, count=10):
    times = []
    for i in range(count):
        p = Program(PROGRAM, os.path.join(work, "start%d" % i))
        begun = time.monotonic()
        p.start(wait=False)
        shown = until(lambda: visible_windows(p.proc.pid), 30, "the window")
        times.append(shown - begun)
        p.kill()
    return times


def generate_times(work, count=5):
    times = []
    home = os.path.join(work, "generate")
    os.makedirs(home)
    card = os.path.join(home, "DEMO01.dat")
    shutil.copy(DEMO_CARD, card)
    p = Program(PROGRAM, home).start()
    p.tab("Options")
    for cid, on in ((1047, False), (1049, False), (1053, True)):
        p.set_check(140, cid, on)
    p.tab("Key generation")
    p.click(104, 1067)
    p.type_into(104, 1002, card)
    if p.control(104, 1024).text != "2048":
        raise SystemExit("the key length is not 2048 bits")
    p.type_into(104, 1007, "Abcdefg1!")
    p.type_into(104, 1009, "Abcdefg1!")
    p.click(104, 1079)
    for i in range(count):
        folder = os.path.join(home, "keys%d" % i)
        os.makedirs(folder)
        p.type_into(104, 1011, folder)
        # The last box's window may linger for a moment after the box closed.
        until(lambda: len(visible_windows(p.proc.pid)) == 1, 10, "the last box to go")
        before = 1
        x, y = p.control("sheet", 1).centre()
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        begun = time.monotonic()
        subprocess.run(["xdotool", "click", "1"], check=True)
        shown = until(lambda: len(visible_windows(p.proc.pid)) > before, 60, "the success box")
        times.append(shown - begun)
        p.expect_box("Keys have been successfully generated.")
    p.exit()
    return times


def main():
    work = tempfile.mkdtemp(prefix="trovax-measure-")
    try:
        starts = start_times(work)
        print("start to window shown: median %.3f s of %s" % (statistics.median(starts),
                                                              " ".join("%.3f" % t for t in starts)))
        runs = generate_times(work)
        print("Generate to success box, 2048 bits: median %.3f s of %s"
              % (statistics.median(runs), " ".join("%.3f" % t for t in runs)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
