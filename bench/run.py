#!/usr/bin/env python3
"""Runs every benchmark of bench/ and rewrites the results table in bench/README.md.

    python3 bench/run.py [--build build] [--runs 40] [--draws 30] [--only names,startup,scaling,draw] [--wm]
                         [--no-write]

The build folder must hold a build of the project (`make bench` builds it first).
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
README = HERE / "README.md"
BEGIN = "<!-- results:begin -->"
END = "<!-- results:end -->"

ZOPPEL_CAPTION = "Dorvik's Zoriduvuvu Programma"
BASELINE_CAPTION = "Zoppel baseline"

# Goals, stated once; the table prints them beside the figures.
NAMES_10K_MS = 50.0
NAMES_GROWTH = 15.0
STARTUP_RATIO = 1.10
PAINT_RATIO = 1.10
MEMORY_RATIO = 1.10
DRAW_CPU_SHARE = 10.0  # per cent of one core
TICK_MEDIAN_MS = 1.0
TICK_P95_MS = 3.0
SCALING_NAMES = (1000, 10000, 50000)
SCALING_KEY_MS = 2.0  # one key at 50,000 names
SCALING_START_MS = 200.0  # start to mapped with 50,000 names in the file
SCALING_GATE_MS = 50.0  # Enter to the draw window shown at 50,000 names, the first after the start and later ones
SCALING_STARTS = 10  # recorded starts for each length
CALLGRIND_RUNS = 3
# Under callgrind the first paint takes a good part of a second on a busy machine; idle, the count is the
# same at 0.5 s as at 1.5 s.
CALLGRIND_IDLE_MS = 1500

PARTS = ("names", "startup", "scaling", "draw")


class Row:
    def __init__(self, measure, figure, goal, passed, command):
        self.measure, self.figure, self.goal, self.passed, self.command = measure, figure, goal, passed, command


def verdict(passed):
    return "n/a" if passed is None else ("pass" if passed else "**fail**")


# ---------------------------------------------------------------------------------------------------------
# Names: saving plus loading through the real settings file access


def run_names(build):
    exe = build / "bench" / "bench_names"
    cmd = [str(exe), "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
           "--benchmark_format=json"]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    by_benchmark = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median" and b.get("run_type") == "aggregate":
            name, n = b["run_name"].split("/")[:2]
            by_benchmark.setdefault(name, {})[int(n)] = b["real_time"]  # in milliseconds, the benchmark's unit
    medians = by_benchmark["BM_SaveAndLoadNames"]
    shown = "build/bench/bench_names --benchmark_repetitions=5 --benchmark_report_aggregates_only=true"
    rows = [Row(f"Names save + load, {n:,} names (median of 5)", f"{medians[n]:.2f} ms",
                f"< {NAMES_10K_MS:.0f} ms" if n == 10000 else "", medians[n] < NAMES_10K_MS if n == 10000 else None,
                shown) for n in sorted(medians)]
    for name, how in (("BM_SaveNames", "replaced"), ("BM_SaveNamesInPlace", "hard-linked, in place")):
        rows += [Row(f"Names save alone, {n:,} names, local disk, {how} (median of 5)", f"{ms:.2f} ms",
                     f"< {NAMES_10K_MS:.0f} ms", ms < NAMES_10K_MS, shown)
                 for n, ms in sorted(by_benchmark.get(name, {}).items())]
    growth = medians[10000] / medians[1000]
    rows.append(Row("Names: cost of 10,000 / cost of 1,000", f"{growth:.1f}×", f"≤ {NAMES_GROWTH:.0f}×",
                    growth <= NAMES_GROWTH, shown))
    return rows


# ---------------------------------------------------------------------------------------------------------
# Start-up and memory: zoppel against the baseline under Xvfb


def free_display():
    for n in range(60, 100):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    raise RuntimeError("no free X display between :60 and :99")


class Xvfb:
    def __init__(self, wm):
        self.wm = wm
        self.procs = []

    def __enter__(self):
        for _ in range(5):
            n = free_display()
            x = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if x.poll() is not None or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    break
                time.sleep(0.05)
            # Another session may have taken the number in the meantime: then our server has ended.
            time.sleep(0.2)
            if x.poll() is None:
                self.procs.append(x)
                self.display = f":{n}"
                break
        else:
            raise RuntimeError("could not start Xvfb")
        if self.wm:
            env = dict(os.environ, DISPLAY=self.display)
            self.procs.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
            time.sleep(1.0)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def settings_with_names(count):
    lines = ["[Info]", "Help=0", "[Deelnemers]"] + [f"Deelnemer {i:02d}=Deelnemer {i:02d}" for i in range(1, count + 1)]
    return ("\r\n".join(lines) + "\r\n").encode()


def watch(build, env, exe, caption, idle_ms=1000, wrapper=()):
    cmd = [str(build / "bench" / "mapwatch"), "--caption", caption, "--idle", str(idle_ms), "--timeout", "60000", "--",
           *wrapper, str(exe)]
    out = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


# Where a start-up goes, by the callgrind dump that ends each part: up to main, the application object,
# the windows (everything between the application object and the first show), the show, and from the
# event loop's start to 0.5 s after the window was mapped, which holds the first paint.
PHASES = ("before main", "application", "windows", "show", "first paint")
PHASE_TRIGGERS = ["--dump-before=main", "--dump-after=QApplication::QApplication*", "--dump-before=QWidget::show()",
                  "--dump-before=QApplication::exec()",
                  # The end signal makes zoppel save the names and close; that is no part of its start.
                  "--dump-before=TForm1::saveAtSessionEnd*"]


def dump_totals(path):
    trigger, total = "", None
    for line in path.read_text(errors="replace").splitlines():
        if line.startswith("desc: Trigger:"):
            trigger = line.split(":", 2)[2].strip()
        elif line.startswith("totals:") or line.startswith("summary:"):
            total = int(line.split()[1])
    if total is None:
        raise RuntimeError(f"no totals in {path}")
    return trigger, total


def instructions(build, env, exe, caption, tmp, run):
    """Instructions executed from the start to CALLGRIND_IDLE_MS after the window was mapped, counted by
    callgrind, in all and by phase."""
    out = tmp / f"{exe.name}.{run}.callgrind"
    watch(build, env, exe, caption, CALLGRIND_IDLE_MS,
          ["/usr/bin/valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *PHASE_TRIGGERS])
    # The numbered dumps in order, then the one written at the end.
    dumps = sorted(tmp.glob(f"{out.name}.*"), key=lambda p: int(p.suffix[1:])) + [out]
    phases = dict.fromkeys(PHASES, 0)
    phase = 0
    for path in dumps:
        trigger, total = dump_totals(path)
        if phase < len(PHASES):
            phases[PHASES[phase]] += total
        # A later show (the help window's, say) stays in the show.
        if "main" in trigger and phase == 0:
            phase = 1
        elif "QApplication::QApplication" in trigger and phase == 1:
            phase = 2
        elif "QWidget::show" in trigger and phase == 2:
            phase = 3
        elif "exec" in trigger and phase < 4:
            phase = 4
        elif "saveAtSessionEnd" in trigger:
            phase = len(PHASES)
    return sum(phases.values()), phases


def median(values):
    return statistics.median(values)


def quartile(values):
    return statistics.quantiles(values, n=4)[0]


def spread(values):
    q = statistics.quantiles(values, n=4)
    return f"IQR {q[0]:.1f}–{q[2]:.1f}, min {min(values):.1f}"


def run_startup(build, runs, wm):
    with tempfile.TemporaryDirectory(prefix="zoppel-bench-") as tmp:
        tmp = Path(tmp)
        zdir, bdir, runtime = tmp / "zoppel", tmp / "baseline", tmp / "runtime"
        for d in (zdir, bdir, runtime):
            d.mkdir()
        runtime.chmod(0o700)
        zexe, bexe = zdir / "zoppel", bdir / "zoppel_baseline"
        shutil.copy2(build / "zoppel", zexe)
        shutil.copy2(build / "bench" / "zoppel_baseline", bexe)
        ini = zdir / "zoppel.ini"
        samples = {"zoppel": [], "baseline": []}
        with Xvfb(wm) as x:
            env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
            env.update(DISPLAY=x.display, XDG_RUNTIME_DIR=str(runtime))
            # Two unrecorded runs of each first, so that both find the same warm file and font caches.
            for i in range(runs + 2):
                for name, exe, caption in (("zoppel", zexe, ZOPPEL_CAPTION), ("baseline", bexe, BASELINE_CAPTION)):
                    if name == "zoppel":
                        ini.write_bytes(settings_with_names(20))
                    result = watch(build, env, exe, caption)
                    if i >= 2:
                        samples[name].append(result)
            counted = None
            if shutil.which("valgrind"):
                # A start now and then paints twice within the half second, a few million instructions
                # more: the run with the median count of three stands for each program.
                counted = []
                for exe, caption in ((zexe, ZOPPEL_CAPTION), (bexe, BASELINE_CAPTION)):
                    counts = []
                    for run in range(CALLGRIND_RUNS):
                        ini.write_bytes(settings_with_names(20))
                        counts.append(instructions(build, env, exe, caption, tmp, run))
                    counted.append(sorted(counts, key=lambda r: r[0])[CALLGRIND_RUNS // 2])
    # Every run's figures, for a closer look at the spread.
    (build / "bench" / "startup-samples.json").write_text(json.dumps(samples, indent=1))
    z_map = [s["map_ms"] for s in samples["zoppel"]]
    b_map = [s["map_ms"] for s in samples["baseline"]]
    z_paint = [s["paint_ms"] for s in samples["zoppel"] if s["paint_ms"] >= 0]
    b_paint = [s["paint_ms"] for s in samples["baseline"] if s["paint_ms"] >= 0]
    z_cpu = [s["cpu_ms"] for s in samples["zoppel"]]
    b_cpu = [s["cpu_ms"] for s in samples["baseline"]]
    z_hwm = [s["vmhwm_kb"] / 1024 for s in samples["zoppel"]]
    b_hwm = [s["vmhwm_kb"] / 1024 for s in samples["baseline"]]
    map_ratio = median(z_map) / median(b_map)
    paint_ratio = median(z_paint) / median(b_paint)
    hwm_ratio = median(z_hwm) / median(b_hwm)
    shown = "python3 bench/run.py --only startup" + (" --wm" if wm else "")
    n = f"median of {runs}"
    rows = [
        Row(f"Start to main window mapped, zoppel ({n})", f"{median(z_map):.1f} ms ({spread(z_map)})", "", None,
            shown),
        Row(f"Start to window mapped, baseline ({n})", f"{median(b_map):.1f} ms ({spread(b_map)})", "", None,
            shown),
        Row("Start-up: zoppel / baseline (ratio of the medians; in brackets the ratio of the lower quartiles, "
            "which the machine's other load touches least)",
            f"{map_ratio:.2f}× ({quartile(z_map) / quartile(b_map):.2f}×)", f"≤ {STARTUP_RATIO}×",
            map_ratio <= STARTUP_RATIO, shown),
        Row(f"Start to the first paint of the main window (its first damage after the mapping), zoppel ({n})",
            f"{median(z_paint):.1f} ms ({spread(z_paint)})", "", None, shown),
        Row(f"Start to the first paint of the window, baseline ({n})", f"{median(b_paint):.1f} ms ({spread(b_paint)})",
            "", None, shown),
        Row("First paint: zoppel / baseline (ratio of the medians; in brackets of the lower quartiles)",
            f"{paint_ratio:.2f}× ({quartile(z_paint) / quartile(b_paint):.2f}×)", f"≤ {PAINT_RATIO}×",
            paint_ratio <= PAINT_RATIO, shown),
        Row(f"Processor time, start to 1 s after mapped, zoppel ({n})", f"{median(z_cpu):.1f} ms ({spread(z_cpu)})", "", None,
            shown),
        Row(f"Processor time, start to 1 s after mapped, baseline ({n})", f"{median(b_cpu):.1f} ms ({spread(b_cpu)})", "", None,
            shown),
        Row(f"Peak resident memory 1 s after mapped, zoppel ({n})", f"{median(z_hwm):.1f} MiB", "", None, shown),
        Row(f"Peak resident memory 1 s after mapped, baseline ({n})", f"{median(b_hwm):.1f} MiB", "", None, shown),
        Row("Peak resident memory: zoppel / baseline", f"{hwm_ratio:.2f}×", f"≤ {MEMORY_RATIO}×",
            hwm_ratio <= MEMORY_RATIO, shown),
    ]
    if counted:
        (z, zphases), (b, bphases) = counted
        rows[8:8] = [Row(f"Instructions, start to {CALLGRIND_IDLE_MS / 1000:g} s after mapped, zoppel / baseline "
                         f"(callgrind, the median of {CALLGRIND_RUNS} runs each)",
                         f"{z / 1e6:.1f} M / {b / 1e6:.1f} M = {z / b:.2f}×", "", None, shown)]
        rows[9:9] = [Row(f"Instructions by phase, {phase}, zoppel / baseline", f"{zphases[phase] / 1e6:.1f} M / "
                         f"{bphases[phase] / 1e6:.1f} M = {zphases[phase] / max(bphases[phase], 1):.2f}×", "", None,
                         shown) for phase in PHASES]
    return rows


# ---------------------------------------------------------------------------------------------------------
# Scaling: a key, the start and the draw gate with long lists


def growth(figures):
    """The figures for SCALING_NAMES, each after the first with its growth over the one before."""
    parts = []
    for i, (n, ms) in enumerate(zip(SCALING_NAMES, figures)):
        step = f" (×{ms / figures[i - 1]:.1f})" if i else ""
        parts.append(f"{n // 1000}k: {ms:.2f} ms{step}")
    return ", ".join(parts)


def run_scaling(build, wm):
    with tempfile.TemporaryDirectory(prefix="zoppel-bench-") as tmp, Xvfb(wm) as x:
        tmp = Path(tmp)
        zdir, runtime = tmp / "zoppel", tmp / "runtime"
        zdir.mkdir()
        runtime.mkdir(mode=0o700)
        zexe = zdir / "zoppel"
        shutil.copy2(build / "zoppel", zexe)
        ini = zdir / "zoppel.ini"
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env.update(DISPLAY=x.display, XDG_RUNTIME_DIR=str(runtime))
        inside = json.loads(subprocess.run([str(build / "bench" / "bench_scaling"), *map(str, SCALING_NAMES)],
                                           env=env, check=True, capture_output=True, text=True).stdout)
        starts = []
        for n in SCALING_NAMES:
            times = []
            # One unrecorded start first, so that the file is in the page cache.
            for i in range(SCALING_STARTS + 1):
                ini.write_bytes(settings_with_names(n))
                result = watch(build, env, zexe, ZOPPEL_CAPTION)
                if i:
                    times.append(result["map_ms"])
            starts.append(median(times))
    by_names = {r["names"]: r for r in inside}
    keys = [by_names[n]["key_ms"] for n in SCALING_NAMES]
    gates = [by_names[n]["gate_ms"] for n in SCALING_NAMES]
    first_gates = [by_names[n]["first_gate_ms"] for n in SCALING_NAMES]
    where = "Xvfb" + (" with openbox" if wm else "")
    inside_cmd = "build/bench/bench_scaling " + " ".join(map(str, SCALING_NAMES))
    shown = "python3 bench/run.py --only scaling" + (" --wm" if wm else "")
    return [
        Row(f"One key in the names field, typed or taken back at the end, to its repaint (median of 40, {where})",
            growth(keys), f"≤ {SCALING_KEY_MS:g} ms at 50k", keys[-1] <= SCALING_KEY_MS, inside_cmd),
        Row(f"Start to main window mapped with the names in the file (median of {SCALING_STARTS}, {where})",
            growth(starts), f"≤ {SCALING_START_MS:g} ms at 50k", starts[-1] <= SCALING_START_MS, shown),
        Row(f"Enter on the draw button to the draw window exposed, the first of a new window set ({where})",
            growth(first_gates), f"≤ {SCALING_GATE_MS:g} ms at 50k", first_gates[-1] <= SCALING_GATE_MS, inside_cmd),
        Row(f"Enter on the draw button to the draw window exposed (median of 5, {where})", growth(gates),
            f"≤ {SCALING_GATE_MS:g} ms at 50k", gates[-1] <= SCALING_GATE_MS, inside_cmd),
    ]


# ---------------------------------------------------------------------------------------------------------
# The draw: its processor time, and how closely its ticks keep to the planned intervals


def percentile(values, q):
    """Linear interpolation between the closest ranks, as the draw timing program computes it."""
    ordered = sorted(values)
    at = q * (len(ordered) - 1)
    below = int(at)
    above = min(below + 1, len(ordered) - 1)
    return ordered[below] + (at - below) * (ordered[above] - ordered[below])


def histogram(errors, median_abs, p95_abs, draws, png):
    """A histogram of measured minus planned, in bins of 0.1 ms, drawn by gnuplot."""
    if not shutil.which("gnuplot"):
        print("gnuplot not found (Debian package gnuplot-nox): no histogram drawn", file=sys.stderr)
        return False
    with tempfile.TemporaryDirectory(prefix="zoppel-plot-") as tmp:
        data = Path(tmp) / "errors.dat"
        data.write_text("".join(f"{e:.4f}\n" for e in errors))
        low = min(-3.5, min(errors) - 0.2)
        high = max(3.5, max(errors) + 0.2)
        script = f"""
