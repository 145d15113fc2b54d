/*
 * Carries a termination signal out of the signal handler, where little may be called, into the
 * event loop: noteSignal writes a byte to a socket pair, and a notifier on the other end runs the
 * callback.
 */
#include "platform/core/sessionend.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};

void noteSignal(int)
{
    const int saved = errno;
    // Restoring the default actions first is what makes a second signal end the process.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    for (int signal : Signals)
        ::sigaction(signal, &fallback, nullptr);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void onTerminationSignal(QObject *context, std::function<void()> handler)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, handler = std::move(handler)] {
        char byte;
        // Ends because the socket is non-blocking: once empty, read returns -1.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        notifier->setEnabled(false);
        handler();
    });
    // Installed last, as noteSignal needs the socket pair.
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
        ::sigaction(signal, &action, nullptr);
}
