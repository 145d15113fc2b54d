#!/usr/bin/env python3
"""One save of 1,000 names and one draw gate's cool-down on an sshfs share over loopback, median of N runs.

    sudo python3 bench/share/run.py [--build build] [--runs 10]

Brings up the share rig of tests/share (an SSH server on 127.0.0.1 and an sshfs mount with the options the
README gives), runs bench/bench_share on the share's file from a simulated computer, then on a local
disk for comparison, and tears everything down. Needs root and /dev/fuse.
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
    args = parser.parse_args()
    bench = str(pathlib.Path(args.build, "bench", "bench_share").resolve())
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        sys.exit("run it as root, on a kernel with /dev/fuse")
    rig.enter_namespaces([sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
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
