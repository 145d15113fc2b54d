#!/usr/bin/python3
"""The screen reader's walk: what Orca, in Dutch, speaks while a user goes through the program by keys.

Runs inside a session bus of its own (dbus-run-session), as the ordinary user that orca_walk.sh makes:
Xvfb and openbox, the accessibility bus, Orca with a settings folder of its own whose
orca-customizations.py logs every utterance, and the real program. Keys go in with xdotool; the windows'
coming up is read from the window manager's client list. Writes the transcript to the artefacts folder,
then checks what was spoken.

    dbus-run-session -- orca_walk.py ZOPPEL_BINARY WORK_DIR ARTIFACTS_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

from xsession import fail, start_x, stop

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "Dorvik's Zoriduvuvu Programma"
HELP = "Help - S.O.S. - Mayday Mayday - E.H.B.O."
ABOUT = "Over . . ."
SETTINGS = "Instellingen"
RESULT = "Form5"
NAMES_FIELD = "Mensen die genomineerd zijn zoppel te halen"
DRAW_BUTTON = "Bepaal wie de ongelukkige is"
RESULT_BUTTON = "En dan is het tijd voor zoppel . . ."
REPEAT_REMARK = "Dit is een herhaling!"
NAMES = ["Anna", "Bram", "Carla", "Dirk", "Eva", "Frank", "Greet", "Hans"]
TYPED = "Ilse"


class Speech:
    """What Orca spoke so far, read from the log that its customization writes."""

    def __init__(self, path):
        self.path = path
        self.spoken = []
        self._offset = 0

    def read(self):
        with open(self.path) as log:
            log.seek(self._offset)
            chunk = log.read()
        complete = chunk[:chunk.rfind("\n") + 1]
        self._offset += len(complete.encode())
        self.spoken.extend(json.loads(line) for line in complete.splitlines())
        return self.spoken

    def since(self, t):
        return [u for u in self.read() if u["t"] >= t]

    def wait(self, since, pattern, timeout):
        """The first utterance after `since` that matches, or None after `timeout` seconds."""
        end = time.monotonic() + timeout
        while True:
            hit = next((u for u in self.since(since) if re.search(pattern, u["text"])), None)
            if hit or time.monotonic() > end:
                return hit
            time.sleep(0.05)

    def quiet(self, seconds, limit=8):
        """Waits until Orca has said nothing for `seconds`."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            spoken = self.read()
            last = spoken[-1]["t"] if spoken else 0
            if time.monotonic() - last >= seconds:
                return
            time.sleep(0.05)


