#!/usr/bin/env python3
"""A mixed team on one zoppel.ini: the Linux build's test worker and the same worker built for Windows
(under Wine) on one file, on this computer's disk, where Wine's LockFileEx and Linux's OFD lock on the same
byte exclude each other.

    mixed_team.py --linux build/tests/iniworker --windows build-windows/tests/iniworker.exe [--seconds 10]

Cases (each prints PASS or FAIL, and the program exits 1 when one fails):
  names     each side reads the names and the stamp that the other side wrote
  writers   writers on both sides flat out for SECONDS: no acknowledged write lost
  hold      a Linux holder delays the Windows copy's write, and a Windows holder the Linux copy's
  gate      two presses at once, one on each side, many rounds: exactly one draw each round
Runs with WINEPREFIX set (run-windows-test.sh).
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time


def parse_ini(data):
    sections, current = {}, None
    for line in data.decode("utf-8").split("\n"):
        line = line.rstrip("\r")
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


class Team:
    def __init__(self, linux, windows, folder):
        self.linux = linux
        self.windows = windows
        self.ini = folder / "zoppel.ini"

    def command(self, side, *args):
        path = str(self.ini)
        if side == "linux":
            return [self.linux, args[0], path, *args[1:]]
        # The same file by the name Wine gives it.
        return ["wine", self.windows, args[0], "Z:" + path.replace("/", "\\"), *args[1:]]

    def run(self, side, *args, timeout=120):
        done = subprocess.run(self.command(side, *args), capture_output=True, timeout=timeout)
        if done.returncode != 0:
            raise AssertionError(f"{side} {args}: exit {done.returncode}: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode("utf-8").replace("\r", "").splitlines()

    def start(self, side, *args):
        return subprocess.Popen(self.command(side, *args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def fresh(self, content=b""):
        # Only the file in this test's own temporary folder.
        for name in ("zoppel.ini", "zoppel.ini.journal", "zoppel.ini.lock"):
            (self.ini.parent / name).unlink(missing_ok=True)
        if content:
            self.ini.write_bytes(content)


def case_names(team):
    team.fresh()
    team.run("linux", "write", "Deelnemers", "Anna", "Anna")
    team.run("windows", "write", "Deelnemers", "Zoë", "Zoë")
    team.run("linux", "write", "Info", "Run", "01-02-2024 10:11:12")
    linux_names = team.run("linux", "names")
    windows_names = team.run("windows", "names")
    assert linux_names == ["Anna", "Zoë"], linux_names
    assert windows_names == linux_names, windows_names
    assert team.run("windows", "read", "Info", "Run") == ["01-02-2024 10:11:12"]
    team.run("windows", "write", "Info", "Run", "03-04-2024 13:14:15")
    assert team.run("linux", "read", "Info", "Run") == ["03-04-2024 13:14:15"]
    return "names and stamps read across both ways"


def case_writers(team, seconds):
    team.fresh()
    msecs = str(seconds * 1000)
    sides = ["linux", "windows", "linux", "windows"]
    workers = [team.start(side, "count", str(n), msecs) for n, side in enumerate(sides)]
    outputs = []
    for worker in workers:
        out, err = worker.communicate(timeout=seconds + 120)
        if worker.returncode != 0:
            raise AssertionError(f"a writer ended with {worker.returncode}: {err.decode(errors='replace')}")
        outputs.append([int(line) for line in out.decode().replace("\r", "").split()])
    tellers = parse_ini(team.ini.read_bytes()).get("Tellers", {})
    acknowledged = lost = 0
    for n, steps in enumerate(outputs):
        acknowledged += len(steps)
        lost += sum(1 for s in steps if tellers.get(f"p{n}-{s}") != str(s))
        if steps and tellers.get(f"p{n}") != str(steps[-1]):
            lost += 1
    per_side = {side: sum(len(o) for o, s in zip(outputs, sides) if s == side) for side in ("linux", "windows")}
    assert per_side["linux"] > 0 and per_side["windows"] > 0, per_side
    assert lost == 0, f"{lost} of {acknowledged} acknowledged writes lost"
    return f"{acknowledged} acknowledged writes (Linux {per_side['linux']}, Windows {per_side['windows']}), 0 lost"


def case_hold(team):
    found = []
    for holder, waiter in (("linux", "windows"), ("windows", "linux")):
        team.fresh()
        hold_ms = 3000
        held = team.start(holder, "hold", str(hold_ms))
        assert held.stdout.readline().decode().strip() == "held"
        began = time.monotonic()
        team.run(waiter, "write", "Wacht", "Na", "1")
        waited = time.monotonic() - began
        out, _ = held.communicate(timeout=60)
        assert held.returncode == 0 and out.decode().strip() == "done", out
        sections = parse_ini(team.ini.read_bytes())
        # The waiter's write came after the holder's: both are in the file.
        assert sections.get("Wacht", {}).get("Na") == "1", sections
        assert len(sections.get("Hold", {})) == 1, sections
        # Held for 3 s from "held": the waiter's write could not land before the holder let go.
        assert waited > 1.5, f"{waiter} wrote {waited:.2f} s after {holder} took the lock"
        found.append(f"{holder} held, {waiter} waited")
    return "; ".join(found)


def case_gate(team, rounds):
    for r in range(rounds):
        team.fresh(b"[Info]\r\nRun=01-01-1980 00:00:00\r\n[Instellingen]\r\nWachttijd=15\r\n"
                   b"[Deelnemers]\r\nAnna=Anna\r\nBram=Bram\r\n")
        # Both started together, so that the presses meet: the Windows copy takes longer to start.
        at = str(int(time.time() * 1000) + 4000)
        presses = [team.start("linux", "gate", at), team.start("windows", "gate", at)]
        said = []
        for press in presses:
            out, err = press.communicate(timeout=120)
            if press.returncode != 0:
                raise AssertionError(f"a press ended with {press.returncode}: {err.decode(errors='replace')}")
            said.append(out.decode().strip())
        if sorted(said) != ["drew", "refused"]:
            raise AssertionError(f"round {r + 1}: {said}")
    return f"{rounds} rounds of two presses at once: one draw each"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if "WINEPREFIX" not in os.environ:
        sys.exit("mixed_team.py: WINEPREFIX is not set (run it through run-windows-test.sh)")
    if not os.access(args.linux, os.X_OK):
        print(f"SKIP: no Linux worker at {args.linux} (build the Linux tree first)")
        sys.exit(77)
    failed = False
    with tempfile.TemporaryDirectory(prefix="zoppel-mixed-") as folder:
        team = Team(args.linux, args.windows, pathlib.Path(folder))
        cases = [("names", lambda: case_names(team)), ("writers", lambda: case_writers(team, args.seconds)),
                 ("hold", lambda: case_hold(team)), ("gate", lambda: case_gate(team, args.rounds))]
        for name, case in cases:
            try:
                print(f"PASS {name}: {case()}", flush=True)
            except (AssertionError, subprocess.TimeoutExpired) as e:
                print(f"FAIL {name}: {e}", flush=True)
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
