#!/usr/bin/env python3
"""A keyboard and a pointer for a Wayland compositor that has none (sway with headless outputs).

One client holds a virtual keyboard and a virtual pointer for its whole life, so the seat keeps both
and the program under test stays bound to them. It reads one command a line on stdin and answers "ok"
on stdout once the compositor has processed it:

    key alt+F4          press the keys together, release them in reverse order
    type Dirk de Vries  type a text (US layout: letters, digits, blank, . , - = / ;)
    click X Y           move to X, Y (logical pixels of the screen) and click the left button
    quit

It speaks the Wayland wire protocol itself: Debian 12 has no packaged client for the two protocols.
"""
import os
import socket
import struct
import sys
import time

# Linux input event codes.
KEYS = {
    "esc": 1, "minus": 12, "equal": 13, "backspace": 14, "tab": 15, "return": 28, "enter": 28,
    "ctrl": 29, "semicolon": 39, "shift": 42, "comma": 51, "period": 52, "slash": 53, "alt": 56,
    "space": 57, "up": 103, "down": 108, "left": 105, "right": 106, "home": 102, "end": 107,
    "menu": 127, "delete": 111,
}
for i, name in enumerate(["f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"]):
    KEYS[name] = 59 + i
for row, start in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    for i, c in enumerate(row):
        KEYS[c] = start + i
for i, c in enumerate("1234567890"):
    KEYS[c] = 2 + i
CHARS = {" ": "space", ".": "period", ",": "comma", "-": "minus", "=": "equal", "/": "slash", ";": "semicolon"}
MODIFIER_MASKS = {"shift": 1, "ctrl": 4, "alt": 8}
BTN_LEFT = 0x110

KEYMAP = b"""xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us+inet(evdev)" };
};
\0"""


class Wayland:
    def __init__(self):
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ.get("WAYLAND_DISPLAY", "wayland-0"))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""
        self.globals = {}
        self.callbacks = set()
        self.done = set()
        self.registry = None

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b"", fds=()):
        header = struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode)
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("<%di" % len(fds), *fds))] if fds else []
        self.sock.sendmsg([header + payload], ancillary)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def read_events(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise SystemExit("wlinput: the compositor closed the connection")
        self.buffer += chunk
        while len(self.buffer) >= 8:
            obj, word = struct.unpack_from("<II", self.buffer)
            size, opcode = word >> 16, word & 0xFFFF
            if len(self.buffer) < size:
                break
            payload, self.buffer = self.buffer[8:size], self.buffer[size:]
            self.event(obj, opcode, payload)

    def event(self, obj, opcode, payload):
        if obj == 1 and opcode == 0:
            _, code, length = struct.unpack_from("<III", payload)
            raise SystemExit("wlinput: protocol error %d: %s" % (code, payload[12:12 + length - 1].decode()))
        if obj == self.registry and opcode == 0:
            name, length = struct.unpack_from("<II", payload)
            interface = payload[8:8 + length - 1].decode()
            version = struct.unpack_from("<I", payload, 8 + length + (-length % 4))[0]
            self.globals[interface] = (name, version)
        elif opcode == 0 and obj in self.callbacks:
            self.done.add(obj)

    def roundtrip(self):
        callback = self.new_id()
        self.callbacks.add(callback)
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while callback not in self.done:
            self.read_events()

    def bind(self, interface, version):
        if interface not in self.globals:
            raise SystemExit("wlinput: the compositor offers no " + interface)
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, 0, struct.pack("<I", name) + self.string(interface)
                  + struct.pack("<II", min(version, offered), obj))
        return obj

    def start(self):
        self.registry = self.new_id()
        self.send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.roundtrip()
        seat = self.bind("wl_seat", 1)
        keyboards = self.bind("zwp_virtual_keyboard_manager_v1", 1)
        pointers = self.bind("zwlr_virtual_pointer_manager_v1", 1)
        self.keyboard = self.new_id()
        self.send(keyboards, 0, struct.pack("<II", seat, self.keyboard))
        fd = os.memfd_create("keymap")
        os.write(fd, KEYMAP)
        self.send(self.keyboard, 0, struct.pack("<II", 1, len(KEYMAP)), fds=[fd])  # XKB v1
        os.close(fd)
        self.pointer = self.new_id()
        self.send(pointers, 0, struct.pack("<II", seat, self.pointer))
        self.roundtrip()

    @staticmethod
    def now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def key(self, code, pressed):
        self.send(self.keyboard, 1, struct.pack("<III", self.now(), code, 1 if pressed else 0))

    def modifiers(self, mask):
        self.send(self.keyboard, 2, struct.pack("<IIII", mask, 0, 0, 0))

    def chord(self, names):
        codes, mask = [], 0
        for name in names:
            codes.append(KEYS[name.lower()])
            mask |= MODIFIER_MASKS.get(name.lower(), 0)
            if name.lower() in MODIFIER_MASKS:
                self.modifiers(mask)
            self.key(codes[-1], True)
        for code, name in reversed(list(zip(codes, names))):
            self.key(code, False)
            if name.lower() in MODIFIER_MASKS:
                mask &= ~MODIFIER_MASKS[name.lower()]
                self.modifiers(mask)

    def type(self, text):
        for c in text:
            name = CHARS.get(c, c.lower())
            self.chord(["shift", name] if c.isupper() else [name])
            self.roundtrip()
            time.sleep(0.02)

    def click(self, x, y, width, height):
        self.send(self.pointer, 1, struct.pack("<IIIII", self.now(), x, y, width, height))  # motion_absolute
        self.send(self.pointer, 4)  # frame
        self.roundtrip()
        time.sleep(0.05)
        for state in (1, 0):
            self.send(self.pointer, 2, struct.pack("<III", self.now(), BTN_LEFT, state))
            self.send(self.pointer, 4)
            self.roundtrip()
            time.sleep(0.05)


def main():
    width, height = (int(v) for v in sys.argv[1:3]) if len(sys.argv) >= 3 else (1280, 1024)
    wl = Wayland()
    wl.start()
    print("ready", flush=True)
    for line in sys.stdin:
        command, _, rest = line.strip().partition(" ")
        if command == "key":
            wl.chord(rest.split("+"))
        elif command == "type":
            wl.type(rest)
        elif command == "click":
            x, y = (int(v) for v in rest.split())
            wl.click(x, y, width, height)
        elif command == "quit":
            break
        elif command:
            print("error: unknown command " + command, flush=True)
            continue
        wl.roundtrip()
        print("ok", flush=True)


if __name__ == "__main__":
    main()
