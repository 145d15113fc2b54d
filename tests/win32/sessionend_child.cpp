// Driven by sessionend.sh: waits for the end of its session (onTerminationSignal) and says what it does.
//   sessionend_child.exe save   the handler says "saved" and ends the program with exit code 0
//   sessionend_child.exe hang   the handler says "hanging" and never returns
#include "platform/core/sessionend.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

void say(const char *text)
{
    std::puts(text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool hang = argc == 2 && std::strcmp(argv[1], "hang") == 0;
    onTerminationSignal(&app, [hang] {
        if (hang) {
            say("hanging");
            ::Sleep(INFINITE);
        }
        say("saved");
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, &app, [] { say("ready"); });
    return QCoreApplication::exec();
}
