#!/usr/bin/python3
"""The settings window's waiting time as a screen reader reads and edits it: as text, over AT-SPI.

Runs the program on an X server of its own (Xvfb and openbox) with its accessibility always on, on the
session bus of dbus-run-session, and opens the settings window. Through the spin button's Text and
EditableText interfaces it reads the number the file holds, replaces it, inserts and deletes digits, and
checks that a letter is refused, that each edit is told as a text change, and that the value follows the
text. Saving then writes what was edited. Each step waits for the state it needs, with a deadline.

    dbus-run-session -- atspi_spinedit.py ZOPPEL_BINARY ARTIFACTS_DIR
"""
import os
import shutil
import subprocess
import time

import pyatspi
from gi.repository import GLib

from xsession import accessible_session, fail

MAIN_NAME = "Dorvik's Zoriduvuvu Programma"
SETTINGS_NAME = "Instellingen"
WAITING_TIME = "Minimale wachttijd in minuten"
SAVE_BUTTON = "Instellingen bewaren"
DEADLINE = 30


def find(accessible, predicate, depth=0):
    """The first object below an accessible object (itself included) that the predicate takes."""
    if accessible is None or depth > 10:
        return None
    try:
        if predicate(accessible):
            return accessible
        children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
    except Exception:  # the object went away while it was read
        return None
    for child in children:
        found = find(child, predicate, depth + 1)
        if found is not None:
            return found
    return None


def program_window(name):
    """The program's showing window of that name, or None."""
    def showing_window(a):
        return a.name == name and a.getRoleName() in ("frame", "dialog", "filler", "window") \
            and a.getState().contains(pyatspi.STATE_SHOWING)
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Zoppel":
            found = find(app, showing_window)
            if found is not None:
                return found
    return None


def ini_value(path, section, key):
    """The value of a key in the settings file, sections and keys compared without case, or None."""
    if not os.path.exists(path):
        return None
    current = None
    with open(path, "rb") as ini:
        for raw in ini.read().decode("utf-8", "replace").splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1].lower()
            elif current == section.lower() and "=" in line and line.split("=", 1)[0].lower() == key.lower():
                return line.split("=", 1)[1]
    return None


def run(zoppel, artifacts, work, processes):
    shutil.copy(zoppel, os.path.join(work, "zoppel"))
    ini = os.path.join(work, "zoppel.ini")
    with open(ini, "wb") as out:
        out.write(b"[Info]\r\nHelp=0\r\n[Instellingen]\r\nWachttijd=30\r\n[Deelnemers]\r\nAnna=Anna\r\nBram=Bram\r\n")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("WAYLAND_DISPLAY", None)
    app_log = open(os.path.join(artifacts, "zoppel.log"), "a")

    changes = []

    def on_text_changed(event):
        try:
            if event.source is not None and event.source.name == WAITING_TIME:
                changes.append((str(event.type), event.detail1, event.detail2, str(event.any_data)))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
    program = subprocess.Popen(["./zoppel"], cwd=work, env=env, stdout=app_log, stderr=app_log)
    processes.append(program)

    state = {"spin": None, "error": None}

    def key(*keys):
        subprocess.call(["xdotool", "key", "--delay", "60"] + list(keys))

    def spin():
        return state["spin"]

    def text():
        return spin().queryText().getText(0, -1)

    def edit(action, expected):
        """A step that makes one edit and is done when the box shows what it should."""
        done = {"sent": False}

        def step():
            if not done["sent"]:
                del changes[:]
                action(spin().queryEditableText())
                done["sent"] = True
            return text() == expected
        return step

    def told(kind):
        def step():
            return any(change[0].startswith("object:text-changed:" + kind) for change in changes)
        return step

    def open_settings():
        if program_window(MAIN_NAME) is None:
            return False
        key("alt+i", "Return")
        return True

    def settings_shown():
        window = program_window(SETTINGS_NAME)
        if window is None:
            return False
        state["spin"] = find(window, lambda a: a.name == WAITING_TIME and a.getRoleName() == "spin button")
        return state["spin"] is not None

    def reads_the_file():
        box = spin()
        interfaces = box.get_interfaces()
        for needed in ("Text", "EditableText", "Value"):
            if needed not in interfaces:
                raise AssertionError("the waiting time has no %s interface (it has %s)" % (needed, interfaces))
        if text() != "30" or box.queryText().characterCount != 2:
            raise AssertionError("the waiting time reads '%s' as text, expected the file's 30" % text())
        return True

    def value_follows(expected):
        def step():
            return spin().queryValue().currentValue == expected
        return step

    def refuses_a_letter():
        spin().queryEditableText().insertText(1, "x", 1)
        if text() != "45":
            raise AssertionError("a letter went into the waiting time: '%s'" % text())
        return True

    def save():
        button = find(program_window(SETTINGS_NAME), lambda a: a.name == SAVE_BUTTON and a.getRoleName() == "push button")
        if button is None:
            return False
        button.queryAction().doAction(0)
        return True

    def saved():
        return ini_value(ini, "instellingen", "Wachttijd") == "95"

    def close():
        key("alt+F4")
        return True

    steps = [
        ("the main window comes up", open_settings),
        ("the settings window comes up with the waiting time", settings_shown),
        ("the waiting time reads as text", reads_the_file),
        ("the whole text replaced", edit(lambda e: e.setTextContents("45"), "45")),
        ("the replacement told as a text change", told("insert")),
        ("the value follows the text", value_follows(45)),
        ("a letter refused", refuses_a_letter),
        ("a digit deleted", edit(lambda e: e.deleteText(0, 1), "5")),
        ("the deletion told as a text change", told("delete")),
        ("a digit inserted", edit(lambda e: e.insertText(0, "9", 1), "95")),
        ("the value follows the insertion", value_follows(95)),
        ("the save button pressed", save),
        ("the edited waiting time saved", saved),
        ("the main window closed", close),
        ("the program ends", lambda: program.poll() is not None),
    ]
    progress = {"index": 0, "since": time.monotonic()}

    def tick():
        index = progress["index"]
        if index == len(steps):
            pyatspi.Registry.stop()
            return False
        name, step = steps[index]
        if program.poll() is not None and index < len(steps) - 1:
            state["error"] = "zoppel ended early (exit %s), before: %s" % (program.returncode, name)
        else:
            try:
                if step():
                    print("ok: " + name)
                    progress.update(index=index + 1, since=time.monotonic())
                elif time.monotonic() - progress["since"] > DEADLINE:
                    state["error"] = "not within %d s: %s" % (DEADLINE, name)
            except AssertionError as error:
                state["error"] = str(error)
            except Exception as error:  # an object that went away is read again on the next tick
                if time.monotonic() - progress["since"] > DEADLINE:
                    state["error"] = "not within %d s: %s (%s)" % (DEADLINE, name, error)
        if state["error"]:
            pyatspi.Registry.stop()
            return False
        return True

    GLib.timeout_add(100, tick)
    pyatspi.Registry.start()
    if state["error"]:
        if os.path.exists(ini):
            shutil.copy(ini, os.path.join(artifacts, "zoppel.ini"))
        fail(state["error"])
    print("the waiting time read and edited as text, and saved")


if __name__ == "__main__":
    accessible_session("zoppel-atspi-spin.", run)
