#!/usr/bin/env python3
"""Stands in for ssh between sshfs and the server, counts the SFTP requests that sshfs sends, and can stop the
session at any one of them, so that a test cuts the server off at exactly the Nth request of a save.

    sshfs ... -o ssh_command=python3 sftpcut.py CONTROL_SOCKET

sshfs appends ssh's arguments, which go to the real ssh unchanged. SFTP packets are a 4-byte length, a type
byte and, but for INIT and VERSION, a 4-byte request id, which the reply repeats. A test talks to the unix
socket CONTROL_SOCKET, one line a command, on one connection:

    count        -> "count M": the requests forwarded so far
    arm N        -> "armed"; then, once the Nth request from now has reached the server and its reply has
                    come back here, "cut": that reply is withheld, and nothing more passes either way, so the
                    test can end the session (kill the server's sftp-server) or drop the link as if it had
                    happened right then
    release      -> "released": what was held goes on (the requests into the link, which may drop them);
                    the withheld reply is dropped, as lost on the way
    hold-type T  -> "armed"; then "cut" when a request of SFTP type T comes (6 is a write): it and all after
                    it are held back, not sent, until "release"
    disarm       -> "disarmed K": K requests forwarded since arm, when the save needed fewer than N

When ssh ends, so does this program, and sshfs sees its connection end.
"""

import os
import socket
import struct
import subprocess
import sys
import threading

INIT = 1
VERSION = 2


class Packets:
    """Splits a byte stream into whole SFTP packets."""

    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        out = []
        while len(self.buffer) >= 4:
            length = struct.unpack(">I", self.buffer[:4])[0]
            if len(self.buffer) < 4 + length:
                break
            out.append(self.buffer[:4 + length])
            self.buffer = self.buffer[4 + length:]
        return out


def request_id(packet):
    if len(packet) < 9 or packet[4] in (INIT, VERSION):
        return None
    return struct.unpack(">I", packet[5:9])[0]


class Cut:
    def __init__(self, ssh):
        self.ssh = ssh
        self.lock = threading.Lock()
        self.forwarded = 0
        self.armed_at = None
        self.target = None
        self.waiting_id = None
        self.holding = False
        self.held_up = []
        self.held_down = []
        self.notify = None
        self.hold_type = None

    def _say(self, line):
        if self.notify is not None:
            try:
                self.notify.sendall(line.encode() + b"\n")
            except OSError:
                pass

    def up(self, packet):
        with self.lock:
            if self.holding:
                self.held_up.append(packet)
                return
            if self.hold_type is not None and len(packet) > 4 and packet[4] == self.hold_type:
                self.hold_type = None
                self.holding = True
                self.held_up.append(packet)
                self._say("cut")
                return
            if self.waiting_id is not None:
                # The Nth request is on its way: anything after it waits until the test has cut.
                self.held_up.append(packet)
                return
            self.ssh.stdin.write(packet)
            self.ssh.stdin.flush()
            rid = request_id(packet)
            if rid is None:
                return
            self.forwarded += 1
            if self.target is not None and self.forwarded - self.armed_at == self.target:
                self.waiting_id = rid

    def down(self, packet):
        with self.lock:
            if self.holding:
                self.held_down.append(packet)
                return
            if self.waiting_id is not None and request_id(packet) == self.waiting_id:
                self.waiting_id = None
                self.target = None
                self.holding = True
                self._say("cut")
                return
        os.write(1, packet)

    def release(self):
        with self.lock:
            for packet in self.held_up:
                self.ssh.stdin.write(packet)
            self.ssh.stdin.flush()
            self.held_up = []
            self.held_down = []
            self.holding = False
            self.waiting_id = None


def pump_up(cut):
    packets = Packets()
    while True:
        data = os.read(0, 65536)
        if not data:
            break
        for p in packets.feed(data):
            try:
                cut.up(p)
            except (BrokenPipeError, ValueError):
                return
    try:
        cut.ssh.stdin.close()
    except OSError:
        pass


def pump_down(cut):
    packets = Packets()
    while True:
        data = cut.ssh.stdout.read1(65536)
        if not data:
            break
        for p in packets.feed(data):
            cut.down(p)


def control(cut, path):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(cut, conn), daemon=True).start()


def serve(cut, conn):
    for line in conn.makefile("r"):
        words = line.split()
        if not words:
            continue
        with cut.lock:
            if words[0] == "count":
                answer = f"count {cut.forwarded}"
            elif words[0] == "arm":
                cut.notify = conn
                cut.armed_at = cut.forwarded
                cut.target = int(words[1])
                answer = "armed"
            elif words[0] == "hold-type":
                cut.notify = conn
                cut.hold_type = int(words[1])
                answer = "armed"
            elif words[0] == "disarm":
                answer = f"disarmed {cut.forwarded - (cut.armed_at or 0)}"
                cut.target = None
            elif words[0] == "release":
                answer = None
            else:
                answer = "unknown"
        if words[0] == "release":
            cut.release()
            answer = "released"
        try:
            conn.sendall(answer.encode() + b"\n")
        except OSError:
            return


def main():
    path = sys.argv[1]
    ssh = subprocess.Popen(["ssh", *sys.argv[2:]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    cut = Cut(ssh)
    threading.Thread(target=control, args=(cut, path), daemon=True).start()
    threading.Thread(target=pump_up, args=(cut,), daemon=True).start()
    pump_down(cut)
    ssh.wait()
    with cut.lock:
        cut._say("ended")
    try:
        os.unlink(path)
    except OSError:
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
