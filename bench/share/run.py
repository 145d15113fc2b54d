#!/usr/bin/env python3
"""The settings file on an sshfs share: what the program costs there.

    sudo python3 bench/share/run.py [--build build] [--part saves|program|all] [--runs 10] [--delay-ms 10]

saves: one save of 1,000 names and one draw gate's cool-down on an sshfs share over loopback, median of N
runs: bench/bench_share on the share's file from a simulated computer, then on a local disk.
program: the real program (build/zoppel) on a simulated computer, from a local program folder whose zoppel.ini
is a link to the share's file, under Xvfb and openbox, driven by xdotool: the SFTP requests that reach the
server in each step (start, idle, a draw, a close that saves a typed name), counted in sshfs's own debug log,
then the same steps timed through a link that delays each direction by --delay-ms (vde_switch and wirefilter
between two network namespaces; this kernel has no netem). Prints a markdown table.

Brings up the share rig of tests/share (an SSH server and sshfs mounts with the options the README gives)
and tears everything down. Needs root, /dev/fuse, Xvfb, openbox, xdotool, vde-switch and vde-wirefilter.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "share"))
import rig  # noqa: E402

sys.path.insert(0, str(ROOT / "bench" / "share"))
import program  # noqa: E402


def medians(command, runs):
    done = subprocess.run([*command, f"--benchmark_repetitions={runs}", "--benchmark_report_aggregates_only=true",
                           "--benchmark_format=csv"], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"bench_share ended with {done.returncode}: {done.stderr.strip()}")
    out = done.stdout
    rows = {}
    for line in out.splitlines():
        fields = line.split(",")
        if fields and fields[0].strip('"').endswith("_median"):
            rows[fields[0].strip('"').split("/")[0].removesuffix("_median")] = float(fields[2])
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--part", choices=("saves", "program", "all"), default="all")
    parser.add_argument("--delay-ms", type=int, default=10, help="delay of each direction of the slow link")
    parser.add_argument("--skip", type=int, default=0, help="the skip rule's value in the program's file (0 to 3)")
    args = parser.parse_args()
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        sys.exit("run it as root, on a kernel with /dev/fuse")
    rig.enter_namespaces([sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
    if args.part in ("saves", "all"):
        saves(args)
    if args.part in ("program", "all"):
        real_program(args)


def real_program(args):
    built = pathlib.Path(args.build, "zoppel").resolve()
    with rig.Rig("sshfs", links=[rig.Link(1, delay_ms=args.delay_ms)]) as r:
        try:
            loopback, delayed, rtt = program.run(r, rig, built, r.links[0], rig.FRESH, args.skip)
        except program.Failed as e:
            logs = r.root / "bench-logs" / "zoppel.log"
            sys.exit(f"the program run failed: {e}\n{logs.read_text() if logs.exists() else ''}")
    print(f"\nThe real program, sshfs {rig.FRESH}, a local program folder whose zoppel.ini links to the share:\n")
    print(program.table(loopback, delayed, rtt, args.delay_ms))


def saves(args):
    bench = str(pathlib.Path(args.build, "bench", "bench_share").resolve())
    with rig.Rig("sshfs") as r:
        folder = r.sshfs_mount("pc1", rig.FRESH)
        computer = r.computers([folder])[0]
        shared = medians(computer.command([bench, str(folder / "zoppel.ini")]), args.runs)
    with tempfile.TemporaryDirectory() as local:
        here = medians([bench, os.path.join(local, "zoppel.ini")], args.runs)
    print(f"| What (median of {args.runs} runs) | sshfs on loopback, {rig.FRESH} | local disk |")
    print("|---|---|---|")
    for name, label in (("BM_SaveNames", "save of 1,000 names"), ("BM_GateDraws", "draw gate's cool-down")):
        print(f"| {label} | {shared[name]:.1f} ms | {here[name]:.2f} ms |")


if __name__ == "__main__":
    main()
