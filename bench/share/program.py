"""The real program on the sshfs share, driven as a colleague would: how many SFTP requests each step sends
to the server, and how long each step takes over a link with a round trip of some milliseconds.

The program runs on a simulated computer of the share rig (tests/share/rig.py) from a local program folder
whose zoppel.ini is a symbolic link to the share's file, on an X server of its own (Xvfb, openbox), driven by
xdotool. sshfs runs in the foreground with its debug output on, which logs one line per request it sends
("[00042] LSTAT"); the replies are the indented lines.
"""

import os
import re
import shutil
import subprocess
import time

MAIN = "^Dorvik's Zoriduvuvu Programma$"
DRAW = "^Bepaling van het slachtoffer$"
RESULT = "^Form5$"
NAMES = ["Anna", "Bram", "Carla", "Dirk de Vries"]
TYPED = "Erik"


def seed(skip):
    """A team's file as it is between two draws: the names, an old draw, the help window off at start-up, and
    the skip rule at SKIP (a draw with the rule on reads and writes the history too)."""
    return ("[Info]\r\nRun=01-01-1980 00:00:00\r\nHelp=0\r\n[Instellingen]\r\n"
            f"Beurten overslaan={skip}\r\nWachttijd=15\r\n[SlachtOffers]\r\n3=\r\n2=\r\n1=Anna\r\n[Deelnemers]\r\n"
            + "".join(f"{n}={n}\r\n" for n in NAMES)).encode()


IDLE_SECONDS = 10
REQUEST = re.compile(r"^\[\d+\] ", re.M)


class Failed(Exception):
    pass


class Desktop:
    """Xvfb on a free display (it picks it itself) and openbox."""

    def __init__(self, logs):
        self.logs = logs
        self.procs = []

    def __enter__(self):
        read, write = os.pipe()
        log = open(self.logs / "xvfb.log", "w")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp"], pass_fds=(write,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise Failed("Xvfb did not start: " + (self.logs / "xvfb.log").read_text())
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
            self.env.pop(name, None)
        log = open(self.logs / "openbox.log", "w")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log, stderr=log,
                                           stdin=subprocess.DEVNULL))
        end = time.monotonic() + 10
        while time.monotonic() < end:
            p = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                               text=True, timeout=10)
            if "window id" in p.stdout:
                return self
            time.sleep(0.1)
        raise Failed("openbox did not start")

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=20).stdout

    def window(self, pattern):
        out = self.xdotool("search", "--all", "--onlyvisible", "--name", pattern).split()
        return out[0] if out else None

    def wait_window(self, pattern, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            w = self.window(pattern)
            if w:
                return w, time.monotonic()
            time.sleep(0.01)
        raise Failed(f"no window '{pattern}' within {seconds} s")

    def wait_gone(self, pattern, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not self.window(pattern):
                return time.monotonic()
            time.sleep(0.01)
        raise Failed(f"window '{pattern}' still there after {seconds} s")

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window)
        end = time.monotonic() + 5
        while time.monotonic() < end:
            if self.xdotool("getactivewindow").strip() == window:
                return
            time.sleep(0.05)
        raise Failed(f"window {window} did not become active")

    def keys(self, *keys):
        self.xdotool("key", "--delay", "60", *keys)


class Requests:
    """The requests that sshfs logged so far."""

    def __init__(self, log):
        self.log = log

    def now(self):
        return len(REQUEST.findall(self.log.read_text(errors="replace")))


def drive(desktop, computer, program, requests, logs):
    """One colleague's session: start, 10 s idle, a draw, 10 s idle, typing a name, closing. Returns
    {phase: (requests, seconds)}."""
    phases = {}
    out = open(logs / "zoppel.log", "a")
    mark = requests.now()
    started = time.monotonic()
    proc = subprocess.Popen(computer.command([str(program)]), cwd=program.parent, env=desktop.env, stdout=out,
                            stderr=out, stdin=subprocess.DEVNULL)
    try:
        def phase(name, since):
            nonlocal mark
            n = requests.now()
            phases[name] = (n - mark, time.monotonic() - since)
            mark = n

        main, mapped = desktop.wait_window(MAIN, 60)
        phases["start"] = (requests.now() - mark, mapped - started)
        mark = requests.now()
        # What the program still does once its window is up (help text, late reads) is not idle time.
        time.sleep(2)
        phase("settle", mapped)
        t = time.monotonic()
        time.sleep(IDLE_SECONDS)
        phase("idle", t)

        desktop.activate(main)
        mark = requests.now()
        t = time.monotonic()
        desktop.xdotool("key", "Return")
        draw, draw_at = desktop.wait_window(DRAW, 30)
        result, result_at = desktop.wait_window(RESULT, 60)
        # Its button is usable after ten ticks of 500 ms; an Enter before that does nothing. Each Enter waits
        # for the window to go before the next, so no Enter reaches the main window.
        time.sleep(max(0.0, result_at + 4.9 - time.monotonic()))
        pressed = None
        for _ in range(20):
            desktop.xdotool("key", "Return")
            pressed = time.monotonic()
            try:
                desktop.wait_gone(RESULT, 0.5)
                break
            except Failed:
                continue
        else:
            raise Failed("the result window's button never took an Enter")
        main, back = desktop.wait_window(MAIN, 30)
        phases["draw"] = (requests.now() - mark, back - t)
        phases["draw: Enter to draw window"] = (None, draw_at - t)
        phases["draw: button to main window"] = (None, back - pressed)
        mark = requests.now()
        time.sleep(1)
        phase("after the draw", back)
        t = time.monotonic()
        time.sleep(IDLE_SECONDS)
        phase("idle after the draw", t)

        desktop.activate(main)
        t = time.monotonic()
        desktop.keys("Tab", "ctrl+End", "Return")
        desktop.xdotool("type", "--delay", "40", TYPED)
        time.sleep(0.3)
        phase("typing a name", t)
        t = time.monotonic()
        desktop.keys("alt+F4")
        try:
            proc.wait(60)
        except subprocess.TimeoutExpired:
            raise Failed("the program did not end within 60 s of Alt+F4") from None
        phase("close", t)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)
    return phases