class Windows:
    """The top-level windows as the window manager lists them, with the time each came and went."""

    def __init__(self):
        self.events = []
        self._known = set()
        self._spy = subprocess.Popen(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._follow, daemon=True).start()

    def _follow(self):
        for line in self._spy.stdout:
            t = time.monotonic()
            ids = set(re.findall(r"0x[0-9a-f]+", line))
            for window in ids - self._known:
                self.events.append({"t": t, "event": "map", "id": window, "name": window_name(window)})
            for window in self._known - ids:
                self.events.append({"t": t, "event": "unmap", "id": window})
            self._known = ids

    def mapped(self, name, since):
        return next((e for e in self.events if e["event"] == "map" and e["name"] == name and e["t"] >= since), None)

    def wait_mapped(self, name, since, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            event = self.mapped(name, since)
            if event:
                return event
            time.sleep(0.02)
        return None

    def close(self):
        stop(self._spy)


def window_name(window):
    out = subprocess.run(["xprop", "-id", window, "WM_NAME"], capture_output=True, text=True).stdout
    match = re.search(r'= "(.*)"', out)
    return match.group(1) if match else ""


def key(*keys):
    subprocess.call(["xdotool", "key", "--delay", "80"] + list(keys))


def type_text(text):
    subprocess.call(["xdotool", "type", "--delay", "120", text])


class Walk:
    def __init__(self, speech, windows, started):
        self.started = started
        self.speech = speech
        self.windows = windows
        self.findings = []  # (step, ok, detail)
        self.marks = []  # (t, step) for the transcript

    def step(self, name):
        self.speech.quiet(0.6)
        self.marks.append((time.monotonic(), name))
        return time.monotonic()

    def expect(self, step, since, pattern, timeout=8.0):
        hit = self.speech.wait(since, pattern, timeout)
        self.findings.append((step, bool(hit), "'%s'%s" % (pattern, "" if hit else " never spoken")))
        return hit

    def press(self, step, keys, pattern):
        """Presses the keys once Orca is quiet, and expects an utterance that matches."""
        t = self.step(step)
        key(*keys)
        return self.expect(step, t, pattern)

    def check(self, step, ok, detail):
        self.findings.append((step, bool(ok), detail))


def start_orca(work, artifacts, processes, env):
    prefs = os.path.join(os.environ["HOME"], "orca")
    os.makedirs(prefs)
    shutil.copy(os.path.join(HERE, "orca-customizations.py"), prefs)
    log = open(os.path.join(artifacts, "orca.log"), "a")
    processes.append(subprocess.Popen(["orca", "--user-prefs", prefs], env=env, stdout=log, stderr=log))


def main():
    zoppel, work, artifacts = sys.argv[1:4]
    processes = []
    windows = None
    try:
        start_x(artifacts, processes)
        bus_log = open(os.path.join(artifacts, "at-spi.log"), "a")
        processes.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                          stdout=bus_log, stderr=bus_log))
        windows = Windows()
        speech = Speech(os.path.join(artifacts, "speech.jsonl"))
        open(speech.path, "w").close()
        env = dict(os.environ, ORCA_SPEECH_LOG=speech.path)
        start_orca(work, artifacts, processes, env)
        if not speech.wait(0, "Schermlezer aan", 30):
            fail("Orca did not start within 30 s (see orca.log)")
        app = os.path.join(work, "app")
        with open(os.path.join(app, "zoppel.ini"), "wb") as ini:
            ini.write(b"[Info]\r\nHelp=1\r\n[Deelnemers]\r\n" + b"".join(b"%s=%s\r\n" % (n.encode(), n.encode())
                                                                       for n in NAMES))
        # The program finds the screen reader as a user's would: through the accessibility bus's status.
        program_env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        app_log = open(os.path.join(artifacts, "zoppel.log"), "a")
        started = time.monotonic()
        program = subprocess.Popen([os.path.join(app, "zoppel")], cwd=app, env=program_env, stdout=app_log,
                                   stderr=app_log)
        processes.append(program)
        walk = Walk(speech, windows, started)
        try:
            walk_through(walk, program)
        finally:
            write_transcript(speech, windows, walk, started, artifacts)
        report(walk)
    finally:
        if windows:
            windows.close()
        for process in reversed(processes):
            stop(process)


