#!/usr/bin/env python3
"""The Windows build's start under Wine, against the bare static window built the same way
(bench/baseline): from the start of `wine PROGRAM.exe` until its main window is on an X screen (Xvfb +
openbox), runs of the two interleaved, in one warm Wine prefix whose server stays up between runs.

    startup.py --build build-windows [--runs 15]

Prints the medians and the ratio; the program runs from a temporary folder of its own, so that its
zoppel.ini is new each run.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import tempfile
import time

TITLES = {"zoppel": "Dorvik's Zoriduvuvu Programma", "baseline": "Zoppel baseline"}


def visible(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True)
    return found.returncode == 0 and found.stdout.strip() != b""


def one_start(exe, title, folder):
    began = time.monotonic()
    program = subprocess.Popen(["wine", str(exe)], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not visible(title):
        if time.monotonic() - began > 60:
            raise RuntimeError(f"{exe}: no window after 60 s")
        time.sleep(0.005)
    elapsed = time.monotonic() - began
    program.kill()
    program.wait()
    # Until the window is gone, so that the next run's search finds only its own.
    while visible(title):
        time.sleep(0.01)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-windows")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    exes = {"zoppel": build / "zoppel.exe", "baseline": build / "bench" / "zoppel-baseline.exe"}
    with tempfile.TemporaryDirectory(prefix="zoppel-bench-wine-") as work:
        work = pathlib.Path(work)
        env = dict(os.environ, WINEPREFIX=str(work / "prefix"), WINEDEBUG="-all", LANG="C.UTF-8",
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        os.environ.update(env)
        subprocess.run(["wineboot", "-i"], check=True, capture_output=True)
        # A server that stays between runs, as on a desktop where Wine is already up.
        server = subprocess.Popen(["wineserver", "-f", "-p"])
        display = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        os.environ["DISPLAY"] = ":" + display.stdout.readline().decode().strip()
        wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        times = {name: [] for name in exes}
        try:
            for name, exe in exes.items():  # one warm-up each, not counted
                folder = work / f"warm-{name}"
                folder.mkdir()
                shutil.copy(exe, folder)
                one_start(folder / exe.name, TITLES[name], folder)
            for run in range(args.runs):
                order = list(exes) if run % 2 == 0 else list(reversed(exes))
                for name in order:
                    folder = work / f"{name}-{run}"
                    folder.mkdir()
                    shutil.copy(exes[name], folder)
                    times[name].append(one_start(folder / exes[name].name, TITLES[name], folder))
        finally:
            wm.terminate()
            display.terminate()
            subprocess.run(["wineserver", "-k"], capture_output=True)
            server.wait()
    med = {name: statistics.median(t) for name, t in times.items()}
    for name, t in times.items():
        print(f"{name:9s} median {med[name] * 1000:7.1f} ms  min {min(t) * 1000:7.1f}  max {max(t) * 1000:7.1f}"
              f"  ({len(t)} runs)")
    print(f"ratio     {med['zoppel'] / med['baseline']:.3f}")


if __name__ == "__main__":
    main()
