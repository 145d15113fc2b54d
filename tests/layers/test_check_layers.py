#!/usr/bin/env python3
"""The include checker on small trees of its own: each broken rule is found, with its file and line, and a
tree that keeps the rules passes."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

ARCHITECTURE = """\
```
core:    platform/core <- settings/core
windows: platform <- controls <- settings <- app
```
The system-specific units: `platform/core/calls_posix.cpp`, `platform/core/calls_win32.cpp`, `platform/focus_xcb.cpp`.
"""

# A tree that keeps every rule; each case below adds files to it or replaces some.
CLEAN = {
    "platform/core/calls.h": "#pragma once\n#include <QString>\n",
    "platform/core/calls_posix.cpp": '#include "platform/core/calls.h"\n#include <unistd.h>\n#include <sys/stat.h>\n',
    "platform/core/calls_win32.cpp": '#include "platform/core/calls.h"\n#include <windows.h>\n',
    "platform/focus.h": "#pragma once\n#include <QWidget>\n",
    "platform/focus_xcb.cpp": '#include "platform/focus.h"\n#include <xcb/xcb.h>\n',
    "platform/form.h": '#pragma once\n#include "platform/focus.h"\n',
    "platform/form.cpp": '#include "platform/form.h"\n#include "platform/core/calls.h"\n',
    "settings/core/file.h": '#pragma once\n#include "platform/core/calls.h"\n#include <QStringList>\n',
    "settings/Unit6.cpp": '#include "platform/form.h"\n#include "controls/picture.h"\n#include <QPushButton>\n',
    "controls/picture.h": '#pragma once\n#include "platform/form.h"\n',
    "app/main.cpp": '#include "settings/core/file.h"\n#include "platform/form.h"\n',
}

# name, files added or replaced, the broken rules expected as (file, line, rule)
CASES = [
    ("a tree that keeps the rules", {}, []),
    ("upward between window folders", {"platform/app.cpp": '#include <QIcon>\n#include "controls/picture.h"\n'},
     [("platform/app.cpp", 2, "order")]),
    ("windows including a core/ of a folder to their right",
     {"platform/handler.cpp": '#include "settings/core/file.h"\n'}, [("platform/handler.cpp", 1, "order")]),
    ("upward between core folders", {"platform/core/clock.cpp": '#include "settings/core/file.h"\n'},
     [("platform/core/clock.cpp", 1, "order")]),
    ("core including a window file", {"settings/core/keys.h": '#pragma once\n#include "platform/form.h"\n'},
     [("settings/core/keys.h", 2, "layer")]),
    ("core including a widget header", {"settings/core/keys.h": "#pragma once\n#include <QWidget>\n"},
     [("settings/core/keys.h", 2, "layer")]),
    ("core including a widget header by its module", {"settings/core/keys.h": "#include <QtWidgets/QWidget>\n"},
     [("settings/core/keys.h", 1, "layer")]),
    ("core including QtCore by its module", {"settings/core/keys.h": "#include <QtCore/QFile>\n"}, []),
    ("a folder that the order does not place", {"draw/Unit3.cpp": '#include "platform/form.h"\n'},
     [("draw/Unit3.cpp", 0, "order")]),
    ("an include of a folder that the order does not place",
     {"draw/list.h": "#pragma once\n", "app/main.cpp": '#include "draw/list.h"\n'},
     [("draw/list.h", 0, "order"), ("app/main.cpp", 1, "order")]),
    ("a circle of two units", {"controls/bitmap.h": '#pragma once\n#include "controls/picture.h"\n',
                               "controls/picture.cpp": '#include "controls/bitmap.h"\n'},
     [("controls/bitmap.h", 2, "circle")]),
    ("a circle of three units, through a system-specific source",
     {"platform/form.cpp": '#include "platform/form.h"\n#include "platform/boxes.h"\n',
      "platform/boxes.h": '#pragma once\n#include "platform/handler.h"\n',
      "platform/handler.h": "#pragma once\n",
      "platform/handler_xcb.cpp": '#include "platform/form.h"\n'},
     [("platform/boxes.h", 2, "circle"), ("platform/handler_xcb.cpp", 0, "named")]),
    ("a POSIX header in a window", {"settings/Unit6.cpp": '#include "platform/form.h"\n#include <unistd.h>\n'},
     [("settings/Unit6.cpp", 2, "system")]),
    ("an X11 header in a window", {"controls/picture.cpp": '#include "controls/picture.h"\n#include <X11/Xlib.h>\n'},
     [("controls/picture.cpp", 2, "system")]),
    ("a Win32 header in core", {"platform/core/calls.cpp": "#include <windows.h>\n"},
     [("platform/core/calls.cpp", 1, "system")]),
    ("a Linux header beside a system unit", {"platform/core/calls.cpp": "#include <linux/fs.h>\n"},
     [("platform/core/calls.cpp", 1, "system")]),
    ("a system-specific unit that ARCHITECTURE.md does not name",
     {"platform/state_xcb.cpp": '#include "platform/form.h"\n#include <xcb/xcb.h>\n'},
     [("platform/state_xcb.cpp", 0, "named"), ("platform/state_xcb.cpp", 2, "system")]),
    ("an include of no file", {"app/main.cpp": '#include "app/windowset.h"\n'}, [("app/main.cpp", 1, "unknown")]),
]


class CheckLayers(unittest.TestCase):
    def run_case(self, files):
        with tempfile.TemporaryDirectory() as root:
            qtcore = os.path.join(root, "qt", "QtCore")
            os.makedirs(qtcore)
            for name in ("QString", "QStringList"):
                open(os.path.join(qtcore, name), "w").close()
            with open(os.path.join(root, "ARCHITECTURE.md"), "w") as f:
                f.write(ARCHITECTURE)
            for path, text in {**CLEAN, **files}.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            _, failures = check_layers.check(root, os.path.join(root, "ARCHITECTURE.md"), qtcore)
            return failures

    def test_rules(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                failures = self.run_case(files)
                self.assertEqual(sorted((f.path, f.line, f.rule) for f in failures), sorted(expected),
                                 "\n".join(map(str, failures)))
                for failure in failures:
                    # The message names the file and line, and why the rule is there.
                    where = f"{failure.path}:{failure.line}: " if failure.line else f"{failure.path}: "
                    self.assertTrue(str(failure).startswith(where), str(failure))
                    self.assertIn(check_layers.WHY[failure.rule], str(failure))

    def test_order_missing_from_architecture(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "ARCHITECTURE.md")
            with open(path, "w") as f:
                f.write("windows: platform <- app\n")
            with self.assertRaises(ValueError):
                check_layers.check(root, path)


if __name__ == "__main__":
    unittest.main()