set terminal pngcairo size 900,500 font "Liberation Sans,11"
set output "{png}"
set title "Draw ticks: measured minus planned interval, {len(errors)} intervals over {draws} draws\\nmedian |error| {median_abs:.2f} ms (goal ≤ {TICK_MEDIAN_MS:g} ms), 95th percentile {p95_abs:.2f} ms (goal ≤ {TICK_P95_MS:g} ms)"
set xlabel "measured − planned (ms), bins of 0.1 ms"
set ylabel "ticks"
set xrange [{low:.1f}:{high:.1f}]
set yrange [0:*]
set grid ytics
set style fill solid 0.6 border -1
set boxwidth 0.1
bin(x) = 0.1 * floor(x / 0.1) + 0.05
set arrow from {TICK_MEDIAN_MS:g}, graph 0 to {TICK_MEDIAN_MS:g}, graph 1 nohead dt 2 lc rgb "#2a7a2a"
set arrow from -{TICK_MEDIAN_MS:g}, graph 0 to -{TICK_MEDIAN_MS:g}, graph 1 nohead dt 2 lc rgb "#2a7a2a"
set arrow from {TICK_P95_MS:g}, graph 0 to {TICK_P95_MS:g}, graph 1 nohead dt 3 lc rgb "#b03030"
set arrow from -{TICK_P95_MS:g}, graph 0 to -{TICK_P95_MS:g}, graph 1 nohead dt 3 lc rgb "#b03030"
plot "{data}" using (bin($1)):(1.0) smooth frequency with boxes lc rgb "#3060a0" title "ticks", \\
     NaN dt 2 lc rgb "#2a7a2a" title "±{TICK_MEDIAN_MS:g} ms (median goal)", \\
     NaN dt 3 lc rgb "#b03030" title "±{TICK_P95_MS:g} ms (95th percentile goal)"
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return True