def walk_through(walk, program):
    speech, windows = walk.speech, walk.windows
    t = walk.started
    walk.step("start")
    if not windows.wait_mapped(MAIN, 0, 30):
        fail("the main window never came up")
    walk.expect("start", t, re.escape(MAIN), 15)
    walk.expect("start", t, DRAW_BUTTON + " drukknop")

    t = walk.step("F1: help")
    key("F1")
    walk.expect("F1: help", t, r"^Help - S.O.S. - Mayday Mayday - E.H.B.O. dialoogvenster Hieronder vindt u een "
                "korte uitleg over het programma\..* ook fouten kunt u daar gerust melden\.")
    t = walk.step("Enter: help closed")
    key("Return")  # on its close button, which has the focus
    walk.expect("Enter: help closed", t, re.escape(MAIN))

    t = walk.step("Tab: names field")
    key("Tab")
    walk.expect("Tab: names field", t, NAMES_FIELD)
    walk.expect("Tab: names field", t, "Nominaties: %d" % len(NAMES))
    t = walk.step("type a name")
    key("ctrl+End")  # the empty line after the last name
    type_text(TYPED)
    walk.expect("type a name", t, "Nominaties: %d" % (len(NAMES) + 1))

    t = walk.step("Shift+F10: context menu")
    key("shift+F10")
    walk.expect("Shift+F10: context menu", t, r"^Ongedaan maken")  # the typed name can be undone
    t = walk.step("context menu: Down")
    key("Down")
    walk.expect("context menu: Down", t, r"Ongedaan maken|Opnieuw|Knippen|Kopi|Plakken|Alles selecteren")
    key("Escape")

    t = walk.step("Tab: draw button")
    key("Tab")
    walk.expect("Tab: draw button", t, DRAW_BUTTON)

    t = walk.step("Enter: draw")
    key("Return")
    result = windows.wait_mapped(RESULT, t, 30)
    walk.check("Enter: draw", result, "the result window came up")
    if result:
        named = speech.wait(result["t"], r"Uitslag van de loting: (%s)\b" % "|".join(NAMES + [TYPED]), 10)
        delay = named["t"] - result["t"] if named else None
        walk.check("Enter: draw", named and delay <= 1.0,
                   "the unlucky name spoken %s after the result window's map"
                   % ("%.2f s" % delay if named else "never"))
        # The button becomes usable after the name has blinked for 5 s.
        button = walk.expect("Enter: draw", result["t"], re.escape(RESULT_BUTTON) + " drukknop", 10)
        walk.check("Enter: draw", button and button["t"] - result["t"] > 4,
                   "the button spoken as it becomes usable, not before")
        t = walk.step("Enter: back")
        key("Return")
        walk.expect("Enter: back", t, re.escape(MAIN))
        speech.quiet(0.6)
        told = [u["text"] for u in speech.since(t) if u["text"].startswith("melding")]
        walk.check("Enter: back", not told, "no count told again as the names come back: %s" % told)

        t = walk.step("F10: repeat")
        key("F10")
        repeat = windows.wait_mapped(RESULT, t, 10)
        walk.check("F10: repeat", repeat, "the result window came up again")
        if repeat:
            walk.expect("F10: repeat", repeat["t"], r"Uitslag van de loting: ")
            walk.expect("F10: repeat", repeat["t"], REPEAT_REMARK)
        t = walk.step("Enter: back from the repeat")
        key("Return")
        walk.expect("Enter: back from the repeat", t, re.escape(MAIN))

    t = walk.step("menu: settings")
    key("alt+i")
    time.sleep(0.5)
    key("Return")
    walk.expect("menu: settings", t, SETTINGS + " dialoogvenster")
    walk.expect("menu: settings", t, "Instellingen bewaren")
    for step, pattern in (("Tab", "Annuleren"), ("Tab", r"Aantal beurten overslaan.* 0 omhoog/omlaag-knop"),
                          ("Up", r"^1$"), ("Up", r"^2$"),
                          ("Tab", r"Minimale wachttijd in minuten.* 15 omhoog/omlaag-knop"), ("Up", r"^16$")):
        walk.press("settings: " + step, [step], pattern)
    walk.press("settings: Alt+F4", ["alt+F4"], re.escape(MAIN))

    t = walk.step("F2: About")
    key("F2")
    walk.expect("F2: About", t, re.escape(ABOUT))
    walk.expect("F2: About", t, "Versie: V1.0.0")
    walk.expect("F2: About", t, "van den Koffiekamp")
    for step, pattern in (("Tab", "Release datum: 25-10-1998"), ("Tab", "Copyright: 1998 Dorvik"),
                          ("Tab", "Met dank aan: Zwanet Zoppelmans-"),
                          ("Tab", "Nieuwere versies zijn te vinden op: www.dorvik.example/zoppel")):
        walk.press("About: " + step, [step], pattern)
    walk.press("Alt+F4: About closed", ["alt+F4"], re.escape(MAIN))

    walk.step("Alt+F4: quit")
    key("alt+F4")
    for _ in range(100):
        if program.poll() is not None:
            break
        time.sleep(0.1)
    walk.check("Alt+F4: quit", program.poll() == 0, "the program ended (exit %s)" % program.poll())


def write_transcript(speech, windows, walk, started, artifacts):
    rows = [(u["t"], "   %s%s" % ("" if u["kind"] == "text" else "[key] ", u["text"])) for u in speech.read()]
    rows += [(e["t"], "-- window %s %s" % (e["event"], e.get("name", e["id"]))) for e in windows.events]
    rows += [(t, "== " + name) for t, name in walk.marks]
    with open(os.path.join(artifacts, "transcript.txt"), "w") as out:
        for t, text in sorted(rows, key=lambda r: r[0]):
            out.write("%7.2f %s\n" % (t - started, text))
    with open(os.path.join(artifacts, "windows.json"), "w") as out:
        json.dump(windows.events, out, indent=1)


def report(walk):
    for step, ok, detail in walk.findings:
        print("%s %-32s %s" % ("ok  " if ok else "FAIL", step, detail))
    failed = [f for f in walk.findings if not f[1]]
    if failed:
        fail("%d of the walk's checks failed (transcript.txt in the artefacts)" % len(failed))
    print("PASS")


if __name__ == "__main__":
    main()
