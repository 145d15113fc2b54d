#include "platform/core/sessionend.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <windows.h>

namespace {

QObject *target = nullptr;
std::function<void()> onEnd;
HANDLE handled = nullptr;
std::atomic_flag told;

// Windows calls this on a thread of its own.
BOOL WINAPI noteControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // The second one goes on to the default handler, which ends the process at once.
    if (told.test_and_set())
        return FALSE;
    QMetaObject::invokeMethod(
        target,
        [] {
            onEnd();
            ::SetEvent(handled);
        },
        Qt::QueuedConnection);
    // A closed console ends the process as soon as this returns, and in any case after 5 s: wait for the
    // handler to have run.
    if (event == CTRL_CLOSE_EVENT)
        ::WaitForSingleObject(handled, 5000);
    return TRUE;
}

} // namespace

void onTerminationSignal(QObject *context, std::function<void()> handler)
{
    handled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (handled == nullptr)
        return;
    target = context;
    onEnd = std::move(handler);
    ::SetConsoleCtrlHandler(noteControl, TRUE);
}
