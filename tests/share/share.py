#!/usr/bin/env python3
"""Several computers on one network share, each running the settings code: nothing lost, one draw per round.

    share.py --share sshfs|smb|nfs|nfs3|cifs --worker build/tests/iniworker [--case NAME ...] [--seconds 10]
             [--rounds 10] [--unit build/tests/tst_sharedfile ...] [--program build/zoppel] [--lanes 12]
             [--drop-cuts 4]

On sshfs and SMB also the server going away: a copy started with the share unmounted (share_away, which runs
the real program offscreen when --program is given); on sshfs a partition of the lock's holder, hard links,
and a save cut at each of its SFTP requests by a killed sftp-server, or at a few by a dropped link (cut_*,
through sftpcut.py, --lanes cuts at once).

nfs, nfs3 and cifs are the kernel's own clients, in a small VM (vm.py) that this program starts and runs itself in.

Runs as root (it starts daemons, mounts and namespaces). Exits 77 where the kernel has no /dev/fuse (sshfs,
smb) or this computer has no qemu or no kernel package (nfs, nfs3, cifs), 1 when a case fails; prints one summary
line per case and a table of all of them at the end.
"""

import argparse
import copy
import os
import pathlib
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import rig  # noqa: E402
import vm  # noqa: E402

SKIP = 77
INITIAL = b"[Info]\r\nRun=01-01-1980 00:00:00\r\n[Instellingen]\r\nWachttijd=15\r\n"
EXPECTED_FILES = {"zoppel.ini"}
# A lock file is stale once its heartbeat has not changed for this long on the waiter's clock, and a writer
# waits this long for the lock before it gives up.
STALE_SECONDS = 12
WAIT_SECONDS = 15
# A stopped holder stays stopped for less than the stale time: it keeps its lock.
STOP_SECONDS = 8
# A frozen holder stays stopped for longer than the stale time, but less than a writer waits.
FROZEN_SECONDS = 14
HERE = pathlib.Path(__file__).resolve().parent
SFTPCUT = HERE / "sftpcut.py"
# A team's file with every section the program keeps; a save of the names must keep all the others.
OLD_NAMES = ["Anna", "Bram", "Carla", "Dirk de Vries", "Eva", "Frits"]
NEW_NAMES = ["Anna", "Bram", "Carla", "Dirk de Vries", "Eva", "Frits", "Gert", "Hanna Zo\u00ebpel"]
SECTIONS = ["Info", "Instellingen", "Deelnemers", "SlachtOffers", "Na"]


