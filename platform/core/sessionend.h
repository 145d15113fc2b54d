#pragma once

#include <functional>

class QObject;

// Runs `handler` from the event loop when the session ends under the program. POSIX: SIGTERM, SIGHUP or
// SIGINT (a logout, a shutdown, a closed terminal). Windows: Ctrl+C, Ctrl+Break or the close of the
// program's console. Windows tells a program that has windows of a log-off or shutdown only by
// WM_QUERYENDSESSION, which Qt turns into QGuiApplication::commitDataRequest: the forms layer connects
// that (app/main.cpp does). A second such signal or event ends the program at once, for when the handler
// itself hangs.
void onTerminationSignal(QObject *context, std::function<void()> handler);
