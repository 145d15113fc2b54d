// Starts a program and measures the time from its start to the mapping of its first top-level window with
// the given caption, then, after an idle time, its peak resident memory.
//
// The stopwatch listens for the X server's own MapNotify: it selects substructure notification on the
// root window before the program starts (and structure notification on every top-level as it is
// created, so a reparenting window manager changes nothing) and blocks in poll() on the connection, so
// the figure is taken within a fraction of a millisecond of the server mapping the window.
//
// The first paint is the first damage the server reports on that window after it was mapped: every
// top-level window gets a damage object when it is created, before it can draw anything.
//
// Usage: mapwatch [--caption TEXT] [--idle MS] [--timeout MS] -- PROGRAM [ARG...]
// Prints one line of JSON: {"map_ms": ..., "paint_ms": ..., "cpu_ms": ..., "vmhwm_kb": ..., "vmrss_kb": ...,
// "pid": ...}, where paint_ms is -1 if the window drew nothing within the idle time, and cpu_ms is the
// processor time (user + system) the program used from its start to its end by the signal.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A window created and gone again before we ask about it is no error for the stopwatch.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

std::string windowName(Display *dpy, Window w)
{
    const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, w, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    if (name.empty()) {
        XTextProperty text{};
        if (XGetWMName(dpy, w, &text) && text.value) {
            name.assign(reinterpret_cast<char *>(text.value), text.nitems);
            XFree(text.value);
        }
    }
    return name;
}

long windowPid(Display *dpy, Window w)
{
    const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (count == 1 && format == 32)
            pid = long(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    return pid;
}

long statusKb(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

void usage()
{
    std::fprintf(stderr, "usage: mapwatch [--caption TEXT] [--idle MS] [--timeout MS] -- PROGRAM [ARG...]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    std::string caption;
    int idleMs = 1000;
    int timeoutMs = 30000;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            usage();
        if (arg == "--caption")
            caption = argv[++i];
        else if (arg == "--idle")
            idleMs = std::atoi(argv[++i]);
        else if (arg == "--timeout")
            timeoutMs = std::atoi(argv[++i]);
        else
            usage();
    }
    if (i >= argc)
        usage();

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "mapwatch: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "mapwatch: the X server has no DAMAGE extension\n");
        return 2;
    }
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    const int fd = ConnectionNumber(dpy);

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("mapwatch: fork");
        return 2;
    }
    if (pid == 0) {
        close(fd);
        // The program's own output goes to our standard error, so standard output holds only the figures.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execv(argv[i], argv + i);
        std::perror("mapwatch: exec");
        _exit(127);
    }

    double mappedAt = -1;
    double paintedAt = -1;
    Window mapped = None;
    // Until the window has been mapped and has drawn, or the idle time after its mapping has passed.
    while (mappedAt < 0 || (paintedAt < 0 && nowMs() < mappedAt + idleMs)) {
        if (XPending(dpy) == 0) {
            const double left = mappedAt < 0 ? start + timeoutMs - nowMs() : mappedAt + idleMs - nowMs();
            int status = 0;
            if (mappedAt < 0 && (left <= 0 || waitpid(pid, &status, WNOHANG) == pid)) {
                std::fprintf(stderr, "mapwatch: no window \"%s\" was mapped\n", caption.c_str());
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return 1;
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, left < 100 ? int(std::max(left, 0.0)) + 1 : 100);
            continue;
        }
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == damageEvent + XDamageNotify) {
            const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
            if (mappedAt >= 0 && damage.drawable == mapped)
                paintedAt = nowMs();
        } else if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            XSelectInput(dpy, event.xcreatewindow.window, StructureNotifyMask);
            XDamageCreate(dpy, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == MapNotify && mappedAt < 0) {
            const double at = nowMs();
            const Window w = event.xmap.window;
            const long owner = windowPid(dpy, w);
            if (owner >= 0 && owner != long(pid))
                continue;
            if (!caption.empty() && windowName(dpy, w).find(caption) == std::string::npos)
                continue;
            mappedAt = at;
            mapped = w;
        }
    }

    const double idleLeft = mappedAt + idleMs - nowMs();
    if (idleLeft > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(long(idleLeft * 1e3)));
    const long hwm = statusKb(pid, "VmHWM");
    const long rss = statusKb(pid, "VmRSS");
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    XCloseDisplay(dpy);
    // The program does no work while idle and dies of the signal at once, so this is its start-up's cost.
    const double cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;

    std::printf("{\"map_ms\": %.3f, \"paint_ms\": %.3f, \"cpu_ms\": %.3f, \"vmhwm_kb\": %ld, \"vmrss_kb\": %ld, "
                "\"pid\": %d}\n",
                mappedAt - start, paintedAt < 0 ? -1.0 : paintedAt - start, cpuMs, hwm, rss, int(pid));
    return 0;
}
