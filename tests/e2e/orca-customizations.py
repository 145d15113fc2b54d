"""Loaded by the screen reader from its settings folder: every utterance, with the time, to a log.

No synthesiser is needed. Without a speech server the reader still goes through its own speech path, so
the wrap below sees what a user would hear, at the time they would hear it (CLOCK_MONOTONIC, the clock
of the test that reads the log).
"""
import json
import os
import time

import orca.settings
import orca.speech

orca.settings.speechServerFactory = ""
orca.settings.speechFactoryModules = []

_log = open(os.environ["ORCA_SPEECH_LOG"], "a", buffering=1)
_speak = orca.speech._speak
_speakKeyEvent = orca.speech.speakKeyEvent


def _record(kind, text, interrupt):
    _log.write(json.dumps({"t": time.monotonic(), "kind": kind, "text": text, "interrupt": bool(interrupt)}) + "\n")


def speak(text, acss, interrupt):
    _record("text", text, interrupt)
    _speak(text, acss, interrupt)


def speakKeyEvent(event, acss=None):
    _record("key", event.event_string, True)
    _speakKeyEvent(event, acss)


orca.speech._speak = speak
orca.speech.speakKeyEvent = speakKeyEvent