def run_draw(build, draws, wm):
    with tempfile.TemporaryDirectory(prefix="zoppel-bench-") as tmp, Xvfb(wm) as x:
        runtime = Path(tmp) / "runtime"
        runtime.mkdir(mode=0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env.update(DISPLAY=x.display, XDG_RUNTIME_DIR=str(runtime))
        cpu_out = subprocess.run([str(build / "bench" / "bench_drawcpu"), "5"], env=env, check=True,
                                 capture_output=True, text=True).stdout
        timing = json.loads(subprocess.run([str(build / "bench" / "bench_drawtiming"), str(draws)], env=env,
                                           check=True, capture_output=True, text=True).stdout)
    match = re.search(r"all (\d+) draws: processor ([\d.]+) s, wall ([\d.]+) s", cpu_out)
    if not match:
        raise RuntimeError(f"bench_drawcpu printed no total:\n{cpu_out}")
    cpu_draws, cpu_s, wall_s = int(match[1]), float(match[2]), float(match[3])
    share = 100 * cpu_s / wall_s

    samples = timing["samples"]
    (build / "bench" / "draw-timing-samples.json").write_text(json.dumps(timing, indent=1))
    errors = [s["measured_ns"] / 1e6 - s["planned_ms"] for s in samples]
    absolute = [abs(e) for e in errors]
    med, p95 = percentile(absolute, 0.5), percentile(absolute, 0.95)
    histogram(errors, med, p95, draws, HERE / "draw-timing.png")

    where = "Xvfb" + (" with openbox" if wm else "")
    cpu_cmd = "python3 bench/run.py --only draw" + (" --wm" if wm else "")
    timing_cmd = cpu_cmd + (f" --draws {draws}" if draws != 30 else "")
    n = f"{len(samples)} intervals over {draws} draws"
    return [
        Row(f"Draw: processor time against wall time, gate to result window ({cpu_draws} draws, {where})",
            f"{share:.1f} % of one core ({cpu_s:.3f} s in {wall_s:.1f} s)", f"≤ {DRAW_CPU_SHARE:g} %",
            share <= DRAW_CPU_SHARE, cpu_cmd),
        Row(f"Draw ticks: \\|measured − planned\\| interval, median ({n}, {where})", f"{med:.2f} ms",
            f"≤ {TICK_MEDIAN_MS:g} ms", med <= TICK_MEDIAN_MS, timing_cmd),
        Row(f"Draw ticks: \\|measured − planned\\| interval, 95th percentile ({n}, {where})", f"{p95:.2f} ms",
            f"≤ {TICK_P95_MS:g} ms", p95 <= TICK_P95_MS, timing_cmd),
        Row(f"Draw ticks: measured − planned, mean and range; largest \\|error\\| ({n})",
            f"{statistics.mean(errors):+.2f} ms ({min(errors):+.2f} to {max(errors):+.2f}); {max(absolute):.2f} ms",
            "", None, timing_cmd),
    ]


# ---------------------------------------------------------------------------------------------------------
# The table


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} processors (nproc {len(os.sched_getaffinity(0))}), {cpu}, Linux {platform.release()}"


