"""An X server of its own (Xvfb and openbox) for the tests that drive the real program from Python."""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def start_x(artifacts, processes):
    """Starts Xvfb on the first free display from :60 and openbox on it; sets DISPLAY."""
    for n in range(60, 100):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        log = open(os.path.join(artifacts, "xvfb.log"), "a")
        xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=log, stderr=log)
        for _ in range(50):
            if subprocess.call(["xdpyinfo", "-display", ":%d" % n], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL) == 0:
                os.environ["DISPLAY"] = ":%d" % n
                processes.append(xvfb)
                wm_log = open(os.path.join(artifacts, "openbox.log"), "a")
                processes.append(subprocess.Popen(["openbox", "--sm-disable"], stdout=wm_log, stderr=wm_log))
                time.sleep(1)
                return
            if xvfb.poll() is not None:
                break
            time.sleep(0.1)
        xvfb.kill()
        xvfb.wait()
    fail("no free X display between :60 and :99")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def accessible_session(prefix, run):
    """Runs run(zoppel, artifacts, work, processes) on an X server of its own with the accessibility bus
    started, from the command line's ZOPPEL_BINARY ARTIFACTS_DIR, in a work folder of its own; stops every
    process it or run started, the last first."""
    zoppel, artifacts = sys.argv[1:3]
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    processes = []
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        start_x(artifacts, processes)
        bus_log = open(os.path.join(artifacts, "at-spi.log"), "a")
        processes.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                          stdout=bus_log, stderr=bus_log))
        run(zoppel, artifacts, work, processes)
    finally:
        for process in reversed(processes):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)
