#!/usr/bin/env python3
"""Several computers on one network share, each running the settings code: nothing lost, one draw per round.

    share.py --share sshfs|smb|nfs|nfs3|cifs --worker build/tests/iniworker [--case NAME ...] [--seconds 10]
             [--rounds 10] [--unit build/tests/tst_sharedfile ...]

nfs, nfs3 and cifs are the kernel's own clients, in a small VM (vm.py) that this program starts and runs itself in.

Runs as root (it starts daemons, mounts and namespaces). Exits 77 where the kernel has no /dev/fuse (sshfs,
smb) or this computer has no qemu or no kernel package (nfs, nfs3, cifs), 1 when a case fails; prints one summary
line per case and a table of all of them at the end.
"""

import argparse
import os
import pathlib
import shutil
import signal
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
# A stopped holder stays stopped for longer than any lock's stale time.
STOP_SECONDS = 8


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
    """A holder stopped for longer than the stale time keeps its lock; nothing is lost once it goes on.
    WHOLE stops the holder's helper processes too (Ctrl+Z, a frozen session): the lock may then be taken, as
    from a dead holder, but still nothing acknowledged may be lost."""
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
    return (whole or taken == 0) and lost == 0, counts, notes


def killed_holder(setup, rounds=3):
    """A holder killed while it holds the lock: another computer writes within its waiting time."""
    recovered = 0
    times = []
    notes = []
    n = len(setup.computers)
    for r in range(rounds):
        holder, other = setup.computers[r % n], setup.computers[(r + 1) % n]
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
        else:
            notes.append(f"round {r + 1}: {other.name} did not recover in {took:.1f} s: exit {code}, "
                         f"{err.strip()[:200]}")
    counts = {"kills": rounds, "recovered": recovered,
              "slowest_s": f"{max(times):.1f}" if times else "-"}
    return recovered == rounds, counts, notes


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
    with rig.Rig(args.share) as r:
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
        suite.case("killed_holder", distinct, f"{label}, 3 computers", killed_holder)
        two = Setup(args.share, worker, distinct.computers[:2], r.served, local[:2], reset_via)
        suite.case("draws_2", two, f"{label}, 2 computers", draws, two.computers, args.rounds)
        suite.case("draws_3", distinct, f"{label}, 3 computers", draws, distinct.computers, args.rounds)
        suite.case("names_fresh", distinct, f"{label}, 3 computers", names, args.rounds)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--share", choices=("sshfs", "smb", *rig.KERNEL_SHARES), required=True)
    parser.add_argument("--worker", required=True)
    parser.add_argument("--case", action="append", help="run only this case (repeatable)")
    parser.add_argument("--seconds", type=int, default=10, help="how long the writers write")
    parser.add_argument("--rounds", type=int, default=10, help="rounds of the draw and names cases")
    parser.add_argument("--unit", action="append", help="a Qt test to run with TMPDIR on the share (repeatable)")
    parser.add_argument("--limit", type=int, default=270, help="seconds after which the rig gives up")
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