def check_saved(served):
    text = (served / "zoppel.ini").read_bytes().decode("utf-8", "replace")
    if f"{TYPED}={TYPED}" not in text:
        raise Failed(f"the close did not save the typed name; the file holds {text!r}")
    if "Run=01-01-1980" in text:
        raise Failed("the draw did not renew Info/Run")


def round_trip(link, port, tries=10):
    """The link's round trip as a TCP connect from the client's side measures it (SYN, SYN-ACK)."""
    code = ("import socket,time,statistics,sys\n"
            "t=[]\n"
            f"for _ in range({tries}):\n"
            "    s=socket.socket(); a=time.perf_counter()\n"
            f"    s.connect(('{link.server}',{port})); t.append(time.perf_counter()-a); s.close()\n"
            "    time.sleep(0.05)\n"
            "print(statistics.median(t)*1000)\n")
    out = subprocess.run(link.namespace.wrap(["python3", "-c", code]), capture_output=True, text=True,
                         timeout=60, check=True).stdout
    return float(out)


def run(r, rig, program_built, link, options, skip=0):
    """Both runs: on loopback, then through LINK. Returns (loopback phases, delayed phases, round trip ms)."""
    computer_folders = {}
    results = {}
    logs = r.root / "bench-logs"
    logs.mkdir(exist_ok=True)
    with Desktop(logs) as desktop:
        for mode, via in (("loopback", None), ("delayed", link)):
            (r.served / "zoppel.ini").write_bytes(seed(skip))
            shutil.chown(r.served / "zoppel.ini", rig.USER, rig.USER)
            os.chmod(r.served / "zoppel.ini", 0o664)
            folder = r.sshfs_mount(f"bench-{mode}", f"{options},sshfs_debug", link=via)
            computer_folders[mode] = folder
            computer = r.computers([folder])[0]
            local = r.root / f"program-{mode}"
            local.mkdir()
            program = local / "zoppel"
            shutil.copy(program_built, program)
            (local / "zoppel.ini").symlink_to(folder / "zoppel.ini")
            results[mode] = drive(desktop, computer, program, Requests(r.root / f"sshfs-bench-{mode}.log"), logs)
            check_saved(r.served)
            r.unmount(folder)
    return results["loopback"], results["delayed"], round_trip(link, r.port)


GOALS = {"start": 20, "draw": 110, "close": 50, "idle": 0}
ORDER = ["start", "settle", "idle", "draw", "draw: Enter to draw window", "draw: button to main window",
         "after the draw", "idle after the draw", "typing a name", "close"]


def table(loopback, delayed, rtt_ms, delay_ms):
    lines = [f"| Phase | Requests (loopback) | Goal | Requests ({delay_ms * 2} ms link) | Time, loopback | "
             f"Time, {delay_ms * 2} ms link (measured round trip {rtt_ms:.1f} ms) |",
             "|---|---|---|---|---|---|"]
    for name in ORDER:
        a, ta = loopback[name]
        b, tb = delayed[name]
        goal = GOALS.get(name)
        goal_text = "-" if goal is None else (f"{goal}" if goal == 0 else f"<= {goal}")
        met = "" if goal is None or a is None else (" (met)" if a <= goal else " (missed)")
        lines.append(f"| {name} | {'-' if a is None else a}{met} | {goal_text} | {'-' if b is None else b} | "
                     f"{ta:.2f} s | {tb:.2f} s |")
    return "\n".join(lines)

