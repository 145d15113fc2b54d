// A second copy of the program's settings code, for the tests that kill it or run several at once.
//   iniworker save PATH FIRST         saves the names of Workload::namesFor(FIRST), FIRST + 1, ... until
//                                     killed; prints each number before its save starts
//   iniworker count PATH WRITER MSECS writes its counter and one fresh key per step for MSECS; prints
//                                     each step's number once both writes have returned
#include "settings/inifile.h"
#include "tests/hardening/workload.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Straight to the pipe, unbuffered, so that a kill loses nothing that was announced.
void announce(qint64 n)
{
    const QByteArray line = QByteArray::number(n) + '\n';
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        std::_Exit(3);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("save")) {
        TIniFile ini(args[2]);
        for (qint64 i = args[3].toLongLong();; ++i) {
            announce(i);
            saveNames(ini, Workload::namesFor(i));
        }
    }
    if (args.size() == 5 && args[1] == QLatin1String("count")) {
        TIniFile ini(args[2]);
        const int writer = args[3].toInt();
        const qint64 msecs = args[4].toLongLong();
        QElapsedTimer clock;
        clock.start();
        try {
            for (qint64 n = 1; !clock.hasExpired(msecs); ++n) {
                ini.WriteInteger(Workload::counterSection(), Workload::counterKey(writer), int(n));
                ini.WriteString(Workload::counterSection(), Workload::writeKey(writer, n), QString::number(n));
                announce(n);
            }
        } catch (const Exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: iniworker save PATH FIRST | count PATH WRITER MSECS\n");
    return 1;
}