def table(rows, wm):
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    out = [BEGIN, "",
           f"Measured {stamp} on {machine()}; start-up and the draw under Xvfb "
           f"{'with openbox' if wm else 'without a window manager'}.",
           "", "| Measure | Figure | Goal | Result | Command |", "|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r.measure} | {r.figure} | {r.goal} | {verdict(r.passed) if r.goal else ''} | `{r.command}` |")
    out += ["", END]
    return "\n".join(out)


def write_readme(text):
    old = README.read_text() if README.exists() else f"{BEGIN}\n{END}\n"
    if BEGIN not in old or END not in old:
        old = old.rstrip("\n") + f"\n\n{BEGIN}\n{END}\n"
    new = re.sub(re.escape(BEGIN) + ".*?" + re.escape(END), lambda _: text, old, flags=re.S)
    README.write_text(new)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="the build folder (default: build)")
    ap.add_argument("--runs", type=int, default=40, help="recorded start-ups of each program (default: 40)")
    ap.add_argument("--draws", type=int, default=30, help="draws timed tick by tick (default: 30)")
    ap.add_argument("--only", default=",".join(PARTS), help="comma-separated: " + ", ".join(PARTS))
    ap.add_argument("--wm", action="store_true", help="run openbox on the Xvfb display")
    ap.add_argument("--no-write", action="store_true", help="print the table, leave README.md alone (always so "
                    "with --only)")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    only = set(args.only.split(","))
    if not only <= set(PARTS):
        ap.error(f"--only takes {', '.join(PARTS)}")

    rows = []
    if "names" in only:
        rows += run_names(build)
    if "startup" in only:
        rows += run_startup(build, args.runs, args.wm)
    if "scaling" in only:
        rows += run_scaling(build, args.wm)
    if "draw" in only:
        rows += run_draw(build, args.draws, args.wm)
    text = table(rows, args.wm)
    print(text)
    # A part of the benchmarks alone would drop the other figures from the table.
    if not args.no_write and only >= set(PARTS):
        write_readme(text)
    for r in rows:
        if r.passed is False:
            print(f"goal missed: {r.measure}: {r.figure}, goal {r.goal}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
