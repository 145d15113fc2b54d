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


def wait_for_bus(name, seconds):
    """Until a service has its name on the session bus."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                               capture_output=True, text=True)
        if "boolean true" in reply.stdout:
            return
        time.sleep(0.05)
    fail("%s did not come on the session bus within %d s" % (name, seconds))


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
    wait_for_bus("org.a11y.Bus", 10)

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
    draw_button = "Bepaal wie de ongelukkige is"

    def key(*keys):
        subprocess.call(["xdotool", "key", "--delay", "60"] + list(keys))

    def seen(kind, name, **fields):
        """An event of that kind and name since the step began: the state the next step waits for."""
        return any(e["t"] >= state["since"] and e["type"].startswith(kind) and e["name"] == name
                   and all(e[k] == v for k, v in fields.items()) for e in recorder.events)

    def focused(name):
        return seen("object:state-changed:focused", name, detail1=1)

    def activated(name):
        return any(e["t"] >= state["since"] and e["type"] == "window:activate" and e["name"].startswith(name)
                   for e in recorder.events)

    def back_at_the_draw_button():
        return activated("Dorvik's Zoriduvuvu Programma") and focused(draw_button)

    # Each step: the state it waits for, the keys it then presses, the next step. The keys go once the
    # program has shown what the step before asked for.
    steps = {
        "start": (back_at_the_draw_button,
                  # One more name at the end of the list, then back to the draw button.
                  ("Tab", "ctrl+End", "I", "l", "s", "e", "Return", "shift+Tab"), "typed"),
        "typed": (lambda: seen("object:property-change:accessible-description", NAMES_FIELD,
                               description="Nominaties: %d" % (len(NAMES) + 1)) and focused(draw_button),
                  ("Return",), "drawing"),
        "drawing": (lambda: activated(RESULT_NAME), (), "result"),
        # The button takes the focus once it is usable.
        "result": (lambda: focused(BUTTON_NAME), ("Return",), "back"),
        "back": (back_at_the_draw_button, ("F10",), "repeat"),
        # A repeat keeps the button usable.
        "repeat": (lambda: activated(RESULT_NAME) and focused(BUTTON_NAME), ("Return",), "repeated"),
        "repeated": (back_at_the_draw_button, ("F2",), "about"),
        "about": (lambda: activated(ABOUT_NAME), ("alt+F4",), "about-closed"),
        "about-closed": (back_at_the_draw_button, ("alt+i", "Return"), "settings"),
        # From the first button back to the waiting time, and one step up.
        "settings": (lambda: activated(SETTINGS_NAME) and focused("Instellingen bewaren"), ("shift+Tab", "Up"),
                     "stepped"),
        "stepped": (lambda: seen("object:property-change:accessible-value", WAITING_TIME), ("alt+F4",),
                    "settings-closed"),
        "settings-closed": (back_at_the_draw_button, ("alt+F4",), "closing"),
    }
    deadlines = {"start": 30, "drawing": 60, "closing": 10}
    awaited = {"start": "the main window with the draw button focused", "typed": "the new count, told",
               "drawing": "the result window", "result": "the result button taking the focus",
               "repeat": "the repeat's result window with its button focused", "about": "the About window",
               "settings": "the settings window", "stepped": "the waiting time's value change"}

    def step():
        now = recorder.at()
        phase = state["phase"]
        if program.poll() is not None and phase != "closing":
            state["error"] = "zoppel ended early (exit %s)" % program.returncode
            pyatspi.Registry.stop()
            return False
        if phase == "closing":
            if program.poll() is not None or now - state["since"] > deadlines["closing"]:
                pyatspi.Registry.stop()
                return False
            return True
        reached, keys, following = steps[phase]
        if reached():
            since = recorder.at()
            if keys:
                key(*keys)
            state.update(phase=following, since=since)
        elif now - state["since"] > deadlines.get(phase, 15):
            state["error"] = "waited %d s for %s" % (deadlines.get(phase, 15),
                                                     awaited.get(phase, "the main window with the draw button focused"))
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
