#!/usr/bin/python3
"""One whole draw as a screen reader sees it: the AT-SPI events of the real program, recorded.

Runs the program on an X server of its own (Xvfb and openbox) with its accessibility always on, on the
session bus of dbus-run-session, starts a draw with Enter, dismisses the result, repeats it with F10,
opens About with F2 and closes. Then checks the recorded event stream:
- the result window's map carries the chosen name, or an event within 1 s of it does;
- the animation sends no flood of focus events (one a tick would be dozens);
- the result button is announced when it becomes usable (it takes the focus).

    dbus-run-session -- atspi_draw.py ZOPPEL_BINARY ARTIFACTS_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

from xsession import fail, start_x, stop

RESULT_NAME = "Uitslag van de loting"
DRAW_NAME = "Bepaling van het slachtoffer"
BUTTON_NAME = "En dan is het tijd voor zoppel . . ."
REPEAT_REMARK = "Dit is een herhaling!"
ABOUT_NAME = "Over . . ."
ABOUT_TEXTS = ["Versie:", "V1.0.0", "Met dank aan:", "Zwanet Zoppelmans-"]
SETTINGS_NAME = "Instellingen"
NAMES_FIELD = "Mensen die genomineerd zijn zoppel te halen"
WAITING_TIME = "Minimale wachttijd in minuten"
NAMES = ["Anna", "Bram", "Carla", "Dirk", "Eva", "Frank", "Greet", "Hans"]
EVENTS = ["object:property-change:accessible-value", "window:activate", "window:create", "object:state-changed:focused", "object:state-changed:showing",
          "object:property-change:accessible-name", "object:property-change:accessible-description",
          "object:children-changed", "object:selection-changed", "object:state-changed:selected"]


def showing_texts(accessible, depth=0):
    """The names of the showing objects below an accessible object."""
    texts = []
    if depth > 8:
        return texts
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        if child.getState().contains(pyatspi.STATE_SHOWING) and child.name:
            texts.append(child.name)
        texts.extend(showing_texts(child, depth + 1))
    return texts


class Recorder:
    def __init__(self):
        self.events = []
        self.started = time.monotonic()

    def __call__(self, event):
        try:
            source = event.source
            name = source.name if source else ""
            role = source.getRoleName() if source else ""
            # What a reader finds in a window as it comes up.
            texts = showing_texts(source) if str(event.type) == "window:activate" and role != "frame" else []
            description = source.description if "accessible-description" in str(event.type) else ""
        except Exception:  # the object may be gone by the time the event is read
            name, role, texts, description = "", "", [], ""
        self.events.append({"t": time.monotonic() - self.started, "type": str(event.type), "name": name,
                            "role": role, "detail1": event.detail1, "texts": texts, "description": description})

    def at(self):
        return time.monotonic() - self.started


def main():
    zoppel, artifacts = sys.argv[1:3]
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    processes = []
    work = tempfile.mkdtemp(prefix="zoppel-atspi.")
    try:
        run(zoppel, artifacts, work, processes)
    finally:
        for process in reversed(processes):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)


def run(zoppel, artifacts, work, processes):
    start_x(artifacts, processes)
    bus_log = open(os.path.join(artifacts, "at-spi.log"), "a")
    processes.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                      stdout=bus_log, stderr=bus_log))
    time.sleep(1)

    shutil.copy(zoppel, os.path.join(work, "zoppel"))
    with open(os.path.join(work, "zoppel.ini"), "wb") as ini:
        ini.write(b"[Info]\r\nHelp=0\r\n[Deelnemers]\r\n" + b"".join(b"%s=%s\r\n" % (n.encode(), n.encode())
                                                                   for n in NAMES))
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("WAYLAND_DISPLAY", None)
    app_log = open(os.path.join(artifacts, "zoppel.log"), "a")

    recorder = Recorder()
    for event_type in EVENTS:
        pyatspi.Registry.registerEventListener(recorder, event_type)
    program = subprocess.Popen(["./zoppel"], cwd=work, env=env, stdout=app_log, stderr=app_log)
    processes.append(program)
    state = {"phase": "start", "since": recorder.at(), "error": None}

    def key(*keys):
        subprocess.call(["xdotool", "key", "--delay", "60"] + list(keys))

    def activations(prefix):
        return sum(e["type"] == "window:activate" and e["name"].startswith(prefix) for e in recorder.events)

    def result_shown():
        return activations(RESULT_NAME) >= 1

    def main_active():
        return activations("Dorvik's Zoriduvuvu Programma") >= 1

    def step():
        now = recorder.at()
        phase = state["phase"]
        if program.poll() is not None and phase != "closing":
            state["error"] = "zoppel ended early (exit %s)" % program.returncode
            pyatspi.Registry.stop()
            return False
        if phase == "start" and main_active() and now - state["since"] > 1:
            # One more name at the end of the list, then back to the draw button.
            key("Tab", "ctrl+End", "I", "l", "s", "e", "Return", "shift+Tab")
            state.update(phase="typed", since=now)
        elif phase == "typed" and now - state["since"] > 1:
            key("Return")
            state.update(phase="drawing", since=now)
        elif phase == "drawing" and result_shown():
            state.update(phase="result", since=now)
        elif phase == "drawing" and now - state["since"] > 60:
            state["error"] = "no result window within 60 s"
            pyatspi.Registry.stop()
        elif phase == "result" and now - state["since"] > 7:
            key("Return")
            state.update(phase="back", since=now)
        elif phase == "back" and now - state["since"] > 2:
            key("F10")
            state.update(phase="repeat", since=now)
        elif phase == "repeat" and activations(RESULT_NAME) >= 2 and now - state["since"] > 2:
            key("Return")  # a repeat keeps the button usable
            state.update(phase="repeated", since=now)
        elif phase == "repeated" and now - state["since"] > 2:
            key("F2")
            state.update(phase="about", since=now)
        elif phase == "about" and activations(ABOUT_NAME) >= 1 and now - state["since"] > 1:
            key("alt+F4")
            state.update(phase="about-closed", since=now)
        elif phase == "about-closed" and now - state["since"] > 1.5:
            key("alt+i", "Return")
            state.update(phase="settings", since=now)
        elif phase == "settings" and activations(SETTINGS_NAME) >= 1 and now - state["since"] > 1:
            # From the first button back to the waiting time, and one step up.
            key("shift+Tab", "Up")
            state.update(phase="stepped", since=now)
        elif phase == "stepped" and now - state["since"] > 1:
            key("alt+F4")
            state.update(phase="settings-closed", since=now)
        elif phase == "settings-closed" and now - state["since"] > 1.5:
            key("alt+F4")
            state.update(phase="closing", since=now)
        elif phase in ("repeat", "about", "settings") and now - state["since"] > 15:
            state["error"] = "no window came up in the %s step" % phase
            pyatspi.Registry.stop()
        elif phase == "closing" and (program.poll() is not None or now - state["since"] > 10):
            pyatspi.Registry.stop()
            return False
        elif phase == "start" and now - state["since"] > 30:
            state["error"] = "the main window never became active"
            pyatspi.Registry.stop()
        return True

    GLib.timeout_add(100, step)
    pyatspi.Registry.start()

    with open(os.path.join(artifacts, "events.json"), "w") as out:
        json.dump(recorder.events, out, indent=1)
    if state["error"]:
        fail(state["error"])
    check(recorder.events)


def check(events):
    draw = next((e for e in events if e["type"] == "window:activate" and e["name"] == DRAW_NAME), None)
    result = next((e for e in events if e["type"] == "window:activate" and e["name"].startswith(RESULT_NAME)), None)
    if not draw or not result:
        fail("the draw window or the result window was never activated")
    if result["role"] != "alert":
        fail("the result window is a %s, not an alert" % result["role"])

    # The map: the first event from the result window. The name: the first event after it that carries the
    # chosen name, the map itself included.
    first = next(e for e in events if e["name"].startswith(RESULT_NAME))
    named = next((e for e in events if e["t"] >= first["t"] and e["name"].startswith(RESULT_NAME + ": ")), None)
    if not named:
        fail("no event carries the chosen name after the result window's map")
    delay = named["t"] - first["t"]
    print("result window: map at %.2f s, name '%s' at %.2f s (%.2f s later)"
          % (first["t"], named["name"], named["t"], delay))
    if delay > 1.0:
        fail("the chosen name came %.2f s after the result window's map" % delay)

    animation = [e for e in events if draw["t"] <= e["t"] < result["t"]]
    focus = [e for e in animation if e["type"].startswith("object:state-changed:focused") and e["detail1"]]
    print("during the animation (%.2f s): %d events, %d of them focus events"
          % (result["t"] - draw["t"], len(animation), len(focus)))
    if len(focus) > 3:
        fail("%d focus events during the animation: one a tick floods a screen reader" % len(focus))

    button = [e for e in events if e["t"] > result["t"] and e["type"].startswith("object:state-changed:focused")
              and e["detail1"] and e["name"] == BUTTON_NAME]
    if not button:
        fail("the result button never took the focus: its becoming usable is not spoken")
    print("result button focused at %.2f s, %.2f s after the result window" % (button[0]["t"],
                                                                               button[0]["t"] - result["t"]))

    results = [e for e in events if e["type"] == "window:activate" and e["name"].startswith(RESULT_NAME)]
    if len(results) < 2:
        fail("the repeat did not bring up the result window")
    if REPEAT_REMARK not in results[1]["texts"]:
        fail("the repeat's alert holds no showing '%s': %s" % (REPEAT_REMARK, results[1]["texts"]))
    if REPEAT_REMARK in results[0]["texts"]:
        fail("the draw's own result says it is a repeat")
    about = next((e for e in events if e["type"] == "window:activate" and e["name"] == ABOUT_NAME), None)
    if not about or about["role"] != "dialog":
        fail("About is not a dialog: %s" % (about and about["role"]))
    missing = [t for t in ABOUT_TEXTS if t not in about["texts"]]
    if missing:
        fail("About's texts %s are not there to read" % missing)
    print("repeat remark and About's texts readable")

    # The count, where the focus is while the user types: a change of the names field's description.
    counts = [e["description"] for e in events if e["type"].startswith("object:property-change:accessible-description")
              and e["name"] == NAMES_FIELD]
    if "Nominaties: %d" % (len(NAMES) + 1) not in counts:
        fail("the names field never told the new count: %s" % counts)
    # The waiting time: a spin button with its name, and a value change for the step.
    spin = [e for e in events if e["name"] == WAITING_TIME]
    if not any(e["type"].startswith("object:state-changed:focused") and e["role"] == "spin button" for e in spin):
        fail("the waiting time did not take the focus as a spin button: %s" % [(e["type"], e["role"]) for e in spin])
    if not any(e["type"].startswith("object:property-change:accessible-value") for e in spin):
        fail("the step of the waiting time was not told as a value change")
    print("the count, the spin button and its step told")
    print("PASS")


if __name__ == "__main__":
    main()