def team_file(names, extra=()):
    sections = [("Info", [("Run", "01-01-1980 00:00:00"), ("Help", "0")]),
                ("Instellingen", [("Wachttijd", "20"), ("Beurten overslaan", "1")]),
                ("Deelnemers", [(n, n) for n in names]),
                ("SlachtOffers", [("1", "Bram")]), *extra]
    text = "".join(f"[{name}]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys) for name, keys in sections)
    return text.encode("utf-8")


# The SFTP packet type of a write (SSH_FXP_WRITE).
SFTP_WRITE = 6


class MissingCommand(Exception):
    pass


class Hung(Exception):
    pass


def parse_ini(data):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("cp1252")
    sections = {}
    current = None
    for line in text.split("\n"):
        line = line.rstrip("\r")
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


class Worker:
    """One iniworker on one computer, its output read as it comes."""

    def __init__(self, setup, computer, *args):
        self.computer = computer
        self.exe = setup.worker
        self.args = args
        self.lines = []
        self.arrived = threading.Condition()
        self.proc = subprocess.Popen(computer.command([setup.worker, *args]), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
        setup.started.append(self)
        self.stderr = ""
        self.started_at = time.monotonic()
        self.ended_at = None
        threading.Thread(target=self._read, daemon=True).start()
        self.errors_read = threading.Thread(target=self._read_errors, daemon=True)
        self.errors_read.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.arrived:
                self.lines.append(line.rstrip("\n"))
                self.arrived.notify_all()
        with self.arrived:
            self.ended_at = time.monotonic()
            self.arrived.notify_all()

    def _read_errors(self):
        self.stderr = self.proc.stderr.read()

    def wait_line(self, text, seconds):
        end = time.monotonic() + seconds
        with self.arrived:
            while text not in self.lines and self.ended_at is None:
                if not self.arrived.wait(max(0.0, end - time.monotonic())):
                    break
            return text in self.lines

    def finish(self, seconds=60):
        try:
            self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.kill_all()
            self.proc.wait(10)
            raise Hung(f"{self.computer.name}: '{' '.join(self.args)}' had not ended after {seconds} s "
                       f"({len(self.lines)} lines out; killed)") from None
        with self.arrived:
            while self.ended_at is None:
                self.arrived.wait(1)
        self.errors_read.join(10)
        if self.proc.returncode == 1 and self.stderr.startswith("usage:"):
            raise MissingCommand(f"the worker has no command '{' '.join(self.args[:1])}' in this form "
                                 f"({len(self.args)} arguments)")
        return self.proc.returncode

    def done(self):
        return self.proc.poll() is not None

    def pids(self):
        """The worker's processes below unshare and the computer's first shell, the worker itself first."""
        worker = os.path.basename(self.exe)
        found = []
        todo = [self.proc.pid]
        while todo:
            pid = todo.pop(0)
            try:
                if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == worker:
                    found.append(pid)
                for task in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{task}/children") as f:
                        todo += [int(c) for c in f.read().split()]
            except (FileNotFoundError, ProcessLookupError):
                continue
        if not found:
            raise RuntimeError(f"{self.computer.name}: no worker process")
        return found

    def signal(self, sig, whole=False):
        """SIG to the worker, or with WHOLE to it and every process it started, as a terminal's Ctrl+Z does."""
        for pid in self.pids() if whole else self.pids()[:1]:
            os.kill(pid, sig)

    def kill_all(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Setup:
    """Where each computer finds the settings file: on sshfs the share itself (the program runs from there),
    on SMB a local program folder whose zoppel.ini links to the share's file (smbnetfs runs no program)."""

    def __init__(self, share, worker, computers, served, locals_=(), reset_via=None):
        self.share = share
        # A client that holds a lease trusts its cache, so the server's own writes would not reach it.
        self.reset_via = reset_via
        self.worker = worker
        self.computers = computers
        self.served = served
        self.local_folders = list(locals_)
        self.started = []

    def path(self, computer):
        if self.local_folders:
            return str(self.local_folders[self.computers.index(computer)] / "zoppel.ini")
        return str(computer.folder / "zoppel.ini")

    def run(self, computer, *args, seconds=25):
        w = Worker(self, computer, *args)
        code = w.finish(seconds)
        return code, w.lines, w.stderr

    def reset(self):
        """A fresh file as the server has it, nothing else beside it."""
        folder = self.reset_via or self.served
        for entry in folder.iterdir():
            if entry.is_dir() and not entry.is_symlink():
                shutil.rmtree(entry)
            else:
                entry.unlink()
        target = folder / "zoppel.ini"
        target.write_bytes(INITIAL)
        if folder == self.served:
            shutil.chown(target, rig.USER, rig.USER)
            os.chmod(target, 0o664)

    def content(self):
        return parse_ini((self.served / "zoppel.ini").read_bytes())

    def litter(self):
        """Whatever is left beside the file and beside the links to it once every worker has ended."""
        found = []
        for _ in range(20):
            found = sorted(e for e in self.served.iterdir() if e.name not in EXPECTED_FILES)
            for folder in self.local_folders:
                found += sorted(e for e in folder.iterdir() if e.name not in EXPECTED_FILES)
            if not found:
                break
            time.sleep(0.1)
        return [self._describe(e) for e in found]

    def _describe(self, entry):
        """A left-over's name, and what it holds, which tells who left it."""
        name = entry.name if entry.parent == self.served else f"{entry.parent.name}/{entry.name}"
        try:
            with open(entry, "rb") as f:
                head = f.read(40)
            return f"{name} ({entry.stat().st_size} bytes: {head!r})"
        except OSError:
            return name


def writers(setup, seconds, pause):
    """Every computer writes its counter and a fresh key per step; each acknowledged step must be in the file."""
    pause_args = [str(pause)] if pause else []
    ws = [Worker(setup, c, "count", setup.path(c), str(n), str(seconds * 1000), *pause_args)
          for n, c in enumerate(setup.computers, 1)]
    codes = [w.finish(seconds + 20) for w in ws]
    tellers = setup.content().get("Tellers", {})
    acknowledged = lost = refused = 0
    errors = []
    for n, (w, code) in enumerate(zip(ws, codes), 1):
        steps = [int(s) for s in w.lines if s.strip()]
        acknowledged += len(steps)
        last = steps[-1] if steps else 0
        lost += sum(1 for s in steps if tellers.get(f"p{n}-{s}") != str(s))
        if last and int(tellers.get(f"p{n}", "0")) < last:
            lost += 1
        if code == 2:
            refused += 1
            errors.append(f"{w.computer.name} refused after {len(steps)} steps and "
                          f"{w.ended_at - w.started_at:.1f} s: {w.stderr.strip()[:200]}")
        elif code != 0:
            errors.append(f"{w.computer.name} ended with {code}: {w.stderr.strip()[:200]}")
    counts = {"writers": len(ws), "acknowledged": acknowledged, "lost": lost, "refused": refused}
    ok = lost == 0 and all(c in (0, 2) for c in codes) and acknowledged > 0
    if pause:
        ok = ok and refused == 0
    return ok, counts, errors


def stopped_holder(setup, whole=False):
    """A holder stopped for less than the stale time keeps its lock; nothing is lost once it goes on. WHOLE
    stops every process it started too (Ctrl+Z): the heartbeat stops, yet the lock is not taken before the
    stale time."""
    holder, *others = setup.computers
    h = Worker(setup, holder, "hold", setup.path(holder), "500")
    notes = []
    try:
        if not h.wait_line("held", 30):
            h.finish(30)
            return False, {"taken": "-"}, [f"the holder never held the lock: {h.stderr.strip()[:200]}"]
        h.signal(signal.SIGSTOP, whole)
        started = time.monotonic()
        ws = [Worker(setup, c, "write", setup.path(c), "Stop", c.name, "1") for c in others]
        taken = 0
        waiting = {id(w) for w in ws}
        while time.monotonic() - started < STOP_SECONDS:
            for w in ws:
                if id(w) in waiting and w.done():
                    waiting.discard(id(w))
                    if w.proc.returncode == 0:
                        taken += 1
                        notes.append(f"{w.computer.name} wrote after {time.monotonic() - started:.1f} s while "
                                     "the holder was stopped")
                    else:
                        notes.append(f"{w.computer.name} gave up after {time.monotonic() - started:.1f} s "
                                     f"(exit {w.proc.returncode})")
            time.sleep(0.05)
    finally:
        try:
            h.signal(signal.SIGCONT, whole)
        except RuntimeError:
            pass
    holder_code = h.finish(30)
    codes = [w.finish(30) for w in ws]
    content = setup.content()
    lost = 0
    if holder_code == 0 and "done" in h.lines and not content.get("Hold"):
        lost += 1
        notes.append("the holder's acknowledged write after SIGCONT is not in the file")
    elif holder_code != 0 and not whole:
        lost += 1
        notes.append(f"the holder's write after SIGCONT: exit {holder_code}, {h.stderr.strip()[:200]}")
    elif holder_code != 0:
        notes.append(f"the holder was refused after SIGCONT: {h.stderr.strip()[:200]}")
    for w, code in zip(ws, codes):
        if code == 0 and content.get("Stop", {}).get(w.computer.name) != "1":
            lost += 1
            notes.append(f"{w.computer.name}'s acknowledged write is not in the file")
    counts = {"stopped_s": STOP_SECONDS, "writers": len(ws), "taken": taken, "lost": lost}
    return taken == 0 and lost == 0, counts, notes


def frozen_holder(setup):
    """A holder stopped, heartbeat and all, for longer than the stale time (a frozen session): the others take
    its lock over, not before the stale time on their own clocks, and no acknowledged write is lost, the
    holder's own after SIGCONT included (it finds the lock no longer its own and starts again, or is refused)."""
    holder, *others = setup.computers
    h = Worker(setup, holder, "hold", setup.path(holder), "500")
    notes = []
    if not h.wait_line("held", 30):
        h.finish(30)
        return False, {"taken": "-"}, [f"the holder never held the lock: {h.stderr.strip()[:200]}"]
    early = 0
    try:
        h.signal(signal.SIGSTOP, True)
        started = time.monotonic()
        ws = [Worker(setup, c, "write", setup.path(c), "Frozen", c.name, "1") for c in others]
        took = {}
        while time.monotonic() - started < FROZEN_SECONDS:
            for w in ws:
                if id(w) not in took and w.done():
                    took[id(w)] = w.ended_at - w.started_at if w.ended_at else time.monotonic() - w.started_at
            time.sleep(0.05)
    finally:
        try:
            h.signal(signal.SIGCONT, True)
        except RuntimeError:
            pass
    holder_code = h.finish(30)
    codes = [w.finish(30) for w in ws]
    content = setup.content()
    taken = lost = 0
    for w, code in zip(ws, codes):
        seconds = w.ended_at - w.started_at
        if code == 0:
            if content.get("Frozen", {}).get(w.computer.name) != "1":
                lost += 1
                notes.append(f"{w.computer.name}'s acknowledged write is not in the file")
            if seconds < STALE_SECONDS - 0.1:
                early += 1
                notes.append(f"{w.computer.name} took the lock after {seconds:.1f} s, before the stale time")
            elif id(w) in took:
                taken += 1
        notes.append(f"{w.computer.name}: exit {code} after {seconds:.1f} s {w.stderr.strip()[:150]}")
    if holder_code == 0 and "done" in h.lines and not content.get("Hold"):
        lost += 1
        notes.append("the holder's acknowledged write after SIGCONT is not in the file")
    notes.append(f"the holder after SIGCONT: exit {holder_code} {h.stderr.strip()[:150]}")
    counts = {"frozen_s": FROZEN_SECONDS, "writers": len(ws), "taken": taken, "early": early, "lost": lost}
    # On sshfs the lock file is the only lock, and its stale heartbeat must let the others in; elsewhere a lock
    # that the server keeps for the frozen copy's live connection may hold them off until they give up.
    must_take = setup.share == "sshfs"
    return (taken == len(ws) or not must_take) and early == 0 and lost == 0, counts, notes


def killed_holder(setup, rounds=2):
    """A holder killed while it holds the lock. Another computer takes it over once its heartbeat has not
    changed for the stale time (not before), within its waiting time; a copy of the holder's own computer at
    once, since it can see the holder's process is gone. On the kernel's own clients, where there is no lock
    file, the server lets the byte-range lock go with the holder, and any computer takes it at once."""
    recovered = early = late = 0
    times = []
    notes = []
    n = len(setup.computers)
    plan = [(setup.computers[r % n], setup.computers[(r + 1) % n]) for r in range(rounds)]
    for r, (holder, other) in enumerate(plan):
        h = Worker(setup, holder, "hold", setup.path(holder), "60000")
        if not h.wait_line("held", 30):
            h.finish(90)
            notes.append(f"round {r + 1}: the holder never held the lock: {h.stderr.strip()[:200]}")
            continue
        h.signal(signal.SIGKILL)
        h.finish(10)
        started = time.monotonic()
        code, _, err = setup.run(other, "write", setup.path(other), "Kill", f"r{r + 1}", "1", seconds=40)
        took = time.monotonic() - started
        if code == 0 and setup.content().get("Kill", {}).get(f"r{r + 1}") == "1":
            recovered += 1
            times.append(took)
            # The kernel's clients keep no lock file: the server frees a killed holder's byte-range lock.
            if took < STALE_SECONDS - 0.1 and setup.share not in rig.KERNEL_SHARES:
                early += 1
                notes.append(f"round {r + 1}: another computer took the lock after {took:.1f} s, before the "
                             "stale time")
        else:
            notes.append(f"round {r + 1}: {other.name} did not recover in {took:.1f} s: exit {code}, "
                         f"{err.strip()[:200]}")
    # The holder's own computer: holder and writer in one process space (the rig gives each command its own,
    # as if each were a container of its own, where process numbers can't be compared).
    r = len(plan)
    plan.append(None)
    c = setup.computers[0]
    held = setup.served.parent / "held-note"
    script = ('W=$0 P=$1 N=$2; "$W" hold "$P" 60000 >"$N" & h=$!; i=0; '
              'until grep -q held "$N" || [ $i -ge 600 ]; do sleep 0.05; i=$((i+1)); done; '
              'kill -9 $h; wait $h; a=$(date +%s.%N); "$W" write "$P" Kill r' + str(r + 1) + ' 1; e=$?; '
              'b=$(date +%s.%N); echo "$a $b"; exit $e')
    code, lines, err = run_on(setup, c, ["sh", "-c", script, setup.worker, setup.path(c), str(held)], 60)
    held.unlink(missing_ok=True)
    if code == 0 and lines and setup.content().get("Kill", {}).get(f"r{r + 1}") == "1":
        a, b = (float(x) for x in lines[-1].split())
        recovered += 1
        times.append(b - a)
        # Half the stale time: well apart from a takeover that waited for the heartbeat.
        if b - a >= STALE_SECONDS / 2:
            late += 1
            notes.append(f"round {r + 1}: the same computer waited {b - a:.1f} s for a lock whose process is gone")
    else:
        notes.append(f"round {r + 1}: the same computer did not recover: exit {code}, {lines} {err.strip()[:200]}")
    counts = {"kills": len(plan), "recovered": recovered, "early": early, "late": late,
              "slowest_s": f"{max(times):.1f}" if times else "-"}
    return recovered == len(plan) and early == late == 0, counts, notes


def run_on(setup, computer, args, seconds):
    """ARGS as one process of COMPUTER (a shell that runs several workers in one process space)."""
    proc = subprocess.Popen(computer.command(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise Hung(f"{computer.name}: '{args[:3]}' had not ended after {seconds} s (killed)") from None
    return proc.returncode, out.splitlines(), err


def parse_dump(lines):
    sections = {}
    current = None
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return {k: v for k, v in sections.items() if v}


def which_content(found, old, new):
    return "old" if found == old else "new" if found == new else None


class Control:
    """The line protocol of sftpcut.py's control socket."""

    def __init__(self, path):
        wait = time.monotonic() + 10
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(str(path))
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > wait:
                    raise
                time.sleep(0.05)
        self.buffer = b""

    def line(self, seconds):
        """The next line, or None after SECONDS."""
        end = time.monotonic() + seconds
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return None
            data = self.sock.recv(4096)
            if not data:
                return None
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def ask(self, command, answer_starts):
        self.sock.sendall(command.encode() + b"\n")
        while True:
            line = self.line(10)
            if line is None or line.startswith(answer_starts):
                return line

    def close(self):
        self.sock.close()


class CutLane:
    """One simulated computer whose sshfs mount goes through sftpcut.py and its own link (rig.Link), on a
    file of its own in a folder of the share, so that several lanes cut at once. The next copy, which checks
    the file after a cut, runs on the same computer (the colleague starts the program again) through the
    ordinary mount CHECK_FOLDER: it may take the cut-off copy's lock file over at once, where another
    computer would wait for the stale time."""

    def __init__(self, r, setup, link, check_folder):
        self.r = r
        self.setup = setup
        self.link = link
        self.check_folder = check_folder
        self.checker = None
        self.name = f"cut{link.n}"
        self.mount_point = r.root / self.name
        self.mounts = 0
        self.pidfile = r.notes / f"{self.name}.sftp-server"
        self.served = r.served / self.name
        self.computer = None

    def mount(self, keepalive):
        # A control socket of its own per mount: the last mount's proxy may still be on its way out.
        self.mounts += 1
        self.control = self.r.root / f"{self.name}.control{self.mounts}"
        server = f"echo $$ >{self.pidfile}; exec {rig.SFTP_SERVER}"
        options = f"{rig.CACHES},{keepalive},ssh_command=python3 {SFTPCUT} {self.control},sftp_server={server}"
        folder = self.r.sshfs_mount(self.name, options, link=self.link)
        if self.computer is None:
            self.computer = self.r.computers([folder])[0]
            self.checker = copy.copy(self.computer)
            self.checker.folder = self.check_folder
        return Control(self.control)

    def server_pid(self):
        """The process id of the SFTP server of the session just mounted."""
        return int(self.pidfile.read_text().split()[0])

    def reset(self, linked):
        if self.served.exists():
            shutil.rmtree(self.served)
        self.served.mkdir()
        shutil.chown(self.served, rig.USER, rig.USER)
        os.chmod(self.served, 0o775)
        target = self.served / "zoppel.ini"
        target.write_bytes(team_file(OLD_NAMES))
        shutil.chown(target, rig.USER, rig.USER)
        os.chmod(target, 0o664)
        if linked:
            os.link(target, self.served / "zoppel-team.ini")

    def path(self):
        return str(self.mount_point / self.name / "zoppel.ini")

    def requests_of_a_save(self, keepalive):
        """How many SFTP requests one save of the names sends, cut nowhere."""
        self.reset(False)
        control = self.mount(keepalive)
        try:
            before = int(control.ask("count", "count").split()[1])
            code, _, err = self.setup.run(self.computer, "savenames", self.path(), *NEW_NAMES)
            after = int(control.ask("count", "count").split()[1])
        finally:
            control.close()
            self.r.unmount(self.mount_point)
        if code != 0:
            raise RuntimeError(f"a save with nothing cut failed: exit {code}, {err.strip()[:200]}")
        return after - before

    def cut_once(self, n, kind, linked, keepalive):
        """Cuts the save at its Nth request; returns (outcome, note). Outcomes: old, new, none (the save
        needed fewer requests), or a fault: torn, lost, refused, split, litter, hung."""
        self.reset(linked)
        control = self.mount(keepalive)
        server = self.server_pid()
        cut = False
        try:
            if control.ask(f"arm {n}", "armed") != "armed":
                return "hung", f"cut {n}: the proxy did not arm"
            w = Worker(self.setup, self.computer, "savenames", self.path(), *NEW_NAMES)
            end = time.monotonic() + 30
            while time.monotonic() < end and not w.done():
                line = control.line(0.05)
                if line == "cut":
                    cut = True
                    break
            if cut and kind == "kill":
                os.kill(server, signal.SIGKILL)
            elif cut:
                self.link.cut()
                control.ask("release", "released")
                # The link comes back once the session has timed out (the keepalive's 3 s), or sooner if the
                # save gives up first: what the kernel still had queued for the server may land then.
                end = time.monotonic() + 8
                while time.monotonic() < end and not w.done():
                    time.sleep(0.05)
                self.link.heal()
            try:
                code = w.finish(40)
            finally:
                self.link.heal()
            if not cut:
                control.ask("disarm", "disarmed")
        finally:
            control.close()
            self.r.unmount(self.mount_point)
        # Nothing of the cut-off session can reach the file once its server process has ended.
        if not session_ended(server, 30):
            os.kill(server, signal.SIGKILL)
            return "hung", f"cut {n}: the server still had the cut-off session 30 s after the save ended"
        return self.check(n, code, cut, linked, w.stderr)

    def check(self, n, code, cut, linked, stderr):
        old = parse_dump(team_file(OLD_NAMES).decode().replace("\r", "").split("\n"))
        new = parse_dump(team_file(NEW_NAMES).decode().replace("\r", "").split("\n"))
        path = str(self.checker.folder / self.name / "zoppel.ini")
        rc, lines, err = self.setup.run(self.checker, "dump", path, *SECTIONS)
        if rc != 0:
            return "torn", f"cut {n}: the next copy's read failed: exit {rc}, {err.strip()[:200]}"
        seen = which_content(parse_dump(lines), old, new)
        if seen is None:
            return "torn", f"cut {n}: the next copy read neither the old content nor the new: {lines}"
        if code == 0 and seen != "new":
            return "lost", f"cut {n}: the save was acknowledged, the next copy read the old content"
        if code not in (0, 2):
            return "refused", f"cut {n}: the cut-off save ended with {code}: {stderr.strip()[:200]}"
        rc, _, err = self.setup.run(self.checker, "write", path, "Na", f"cut{n}", "1")
        if rc != 0:
            return "refused", f"cut {n}: the next write was refused: {err.strip()[:200]}"
        expected = parse_dump(team_file(NEW_NAMES if seen == "new" else OLD_NAMES,
                                        [("Na", [(f"cut{n}", "1")])]).decode().replace("\r", "").split("\n"))
        raw = (self.served / "zoppel.ini").read_bytes()
        if {k: v for k, v in parse_ini(raw).items() if v} != expected:
            return "torn", f"cut {n}: after the next write the server's file is {raw[:300]!r}"
        if linked:
            other = self.served / "zoppel-team.ini"
            if (self.served / "zoppel.ini").stat().st_nlink != 2 or other.read_bytes() != raw:
                return "split", (f"cut {n}: the hard link is split: link count "
                                 f"{(self.served / 'zoppel.ini').stat().st_nlink}, the other name "
                                 f"{'the same' if other.read_bytes() == raw else 'different'}")
        left = sorted(e.name for e in self.served.iterdir() if e.name not in ("zoppel.ini", "zoppel-team.ini"))
        if left:
            return "litter", f"cut {n}: left beside the file after the next write: {', '.join(left)}"
        return seen if cut else "none", None


def session_ended(pid, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(")")[-1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


def cut_saves(setup, lanes, kind, linked, positions=None):
    """The server cut off at each request of a save (KIND kill: the session's sftp-server killed; drop: the
    link drops every packet from then on), on a plain or a hard-linked file: afterwards the next copy reads
    the old content or the new (every section), the save was refused unless it is the new, the next write
    goes through and leaves the server's file whole, nothing is left beside it, a hard link is kept."""
    # A dropped link ends the session by its keepalive; a quicker one keeps the case short.
    keepalive = rig.KEEPALIVE if kind == "kill" else "ServerAliveInterval=1,ServerAliveCountMax=2"
    total = lanes[0].requests_of_a_save(keepalive)
    wanted = list(range(1, total + 1)) if positions is None else sorted({max(1, min(total, p(total)))
                                                                         for p in positions})
    outcomes = {}
    notes = {}
    lock = threading.Lock()

    def lane_work(lane, ns):
        for n in ns:
            try:
                outcome, note = lane.cut_once(n, kind, linked, keepalive)
            except (Hung, RuntimeError, OSError) as e:
                outcome, note = "hung", f"cut {n}: {e}"
            with lock:
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                if note:
                    notes.setdefault(outcome, []).append((n, note))

    threads = [threading.Thread(target=lane_work, args=(lane, wanted[i::len(lanes)]), daemon=True)
               for i, lane in enumerate(lanes)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for lane in lanes:
        if lane.served.exists():
            shutil.rmtree(lane.served)
    faults = sum(v for k, v in outcomes.items() if k not in ("old", "new", "none"))
    counts = {"requests_per_save": total, "cuts": len(wanted), "old": outcomes.get("old", 0),
              "new": outcomes.get("new", 0), "faults": faults}
    for k, v in sorted(outcomes.items()):
        if k not in ("old", "new"):
            counts[k] = v
    # The first three of each kind of fault.
    shown = [note for kind_notes in notes.values() for _, note in sorted(kind_notes)[:3]]
    return faults == 0, counts, shown


def hard_links(setup):
    """A hard-linked file on sshfs stays one file through a save and a write: link count 2 before and after,
    both names the same content, the new one."""
    c = setup.computers[0]
    target = setup.served / "zoppel.ini"
    target.write_bytes(team_file(OLD_NAMES))
    other = setup.served / "zoppel-team.ini"
    os.link(target, other)
    notes = []
    try:
        before = target.stat().st_nlink
        code1, _, err1 = setup.run(c, "savenames", setup.path(c), *NEW_NAMES)
        code2, _, err2 = setup.run(c, "write", setup.path(c), "Na", "k", "1")
        after = target.stat().st_nlink
        same = other.read_bytes() == target.read_bytes()
        content = setup.content()
        has_new = list(content.get("Deelnemers", {})) == NEW_NAMES and content.get("Na", {}).get("k") == "1"
        for code, err in ((code1, err1), (code2, err2)):
            if code != 0:
                notes.append(f"exit {code}: {err.strip()[:200]}")
        if not same:
            notes.append("the two names hold different content: " + repr(other.read_bytes()[:120]))
    finally:
        other.unlink()
    ok = before == after == 2 and same and has_new and code1 == code2 == 0
    return ok, {"links_before": before, "links_after": after, "same_content": same, "saved": has_new}, notes


def program_pid(proc, name="zoppel"):
    todo = [proc.pid]
    while todo:
        pid = todo.pop(0)
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == name:
                return pid
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except (FileNotFoundError, ProcessLookupError):
            continue
    return None


def wait_idle(proc, seconds=30):
    """Waits until the program's main thread waits in its event loop (its start-up read done), or it ended."""
    end = time.monotonic() + seconds
    polls = 0
    while time.monotonic() < end and proc.poll() is None:
        pid = program_pid(proc)
        try:
            with open(f"/proc/{pid}/wchan") as f:
                waiting = f.read().strip() in ("do_sys_poll", "do_poll", "ep_poll")
        except (OSError, TypeError):
            waiting = False
        polls = polls + 1 if waiting else 0
        if polls >= 5:
            return True
        time.sleep(0.1)
    return proc.poll() is not None


def share_away(setup, r, mount, inside, program):
    """A copy started while the share is away, its zoppel.ini a link into the share's folder, which is missing
    since the share is not mounted: its reads are errors, not an empty file; and once the share is back, the
    program, which never read the file, does not save its (empty) names over the team's when it ends."""
    team = setup.served / "team"
    team.mkdir()
    shutil.chown(team, rig.USER, rig.USER)
    os.chmod(team, 0o775)
    (team / "zoppel.ini").write_bytes(team_file(OLD_NAMES))
    shutil.chown(team / "zoppel.ini", rig.USER, rig.USER)
    os.chmod(team / "zoppel.ini", 0o664)
    before = parse_ini((team / "zoppel.ini").read_bytes())
    mount_point = r.root / "away"
    local = r.root / "away-program"
    local.mkdir()
    (local / "zoppel.ini").symlink_to(mount_point / inside / "team" / "zoppel.ini")
    path = str(local / "zoppel.ini")
    computer = r.computers([local])[0]
    notes = []
    counts = {}
    proc = None
    try:
        for args in (["names", path], ["read", path, "Info", "Run"]):
            code, lines, err = setup.run(computer, *args)
            counts[f"{args[0]}_exit"] = code
            if code != 2 or not err.strip():
                notes.append(f"'{args[0]}' with the share away: exit {code}, out {lines}, error '{err.strip()}'")
        if program:
            shutil.copy(program, local / "zoppel")
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            log = open(r.root / "away-program.log", "w")
            proc = subprocess.Popen(computer.command([str(local / "zoppel")]), cwd=local, env=env, stdout=log,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
            wait_idle(proc)
            mount(mount_point)
            pid = program_pid(proc)
            if pid:
                os.kill(pid, signal.SIGTERM)
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                said = (r.root / "away-program.log").read_text(errors="replace").strip().splitlines()
                notes.append("the program did not end within 30 s of SIGTERM; it said: " + " | ".join(said[-4:]))
            after = parse_ini((team / "zoppel.ini").read_bytes())
            counts["team_file_kept"] = after == before
            if after != before:
                notes.append(f"the program that never read the file changed it: names now "
                             f"{list(after.get('Deelnemers', {}))}, sections {list(after)}")
        else:
            mount(mount_point)
            counts["program"] = "not given"
        code, lines, err = setup.run(computer, "names", path)
        counts["names_back"] = code == 0 and lines == OLD_NAMES
        if not counts["names_back"]:
            notes.append(f"with the share back: exit {code}, names {lines} {err.strip()[:100]}")
    finally:
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(10)
        r.unmount(mount_point)
        shutil.rmtree(team, ignore_errors=True)
        shutil.rmtree(local, ignore_errors=True)
    ok = not notes
    return ok, counts, notes


def partition_holder(setup, r, link):
    """A computer cut off by the network while it holds the lock, its write on its way: the others take over
    after the stale time; once the link is back, none of the cut-off copy's requests (its write, its journal,
    its lock file) may land late: the takeover's write stays, and everything acknowledged is in the file."""
    mount_point = r.root / "part"
    server = f"echo $$ >{r.notes / 'part.sftp-server'}; exec {rig.SFTP_SERVER}"
    options = f"{rig.FRESH},ssh_command=python3 {SFTPCUT} {r.root / 'part.control'},sftp_server={server}"
    folder = r.sshfs_mount("part", options, link=link)
    server = int((r.notes / "part.sftp-server").read_text().split()[0])
    holder = r.computers([folder])[0]
    control = Control(r.root / "part.control")
    notes = []
    others = setup.computers[1:]
    path = str(folder / "zoppel.ini")
    h = None
    try:
        h = Worker(setup, holder, "hold", path, "1000")
        if not h.wait_line("held", 30):
            return False, {}, [f"the holder never held the lock: {h.stderr.strip()[:200]}"]
        # The holder's first write request after this (its journal or its new file) is held back; then the
        # link goes down and the held requests go into it, where they wait as a real cut-off copy's would.
        control.ask(f"hold-type {SFTP_WRITE}", "armed")
        cut = control.line(20) == "cut"
        link.cut()
        control.ask("release", "released")
        ws = [Worker(setup, c, "write", setup.path(c), "Part", c.name, "1") for c in others]
        codes = [w.finish(WAIT_SECONDS + 15) for w in ws]
        took = [f"{w.ended_at - w.started_at:.1f}" for w in ws]
        link.heal()
        holder_code = h.finish(40)
        r.unmount(folder)
        # What the cut-off computer's kernel still had queued for the server lands now, if at all; nothing
        # can once the session's server process has ended.
        ended = session_ended(server, 40)
        if not ended:
            notes.append("the server still had the cut-off session 40 s after the link came back")
        content = setup.content()
        lost = 0
        for w, code in zip(ws, codes):
            if code != 0:
                notes.append(f"{w.computer.name} was refused: exit {code} after "
                             f"{w.ended_at - w.started_at:.1f} s {w.stderr.strip()[:150]}")
            elif content.get("Part", {}).get(w.computer.name) != "1":
                lost += 1
                notes.append(f"{w.computer.name}'s acknowledged write is gone: the cut-off copy's landed late")
        if holder_code == 0 and "done" in h.lines and not content.get("Hold"):
            lost += 1
            notes.append("the cut-off holder's acknowledged write is not in the file")
        if "Info" not in content or "Instellingen" not in content:
            lost += 1
            notes.append(f"the file lost sections: {list(content)}")
        code, _, err = setup.run(others[0], "write", setup.path(others[0]), "Part", "after", "1")
        if code != 0:
            notes.append(f"a write after the partition was refused: {err.strip()[:150]}")
        notes.append(f"the cut-off holder: {'held at its write' if cut else 'never reached its write'}, "
                     f"exit {holder_code} {h.stderr.strip()[:120]}")
        counts = {"writers": len(ws), "acknowledged": codes.count(0), "lost": lost,
                  "holder_exit": holder_code, "writers_took_s": "/".join(took)}
        return lost == 0 and codes.count(0) == len(ws) and code == 0, counts, notes
    finally:
        control.close()
        link.heal()
        if h is not None:
            h.kill_all()
        r.unmount(folder)


def draws(setup, computers, rounds):
    """Colleagues press for a draw at the same moment: exactly one of them draws each round."""
    exactly_one = two_or_more = none = 0
    notes = []
    failing = ran = 0
    for r in range(rounds):
        # Three failed rounds in a row have shown the fault; the time is better left to the other cases.
        if failing == 3:
            notes.append(f"stopped after {r} rounds, the last 3 failed")
            break
        ran += 1
        code, _, err = setup.run(computers[0], "write", setup.path(computers[0]), "Info", "Run",
                                 "01-01-1980 00:00:00")
        if code != 0:
            notes.append(f"round {r + 1}: resetting the stamp failed: {err.strip()[:200]}")
            failing += 1
            continue
        at_ms = int(time.time() * 1000) + 1500
        ws = [Worker(setup, c, "gate", setup.path(c), str(at_ms)) for c in computers]
        codes = [w.finish(40) for w in ws]
        answers = [w.lines[-1] if w.lines else f"exit {code}" for w, code in zip(ws, codes)]
        drew = answers.count("drew")
        two_or_more += drew > 1
        none += drew == 0
        if drew == 1 and answers.count("refused") == len(computers) - 1:
            exactly_one += 1
            failing = 0
        else:
            failing += 1
            notes.append(f"round {r + 1}: {', '.join(answers)} "
                         f"{'; '.join(w.stderr.strip()[:100] for w in ws if w.stderr.strip())}")
    counts = {"computers": len(computers), "rounds": ran, "exactly_one": exactly_one,
              "two_or_more": two_or_more, "none": none}
    return exactly_one == rounds, counts, notes


def names(setup, rounds):
    """A name written on one computer is in the list that the next computer reads right after."""
    written = []
    stale = refused = 0
    notes = []
    cs = setup.computers
    for r in range(rounds):
        writer, reader = cs[r % len(cs)], cs[(r + 1) % len(cs)]
        name = f"Naam {r + 1} Zo\u00ebpel"
        code, _, err = setup.run(writer, "write", setup.path(writer), "Deelnemers", name, name)
        if code != 0:
            notes.append(f"round {r + 1}: the write failed: {err.strip()[:200]}")
            refused += 1
            continue
        written.append(name)
        code, lines, err = setup.run(reader, "names", setup.path(reader))
        if code != 0 or lines != written:
            stale += 1
            notes.append(f"round {r + 1}: {reader.name} read {len(lines)} names of {len(written)} "
                         f"(exit {code}) {err.strip()[:100]}")
    return stale == refused == 0, {"rounds": rounds, "stale_reads": stale, "refused_writes": refused}, notes


def cache_measure(setup, seconds):
    """What the caches of a mount with default options do: a read right after another computer's write, and
    two writers at one write per 50 ms. A measurement for the README, not a test, unless it leaves litter."""
    a, b = setup.computers[:2]
    stale = 0
    rounds = 10
    for r in range(rounds):
        setup.run(a, "write", setup.path(a), "Cache", "k", str(r))
        _, lines, _ = setup.run(b, "read", setup.path(b), "Cache", "k")
        stale += lines != [str(r)]
    _, counts, notes = writers(Setup(setup.share, setup.worker, [a, b], setup.served), seconds, 50)
    return None, {"stale_reads": f"{stale}/{rounds}", "acknowledged": counts["acknowledged"],
                  "lost": counts["lost"], "refused": counts["refused"]}, notes


def unit_test(setup, exe):
    """A Qt test of the settings code with its temporary folders on the first computer's mount."""
    env = dict(os.environ, TMPDIR=str(setup.computers[0].folder), QT_QPA_PLATFORM="offscreen")
    p = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=240)
    lines = p.stdout.splitlines()
    notes = [line for line in lines if line.startswith(("Totals", "FAIL", "SKIP"))]
    return p.returncode == 0, {"exit": p.returncode}, notes


class Suite:
    def __init__(self, args):
        self.args = args
        self.results = []
        self.failed = False
        self.current = None

    def case(self, name, setup, label, fn, *fn_args):
        if self.args.case and name not in self.args.case:
            return
        self.current = name
        setup.reset()
        started = time.monotonic()
        try:
            ok, counts, notes = fn(setup, *fn_args)
        except (MissingCommand, Hung) as e:
            ok, counts, notes = False, {}, [str(e)]
        finally:
            # A hung worker must not keep a lock into the next case.
            for w in setup.started:
                w.kill_all()
            setup.started.clear()
        litter = setup.litter()
        if litter:
            ok = False
            more = f" and {len(litter) - 6} more" if len(litter) > 6 else ""
            notes.append("left beside the file: " + ", ".join(litter[:6]) + more)
        counts["litter"] = len(litter)
        took = time.monotonic() - started
        self.failed |= ok is False
        verdict = {True: "PASS", False: "FAIL", None: "measured"}[ok]
        summary = " ".join(f"{k}={v}" for k, v in counts.items())
        print(f"CASE {name} [{label}] {summary} -> {verdict} ({took:.1f} s)", flush=True)
        for note in notes:
            print(f"    {note}", flush=True)
        self.results.append((name, label, summary, verdict))

    def table(self):
        print("\n| Case | Share, set-up | Counts | Result |\n|---|---|---|---|")
        for name, label, summary, verdict in self.results:
            print(f"| {name} | {label} | {summary} | {verdict} |")


def run_share(args, suite):
    # sshfs: link 1 for the partition, one per cut lane from 11 on (rig.Link); the others need none.
    links = [rig.Link(1), *(rig.Link(11 + i) for i in range(args.lanes))] if args.share == "sshfs" else []
    with rig.Rig(args.share, links=links) as r:
        reset_via = None
        if args.share == "sshfs":
            folders = [r.sshfs_mount(f"pc{n}", rig.FRESH) for n in (1, 2, 3)]
            label = "sshfs " + rig.FRESH
            local = []
        elif args.share in rig.KERNEL_SHARES:
            folders = [r.kernel_mount(n) for n in (1, 2, 3)]
            label = {"nfs": f"kernel NFS {rig.NFS_OPTIONS}", "nfs3": f"kernel NFS {rig.NFS3_OPTIONS}",
                     "cifs": f"kernel SMB {rig.CIFS_OPTIONS}"}[args.share]
            local = []
            reset_via = folders[0] if args.share == "cifs" else None
        else:
            folders = [r.smb_mount(f"pc{n}") for n in (1, 2, 3)]
            label = "smbnetfs, local program folder, zoppel.ini a link to the share"
            local = []
            for n, folder in enumerate(folders, 1):
                program = r.root / f"program-pc{n}"
                program.mkdir()
                (program / "zoppel.ini").symlink_to(folder / "zoppel.ini")
                local.append(program)
        worker = str(pathlib.Path(args.worker).resolve())
        distinct = Setup(args.share, worker, r.computers(folders), r.served, local, reset_via)
        cloned = Setup(args.share, worker, r.computers(folders, cloned=True), r.served, local, reset_via)
        s = args.seconds
        suite.case("writers_flat_out", distinct, f"{label}, 3 computers", writers, s, 0)
        suite.case("writers_50ms", distinct, f"{label}, 3 computers", writers, s, 50)
        suite.case("stopped_holder", distinct, f"{label}, 3 computers", stopped_holder)
        suite.case("stopped_holder_and_helpers", distinct, f"{label}, 3 computers", stopped_holder, True)
        suite.case("frozen_holder", distinct, f"{label}, 3 computers", frozen_holder)
        suite.case("killed_holder", distinct, f"{label}, 3 computers", killed_holder)
        two = Setup(args.share, worker, distinct.computers[:2], r.served, local[:2], reset_via)
        suite.case("draws_2", two, f"{label}, 2 computers", draws, two.computers, args.rounds)
        suite.case("draws_3", distinct, f"{label}, 3 computers", draws, distinct.computers, args.rounds)
        suite.case("names_fresh", distinct, f"{label}, 3 computers", names, args.rounds)
        program = str(pathlib.Path(args.program).resolve()) if args.program else None
        if args.share == "sshfs":
            suite.case("share_away", distinct, "sshfs, a local program folder whose zoppel.ini links into the "
                       "share's folder, the share not mounted", share_away, r,
                       lambda mount_point: r.sshfs_mount(mount_point.name, rig.FRESH), "", program)
        elif args.share == "smb":
            suite.case("share_away", distinct, f"{label}, the share not mounted", share_away, r,
                       lambda mount_point: r.smb_mount(mount_point.name), f"127.0.0.1/{rig.SHARE_NAME}", program)
        if args.share == "sshfs":
            suite.case("hard_links", distinct, f"{label}, the file hard-linked on the server", hard_links)
            suite.case("partition_holder", distinct, f"{label}, the holder's link dropped at its write "
                       "(nftables)", partition_holder, r, r.links[0])
        suite.case("cloned_writers_flat_out", cloned, f"{label}, 3 cloned computers", writers, s, 0)
        suite.case("cloned_stopped_holder", cloned, f"{label}, 3 cloned computers", stopped_holder)
        for exe in args.unit or []:
            suite.case("unit_" + os.path.basename(exe), distinct, f"{label}, temporary folders on it", unit_test,
                       str(pathlib.Path(exe).resolve()))
        if args.share == "sshfs":
            # A server without the atomic rename over an existing file: the write must not depend on it.
            plain = [r.sshfs_mount(f"pc{n}-plain", f"{rig.FRESH},sftp_server={rig.SFTP_WITHOUT_RENAME}")
                     for n in (1, 2, 3)]
            without = Setup(args.share, worker, r.computers(plain), r.served)
            plain_label = f"sshfs {rig.FRESH}, server without posix-rename, 3 computers"
            suite.case("no_rename_writers_flat_out", without, plain_label, writers, s, 0)
            suite.case("no_rename_names_fresh", without, plain_label, names, args.rounds)
            defaults = [r.sshfs_mount(f"pc{n}-defaults", "") for n in (4, 5)]
            cached = Setup(args.share, worker, r.computers(defaults), r.served)
            suite.case("cache_defaults", cached, "sshfs default options, 2 computers (measured)", cache_measure,
                       max(2, s // 2))
            lanes = [CutLane(r, distinct, link, distinct.computers[1].folder) for link in r.links[1:]]
            every = f"{label}, cut at each request of a save of the names"
            sample = [lambda t, k=k: round(t * k / (args.drop_cuts - 1)) for k in range(args.drop_cuts)]
            suite.case("cut_kill_plain", distinct, f"{every}, sftp-server killed", cut_saves, lanes, "kill", False)
            suite.case("cut_kill_hard_link", distinct, f"{every}, sftp-server killed, a hard-linked file",
                       cut_saves, lanes, "kill", True)
            some = f"{label}, the link dropped (nftables) at {args.drop_cuts} requests spread over a save"
            suite.case("cut_drop_plain", distinct, some, cut_saves, lanes, "drop", False, sample)
            suite.case("cut_drop_hard_link", distinct, f"{some}, a hard-linked file", cut_saves, lanes, "drop", True,
                       sample)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--share", choices=("sshfs", "smb", *rig.KERNEL_SHARES), required=True)
    parser.add_argument("--worker", required=True)
    parser.add_argument("--case", action="append", help="run only this case (repeatable)")
    parser.add_argument("--seconds", type=int, default=10, help="how long the writers write")
    parser.add_argument("--rounds", type=int, default=10, help="rounds of the draw and names cases")
    parser.add_argument("--unit", action="append", help="a Qt test to run with TMPDIR on the share (repeatable)")
    parser.add_argument("--limit", type=int, default=270, help="seconds after which the rig gives up")
    parser.add_argument("--program", help="the built program, for share_away (it runs offscreen)")
    parser.add_argument("--lanes", type=int, default=12, help="cuts made at once, each on a file of its own")
    parser.add_argument("--drop-cuts", type=int, default=4, help="requests at which the link is dropped")
    args = parser.parse_args()
    kernel_share = args.share in rig.KERNEL_SHARES
    if not kernel_share and not os.path.exists("/dev/fuse"):
        print("SKIP: this kernel has no /dev/fuse, so no sshfs or smbnetfs mount")
        return SKIP
    if os.geteuid() != 0:
        print("the share rig starts daemons, mounts and namespaces: run it as root", file=sys.stderr)
        return 1
    if kernel_share and not os.environ.get(vm.INSIDE):
        # The VM's own end comes after the rig's, which then still reports what it saw.
        return vm.run([sys.executable, os.path.abspath(__file__), *sys.argv[1:]], args.limit + 60)
    if not kernel_share:
        # Inside the VM the VM itself keeps the rig's daemons and mounts apart.
        rig.enter_namespaces([sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

    def give_up(signum, _frame):
        raise TimeoutError(f"signal {signum}: the rig gave up")

    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.signal(signal.SIGINT, give_up)
    signal.alarm(args.limit)
    suite = Suite(args)
    try:
        run_share(args, suite)
    except TimeoutError as e:
        print(f"GAVE UP ({e}) after {args.limit} s, in case {suite.current}; the cases after it did not run",
              flush=True)
        suite.failed = True
    finally:
        signal.alarm(0)
        suite.table()
    return 1 if suite.failed else 0


if __name__ == "__main__":
    sys.exit(main())
