#!/usr/bin/env python3
"""Reads every #include of the program's sources and fails on a broken layer rule.

The rules are ARCHITECTURE.md's, read from it: the folder order (its "core:" and "windows:" lines) and the
system-specific units (every `*_posix.cpp`, `*_win32.cpp` and `*_xcb.cpp` that it names). A rule that
is broken is reported with the file, the line, the rule and why the rule is there.

    check_layers.py SOURCE_DIR [--qtcore DIR]

--qtcore names Qt's QtCore header folder: a <Q...> header of a core/ file must be there.
"""

import argparse
import os
import re
import sys

SOURCES = (".h", ".cpp")
SYSTEM_SUFFIXES = ("_posix.cpp", "_win32.cpp", "_xcb.cpp")

# Headers of the systems themselves, POSIX, Linux, X11, XCB and Win32: a name, or a folder ending in "/".
SYSTEM_HEADERS = {
    "unistd.h", "fcntl.h", "pwd.h", "grp.h", "pthread.h", "dirent.h", "dlfcn.h", "poll.h", "spawn.h",
    "syslog.h", "termios.h", "semaphore.h", "sched.h", "signal.h", "netdb.h", "mntent.h", "utmp.h",
    "utmpx.h", "ftw.h", "glob.h", "libgen.h", "sys/", "linux/", "asm/", "netinet/", "arpa/", "xcb/",
    "X11/", "xkbcommon/", "wayland-client.h", "wayland-client-core.h", "windows.h", "winternl.h",
    "winbase.h", "winuser.h", "winnt.h", "winerror.h", "winsock2.h", "ws2tcpip.h", "shlobj.h",
    "shellapi.h", "shlwapi.h", "aclapi.h", "sddl.h", "ntstatus.h", "wtsapi32.h", "dwmapi.h", "io.h",
    "direct.h", "process.h", "tlhelp32.h", "psapi.h", "userenv.h", "lm.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

WHY = {
    "layer": "a core/ file is built into the QtCore-only library, which the tests, the fuzzers and the "
             "benchmarks link without widgets",
    "order": "a folder builds on those to its left only, so that none of them needs it and the folders "
             "form no circle",
    "circle": "units that include each other can be neither understood nor tested one without the "
              "other: where a lower unit must call up, give it an interface the upper one fills in; "
              "where the two are one job, merge them",
    "system": "the system's own calls stand in the system-specific units only, so that a port to "
              "another system fills in those and nothing else",
    "named": "ARCHITECTURE.md lists every system-specific unit, so that a port knows all it must "
             "write",
    "unknown": "an include of the program's own that names no file is a typing error or a file "
               "moved without its includers",
}


class Failure:
    def __init__(self, path, line, rule, text):
        self.path, self.line, self.rule, self.text = path, line, rule, text

    def __str__(self):
        where = f"{self.path}:{self.line}" if self.line else self.path
        return f"{where}: {self.text} [{self.rule}: {WHY[self.rule]}]"


def read_architecture(path):
    """The folder orders ("core" and "windows", each a list from left to right) and the system units."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    orders = {}
    for layer in ("core", "windows"):
        m = re.search(rf"^\s*{layer}:\s*(.+)$", text, re.MULTILINE)
        if not m:
            raise ValueError(f"{path} has no line '{layer}: a <- b <- ...' giving the folder order")
        orders[layer] = [part.strip(" `;.") for part in m.group(1).split("<-")]
    named = set(re.findall(r"`([\w./-]+(?:%s))`" % "|".join(re.escape(s) for s in SYSTEM_SUFFIXES), text))
    return orders, named


# Folders of the source tree that are not the program's: they test or measure it and may include any unit.
NOT_PROGRAM = {"tests", "bench", "fuzz"}


def program_folders(root):
    """Every top folder of the program, also one that ARCHITECTURE.md does not place (which fails)."""
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if (os.path.isdir(path) and name not in NOT_PROGRAM and not name.startswith((".", "build")) and
                not os.path.exists(os.path.join(path, "CMakeCache.txt"))):
            yield name


def source_files(root, folders):
    for folder in folders:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCES):
                    yield os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1) == '"', m.group(2)


def folder_of(path):
    """(top folder, layer) of a program file: app/windowset.cpp is ("app", "windows")."""
    parts = path.split("/")
    return parts[0], "core" if len(parts) > 2 and parts[1] == "core" else "windows"


def unit_of(path):
    """A unit is a header with its sources: platform/nativefocus_xcb.cpp belongs to platform/nativefocus."""
    for suffix in SYSTEM_SUFFIXES:
        if path.endswith(suffix):
            return path[: -len(suffix)]
    return os.path.splitext(path)[0]


def is_system_header(name):
    return any(name.startswith(h) if h.endswith("/") else name == h for h in SYSTEM_HEADERS)


def is_qtcore_header(name, qtcore):
    """Whether an include is no Qt header or one of QtCore's: <QtCore/QFile>, or <QFile> among QtCore's."""
    if name.startswith("Qt") and "/" in name:
        return name.split("/")[0] == "QtCore"
    if not name.startswith("Q") or not qtcore:
        return True
    return os.path.exists(os.path.join(qtcore, name))


def placed(folder, layer, orders):
    """A folder's name in its layer's order line, or None where the line does not place it."""
    name = f"{folder}/core" if layer == "core" else folder
    return name if name in orders[layer] else None


def check_order(path, number, target, orders):
    folder, layer = folder_of(path)
    to_folder, to_layer = folder_of(target)
    if layer == "core" and to_layer != "core":
        return Failure(path, number, "layer", f"includes {target}: a core/ file includes only core/ files")
    if layer == to_layer:
        order, mine, theirs = orders[layer], placed(folder, layer, orders), placed(to_folder, to_layer, orders)
        if theirs is None:
            return Failure(path, number, "order", f"includes {target}, whose folder ARCHITECTURE.md's line "
                                                  f"'{layer}:' does not place")
    else:
        # Windows include the core/ of their own folder and of those to its left in the windows' order.
        order, mine, theirs = orders["windows"], folder, to_folder
        if theirs not in order:
            return Failure(path, number, "order", f"includes {target}, whose folder ARCHITECTURE.md's line "
                                                  f"'windows:' does not place")
    if order.index(theirs) > order.index(mine):
        return Failure(path, number, "order", f"includes {target}: upward, {theirs} stands to the right of "
                                              f"{mine} in '{' <- '.join(order)}'")
    return None


def find_circles(edges):
    """Each circle of units once, as a list of (unit, line, included unit) steps, by Tarjan's components."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for to in sorted(edges.get(unit, {})):
            if to not in index:
                visit(to)
                low[unit] = min(low[unit], low[to])
            elif to in on_stack:
                low[unit] = min(low[unit], index[to])
        if low[unit] == index[unit]:
            component = []
            while True:
                u = stack.pop()
                on_stack.discard(u)
                component.append(u)
                if u == unit:
                    break
            if len(component) > 1:
                components.append(sorted(component))

    sys.setrecursionlimit(10000)
    for unit in sorted(edges):
        if unit not in index:
            visit(unit)

    circles = []
    for component in components:
        inside = set(component)
        # The shortest way back from the component's first unit to itself.
        start = component[0]
        paths = {start: []}
        frontier = [start]
        found = None
        while frontier and found is None:
            nxt = []
            for u in frontier:
                for to, where in sorted(edges.get(u, {}).items()):
                    if to not in inside:
                        continue
                    step = paths[u] + [(u, where, to)]
                    if to == start:
                        found = step
                        break
                    if to not in paths:
                        paths[to] = step
                        nxt.append(to)
                if found:
                    break
            frontier = nxt
        circles.append(found)
    return circles


def check(root, architecture, qtcore=None):
    orders, named = read_architecture(architecture)
    failures = []
    files = list(source_files(root, program_folders(root)))
    edges = {}
    for path in files:
        system_unit = path.endswith(SYSTEM_SUFFIXES)
        if system_unit and path not in named:
            failures.append(Failure(path, 0, "named", "a system-specific unit that ARCHITECTURE.md does not name"))
        folder, layer = folder_of(path)
        is_placed = placed(folder, layer, orders) is not None
        if not is_placed:
            failures.append(Failure(path, 0, "order", f"its folder has no place in ARCHITECTURE.md's line '{layer}:'"))
        for number, quoted, name in includes(root, path):
            if not quoted:
                if is_system_header(name) and not (system_unit and path in named):
                    failures.append(Failure(path, number, "system",
                                            f"includes <{name}>, a system header, outside the system-specific "
                                            f"units"))
                elif layer == "core" and not is_qtcore_header(name, qtcore):
                    failures.append(Failure(path, number, "layer",
                                            f"includes <{name}>, which is not QtCore's: a core/ file uses QtCore "
                                            f"only"))
                continue
            if not os.path.exists(os.path.join(root, name)):
                failures.append(Failure(path, number, "unknown", f"includes \"{name}\", which is no file"))
                continue
            failure = check_order(path, number, name, orders) if is_placed else None
            if failure:
                failures.append(failure)
            if unit_of(name) != unit_of(path):
                edges.setdefault(unit_of(path), {}).setdefault(unit_of(name), (path, number))
    for circle in find_circles(edges):
        steps = ", ".join(f"{where[0]}:{where[1]} includes {to}" for _, where, to in circle)
        first = circle[0][1]
        failures.append(Failure(first[0], first[1], "circle",
                                f"a circle of includes: {' -> '.join([u for u, _, _ in circle] + [circle[0][0]])} "
                                f"({steps})"))
    return files, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("--qtcore")
    args = parser.parse_args()
    root = os.path.abspath(args.source)
    try:
        files, failures = check(root, os.path.join(root, "ARCHITECTURE.md"), args.qtcore)
    except ValueError as e:
        print(e)
        return 1
    for failure in failures:
        print(failure)
    print(f"{len(files)} files read, {len(failures)} broken rules")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
