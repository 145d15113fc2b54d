#pragma once

#include <functional>

class QObject;

// Runs `handler` from the event loop when the session ends under the program: SIGTERM, SIGHUP or SIGINT
// (a logout, a shutdown, a closed terminal). A second such signal ends the program at once, for when the
// handler itself hangs.
void onTerminationSignal(QObject *context, std::function<void()> handler);
