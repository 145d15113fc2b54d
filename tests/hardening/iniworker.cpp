// A second copy of the program's settings code, for the tests that kill it or run several at once.
//   iniworker save PATH FIRST         saves the names of Workload::namesFor(FIRST), FIRST + 1, ... until
//                                     killed; prints each number before its save starts
//   iniworker count PATH WRITER MSECS [PAUSEMS]
//                                     writes its counter and one fresh key per step for MSECS, sleeping
//                                     PAUSEMS between steps; prints each step's number once both writes
//                                     have returned
//   iniworker write PATH SECTION KEY VALUE
//   iniworker read PATH SECTION KEY   prints the value (empty by default)
//   iniworker names PATH              prints the names, one a line
//   iniworker savenames PATH NAME...  saves these names once (as closing the main window does); prints
//                                     "saved" once the save has returned
//   iniworker dump PATH SECTION...    prints each section as "[SECTION]" and its keys as "KEY=VALUE", in
//                                     file order
//   iniworker gate PATH [AT_MS]       the draw gate's cool-down, at AT_MS (ms since the epoch) if given;
//                                     prints "drew" or "refused"
//   iniworker hold PATH MSECS         holds the file's lock for MSECS (prints "held"), then writes
//                                     Hold/<pid>=1 and releases it (prints "done")
// A refused write, or a read that fails, ends the worker with exit code 2 and the error on standard error.
// With ZOPPEL_TEST_LOCK_FILE=1 it takes a lock file on a local disk too, as on a share; with
// ZOPPEL_TEST_EXIT_AT=CALL:N it ends (exit code 137) right before its Nth system call of that kind.
#include "main/core/drawgate.h"
#include "platform/core/datetime.h"
#include "platform/core/fileapi.h"
#include "platform/core/sharedfile.h"
#include "settings/core/inifile.h"
#include "tests/hardening/workload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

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

void say(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        std::_Exit(3);
}

int run(const QStringList &args)
{
    const auto is = [&](const char *command, qsizetype minArgs, qsizetype maxArgs) {
        return args.size() >= minArgs && args.size() <= maxArgs && args[1] == QLatin1String(command);
    };
    if (args.size() < 3)
        return 1;
    TIniFile ini(args[2]);
    if (is("save", 4, 4)) {
        for (qint64 i = args[3].toLongLong();; ++i) {
            announce(i);
            saveNames(ini, Workload::namesFor(i));
        }
    }
    if (is("count", 5, 6)) {
        const int writer = args[3].toInt();
        const qint64 msecs = args[4].toLongLong();
        const unsigned long pause = args.size() > 5 ? args[5].toULong() : 0;
        QElapsedTimer clock;
        clock.start();
        for (qint64 n = 1; !clock.hasExpired(msecs); ++n) {
            ini.WriteInteger(Workload::counterSection(), Workload::counterKey(writer), int(n));
            ini.WriteString(Workload::counterSection(), Workload::writeKey(writer, n), QString::number(n));
            announce(n);
            if (pause > 0)
                QThread::msleep(pause);
        }
        return 0;
    }
    if (is("write", 6, 6)) {
        ini.WriteString(args[3], args[4], args[5]);
        return 0;
    }
    if (is("read", 5, 5)) {
        say(ini.ReadString(args[3], args[4], QString()));
        return 0;
    }
    if (is("names", 3, 3)) {
        for (const QString &name : loadNames(ini))
            say(name);
        return 0;
    }
    if (is("savenames", 3, 1 << 20)) {
        saveNames(ini, args.mid(3));
        say(QStringLiteral("saved"));
        return 0;
    }
    if (is("dump", 3, 1 << 20)) {
        for (const QString &section : args.mid(3)) {
            QStringList keys;
            ini.ListKeys(section, keys);
            say(QLatin1Char('[') + section + QLatin1Char(']'));
            for (const QString &key : keys)
                say(key + QLatin1Char('=') + ini.ReadString(section, key, QString()));
        }
        return 0;
    }
    if (is("gate", 3, 4)) {
        if (args.size() > 3) {
            const qint64 wait = args[3].toLongLong() - QDateTime::currentMSecsSinceEpoch();
            if (wait > 0)
                QThread::msleep(static_cast<unsigned long>(wait));
        }
        say(passCoolDown(ini, loadNames(ini)).isEmpty() ? QStringLiteral("drew") : QStringLiteral("refused"));
        return 0;
    }
    if (is("hold", 4, 4)) {
        TIniFile::Transaction transaction(ini);
        say(QStringLiteral("held"));
        QThread::msleep(args[3].toULong());
        ini.WriteString(QStringLiteral("Hold"), QString::number(::getpid()), QStringLiteral("1"));
        transaction.commit();
        say(QStringLiteral("done"));
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's own date and time text, as its main window sets it at start-up.
    FormatSettings &format = formatSettings();
    format.dateSeparator = QLatin1Char('-');
    format.shortDateFormat = QStringLiteral("dd-mm-yyyy");
    format.longTimeFormat = QStringLiteral("hh:nn:ss");
    SharedFile::setLockFileEverywhereForTesting(qEnvironmentVariableIntValue("ZOPPEL_TEST_LOCK_FILE") == 1);
    // ZOPPEL_TEST_EXIT_AT=CALL:N ends the worker before the Nth call of that kind (FileApi::Call's number).
    if (const QList<QByteArray> exitAt = qgetenv("ZOPPEL_TEST_EXIT_AT").split(':'); exitAt.size() == 2)
        FileApi::Testing::exitAtCall(FileApi::Call(exitAt[0].toInt()), exitAt[1].toInt());
    int status = 1;
    try {
        status = run(app.arguments());
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (status == 1)
        std::fprintf(
            stderr,
            "usage: iniworker save|count|write|read|names|savenames|dump|gate|hold PATH ... (see its source)\n");
    return status;
}
