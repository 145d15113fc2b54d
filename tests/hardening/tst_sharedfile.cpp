// The settings file as a team shares it: a write keeps the file what it is (owner, group, mode, ACL,
// attributes, links), one lock per real file keeps other copies out, a lock is taken from a holder only
// when it is gone, and a write cut short is rolled back. Runs as root, which may hand files to others.
#include "platform/core/fileapi.h"
#include "platform/core/nativepath.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QByteArray Content = "[Instellingen]\r\nWachttijd=30\r\n[Deelnemers]\r\nAnna=Anna\r\n";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QByteArray xattr(const QString &path, const char *name)
{
    char value[256];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, n);
}

int run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray firstLine(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

// The start time that /proc gives a process, as a lock file names it.
QByteArray processStart(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(19);
}

QByteArray machineId()
{
    const QByteArray id = firstLine("/var/lib/dbus/machine-id");
    return id.isEmpty() ? firstLine("/etc/machine-id") : id;
}

} // namespace

class TestSharedFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pathsRoundTripByteForByte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << QByteArray("/srv/zoppel/zoppel.ini");
        QTest::newRow("UTF-8") << QByteArray("/srv/caf\xC3\xA9/\xF0\x9F\x98\x80/zoppel.ini");
        QTest::newRow("Latin-1 byte") << QByteArray("/srv/caf\xE9/zoppel.ini");
        QTest::newRow("byte at the end") << QByteArray("/srv/caf\xE9");
        QTest::newRow("cut sequence") << QByteArray("/srv/\xC3/\xE2\x82");
        QTest::newRow("overlong slash") << QByteArray("/srv/\xC0\xAF/zoppel.ini");
        QTest::newRow("encoded surrogate") << QByteArray("/srv/\xED\xA0\x80/zoppel.ini");
        QTest::newRow("beyond U+10FFFF") << QByteArray("/srv/\xF4\x90\x80\x80");
        QTest::newRow("every high byte") << [] {
            QByteArray all("/");
            for (int b = 0x80; b <= 0xFF; ++b)
                all += char(b);
            return all;
        }();
    }

    void pathsRoundTripByteForByte()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodePath(decodePath(bytes)), bytes);
        // Text that is UTF-8 stays the text it is.
        if (QString::fromUtf8(bytes).toUtf8() == bytes)
            QCOMPARE(decodePath(bytes), QString::fromUtf8(bytes));
    }

    void writeKeepsTheFileWhatItIs_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::newRow("another user's file and group") << QStringLiteral("owner");
        QTest::newRow("mode 0640") << QStringLiteral("mode");
        QTest::newRow("ACL") << QStringLiteral("acl");
        QTest::newRow("extended attribute") << QStringLiteral("xattr");
        QTest::newRow("hard link") << QStringLiteral("link");
    }

    void writeKeepsTheFileWhatItIs()
    {
        QFETCH(QString, setUp);
        if (::geteuid() != 0)
            QSKIP("handing a file to another user needs root");
        SettingsSandbox sandbox;
        sandbox.write(Content);
        const QString path = sandbox.path();
        const QByteArray native = QFile::encodeName(path);
        const QString other = QDir(sandbox.dir()).filePath(QStringLiteral("tweede naam.ini"));
        if (setUp == QLatin1String("owner"))
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        if (setUp == QLatin1String("mode"))
            QCOMPARE(::chmod(native.constData(), 0640), 0);
        if (setUp == QLatin1String("acl") &&
            run(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:rw-,g::r--"), path}) != 0)
            QSKIP("setfacl is missing or the file system keeps no ACL");
        if (setUp == QLatin1String("xattr") && ::setxattr(native.constData(), "user.zoppel", "team", 4, 0) != 0)
            QSKIP("the file system keeps no user attributes");
        if (setUp == QLatin1String("link"))
            QCOMPARE(::link(native.constData(), QFile::encodeName(other).constData()), 0);
        const struct stat before = statOf(path);
        const QByteArray aclBefore = xattr(path, "system.posix_acl_access");

        TIniFile ini(path);
        ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45);
        saveNames(ini, {QStringLiteral("Bram"), QStringLiteral("Carla")});

        const struct stat after = statOf(path);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_nlink, before.st_nlink);
        QCOMPARE(xattr(path, "system.posix_acl_access"), aclBefore);
        if (setUp == QLatin1String("xattr"))
            QCOMPARE(xattr(path, "user.zoppel"), QByteArray("team"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 45);
        QCOMPARE(loadNames(ini), QStringList({QStringLiteral("Bram"), QStringLiteral("Carla")}));
        if (setUp == QLatin1String("link"))
            QCOMPARE(readFile(other), readFile(path));
        const QStringList left = QDir(sandbox.dir()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, setUp == QLatin1String("link")
                           ? QStringList({QStringLiteral("tweede naam.ini"), QStringLiteral("zoppel.ini")})
                           : QStringList(QStringLiteral("zoppel.ini")));
    }

    void linkStaysALinkAndItsTargetIsWritten_data()
    {
        QTest::addColumn<QString>("link");   // the link as it is written, relative to the program folder
        QTest::addColumn<QString>("target"); // where the real file is, relative to the sandbox
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("absolute") << QStringLiteral("@/gedeeld/zoppel.ini") << QStringLiteral("gedeeld/zoppel.ini")
                                  << true;
        QTest::newRow("relative") << QStringLiteral("../gedeeld/zoppel.ini") << QStringLiteral("gedeeld/zoppel.ini")
                                  << true;
        QTest::newRow("to a file not there yet")
            << QStringLiteral("../gedeeld/nieuw.ini") << QStringLiteral("gedeeld/nieuw.ini") << false;
        QTest::newRow("through a linked folder")
            << QStringLiteral("../map/zoppel.ini") << QStringLiteral("gedeeld/zoppel.ini") << true;
    }

    void linkStaysALinkAndItsTargetIsWritten()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(bool, targetExists);
        SettingsSandbox sandbox;
        const QDir root(sandbox.dir());
        QVERIFY(root.mkpath(QStringLiteral("programma")) && root.mkpath(QStringLiteral("gedeeld")));
        QVERIFY(QFile::link(QStringLiteral("gedeeld"), root.filePath(QStringLiteral("map"))));
        if (targetExists)
            writeFile(root.filePath(target), Content);
        link.replace(QLatin1Char('@'), sandbox.dir());
        const QString path = root.filePath(QStringLiteral("programma/zoppel.ini"));
        QCOMPARE(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(path).constData()), 0);

        TIniFile ini(path);
        ini.WriteString(QStringLiteral("Info"), QStringLiteral("Run"), QStringLiteral("22-12-2026 10:00:00"));

        QVERIFY(S_ISLNK(statOf(path).st_mode));
        QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(root.filePath(target)).canonicalFilePath());
        QVERIFY(readFile(root.filePath(target)).contains("Run=22-12-2026 10:00:00\r\n"));
        if (targetExists)
            QVERIFY(readFile(root.filePath(target)).contains("Wachttijd=30\r\n"));
        // The lock, the journal and the temporary file all belong beside the real file, and are gone.
        QCOMPARE(root.entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden).size(), 0);
        QCOMPARE(QDir(root.filePath(QStringLiteral("gedeeld"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList(QFileInfo(target).fileName()));
    }

    // What an in-place write that a kill cut short leaves: the journal with the content before it, and a
    // file that is half old, half new, or not yet touched. Reads see the old content; the next write
    // puts it back first and applies its own change to it.
    void journalRollsBackACutShortWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("half written") << QByteArray("[Instellingen]\r\nWachttijd=99\r\n[Deeln");
        QTest::newRow("longer than before") << Content + "Bram=Bram\r\nCarla=Ca";
        QTest::newRow("not yet touched") << Content;
        QTest::newRow("empty") << QByteArray();
    }

    void journalRollsBackACutShortWrite()
    {
        QFETCH(QByteArray, file);
        SettingsSandbox sandbox;
        sandbox.write(file);
        writeFile(sandbox.path() + QLatin1String(".journal"),
                  "zoppel journal " + QByteArray::number(Content.size()) + '\n' + Content);

        TIniFile ini(sandbox.path());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 30);
        QCOMPARE(loadNames(ini), QStringList(QStringLiteral("Anna")));

        ini.WriteString(QStringLiteral("Info"), QStringLiteral("Help"), QStringLiteral("0"));
        QCOMPARE(sandbox.bytes(), Content + "[Info]\r\nHelp=0\r\n");
        QVERIFY(!QFile::exists(sandbox.path() + QLatin1String(".journal")));
    }

    // A journal that is not whole was never acted on: the file stands as it is.
    void partialJournalIsIgnored()
    {
        SettingsSandbox sandbox;
        sandbox.write(Content);
        writeFile(sandbox.path() + QLatin1String(".journal"), "zoppel journal 500\n[Instellingen]\r\nWacht");
        TIniFile ini(sandbox.path());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 30);
    }

    // Lock files that other copies left on a share: taken over only when their holder is gone.
    void leftLockIsTakenOverOnlyFromTheGone_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("takenOver");
        const QByteArray here = QSysInfo::machineHostName().toUtf8();
        QTest::newRow("marked free") << QByteArray("free\n") << true;
        QTest::newRow("another computer, no heartbeat")
            << QByteArray("4242\nzoppel\nelders\n0123456789abcdef0123456789abcdef\nboot\npidns pid:[1]\n"
                          "beat 0000000007\n")
            << true;
        const QByteArray thisComputer =
            "\nzoppel\n" + here + '\n' + machineId() + '\n' + firstLine("/proc/sys/kernel/random/boot_id") + '\n';
        // The number of a live process, which another one had when it took the lock.
        QTest::newRow("this computer, a reused process number")
            << QByteArray::number(qint64(::getppid())) + thisComputer + "start 1\n"
            << true;
        // A copy whose save was cut short after it made the lock file, while it runs on.
        QTest::newRow("this computer, this very process")
            << QByteArray::number(qint64(::getpid())) + thisComputer + "start " + processStart(::getpid()) + '\n'
            << true;
        // Its heartbeat stands still, as a stopped copy's does: taken once that has lasted the stale time.
        QTest::newRow("this computer, a live process without a beat")
            << QByteArray::number(qint64(::getppid())) + thisComputer + "start " + processStart(::getppid()) + '\n'
            << true;
    }

    void leftLockIsTakenOverOnlyFromTheGone()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, takenOver);
        const LockFileEverywhere asOnAShare;
        SettingsSandbox sandbox;
        sandbox.write(Content);
        writeFile(sandbox.path() + QLatin1String(".lock"), lock);
        TIniFile ini(sandbox.path());
        bool written = true;
        try {
            ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45);
        } catch (const EIniWriteError &) {
            written = false;
        }
        QCOMPARE(written, takenOver);
        QCOMPARE(QFile::exists(sandbox.path() + QLatin1String(".lock")), !takenOver);
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), takenOver ? 45 : 30);
    }

    // The holder of a lock file beats from a thread of its own: no process is started that could inherit
    // the program's descriptors and signal handlers, or outlive it; and the beat stops with the lock.
    void lockFileBeatsWithoutAProcess()
    {
        const LockFileEverywhere asOnAShare;
        SettingsSandbox sandbox;
        sandbox.write(Content);
        const QString lockPath = sandbox.path() + QLatin1String(".lock");
        const auto children = [] {
            QByteArray all;
            for (const QString &task :
                 QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
                if (file.open(QIODevice::ReadOnly))
                    all += file.readAll().trimmed();
            }
            return all;
        };
        TIniFile ini(sandbox.path());
        {
            const TIniFile::Transaction transaction(ini);
            const QByteArray first = readFile(lockPath);
            QVERIFY(first.contains("beat "));
            QTRY_VERIFY_WITH_TIMEOUT(readFile(lockPath) != first, 5000);
            QCOMPARE(children(), QByteArray());
        }
        QVERIFY(!QFile::exists(lockPath));
    }

    // The real file is found once and the links on the way read again each time: a link turned to another
    // file, and a file replaced by a link, are both followed at the next read and write.
    void changedLinksAreFollowed_data()
    {
        QTest::addColumn<bool>("startsAsLink");
        QTest::newRow("a link turned to another file") << true;
        QTest::newRow("a file replaced by a link") << false;
    }

    void changedLinksAreFollowed()
    {
        QFETCH(bool, startsAsLink);
        SettingsSandbox sandbox;
        const QString first = sandbox.dir() + QLatin1String("/eerste.ini");
        const QString second = sandbox.dir() + QLatin1String("/tweede.ini");
        writeFile(first, "[Info]\r\nRun=eerste\r\n");
        writeFile(second, "[Info]\r\nRun=tweede\r\n");
        const QString path = sandbox.path();
        if (startsAsLink)
            QVERIFY(QFile::link(first, path));
        else
            writeFile(path, "[Info]\r\nRun=eerste\r\n");
        TIniFile ini(path);
        QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()), QStringLiteral("eerste"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(second, path));
        QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()), QStringLiteral("tweede"));
        ini.WriteString(QStringLiteral("Info"), QStringLiteral("Help"), QStringLiteral("0"));
        QCOMPARE(readFile(second), QByteArray("[Info]\r\nRun=tweede\r\nHelp=0\r\n"));
        QVERIFY(QFileInfo(path).isSymLink());
        QVERIFY(!readFile(first).contains("Help"));
    }

    // Readers never take the lock file nor wait for it: a colleague who may only read, beside a lock file
    // that a dead copy left and that he can't remove, reads at once and leaves it be.
    void readerNeverTouchesTheLockFile()
    {
        const LockFileEverywhere asOnAShare;
        SettingsSandbox sandbox;
        sandbox.write(Content);
        const QString lockPath = sandbox.path() + QLatin1String(".lock");
        const QByteArray lock = "4242\nzoppel\nelders\nmachine\nboot\npidns pid:[1]\nstart 7\nbeat 0000000003\n";
        writeFile(lockPath, lock);
        FileApi::Testing::resetCalls();
        TIniFile ini(sandbox.path());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 30);
        QCOMPARE(loadNames(ini), QStringList(QStringLiteral("Anna")));
        QCOMPARE(FileApi::Testing::calls(FileApi::Call::Create), 0);
        QCOMPARE(FileApi::Testing::calls(FileApi::Call::Remove), 0);
        QCOMPARE(readFile(lockPath), lock);
    }

    // A transaction whose lock file another copy took over meanwhile (its holder was stopped past the stale
    // time, or cut off from the server): its write is refused as a conflict before it touches the file and
    // the other copy's lock stands; run again, the steps write what they should.
    void transactionThatLostItsLockFileWritesNothing()
    {
        const LockFileEverywhere asOnAShare;
        SettingsSandbox sandbox;
        sandbox.write(Content);
        const QString lockPath = sandbox.path() + QLatin1String(".lock");
        // Named by a process of this computer that is gone by the time the steps run again.
        const QByteArray other = "99999999\nzoppel\n" + QSysInfo::machineHostName().toUtf8() + '\n' + machineId() +
                                 '\n' + firstLine("/proc/sys/kernel/random/boot_id") + "\npidns " +
                                 QFile::symLinkTarget(QStringLiteral("/proc/self/ns/pid")).toUtf8() +
                                 "\nstart 7\nbeat 0000000001\n";
        const auto takeOver = [&] {
            QVERIFY(QFile::remove(lockPath));
            writeFile(lockPath, other);
        };
        TIniFile ini(sandbox.path());
        {
            TIniFile::Transaction transaction(ini);
            ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45);
            takeOver();
            QVERIFY_THROWS_EXCEPTION(ETransactionConflict, transaction.commit());
        }
        QCOMPARE(readFile(sandbox.path()), Content);
        QCOMPARE(readFile(lockPath), other);

        int runs = 0;
        ini.transact([&] {
            if (++runs == 1)
                takeOver();
            ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45);
        });
        QCOMPARE(runs, 2);
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 45);
        QVERIFY(!QFile::exists(lockPath));
    }

    // A transaction keeps another copy's write out until it ends; its own reads and writes go on.
    void transactionKeepsOtherCopiesOut()
    {
        SettingsSandbox sandbox;
        sandbox.write(Content);
        TIniFile ini(sandbox.path());
        QProcess other;
        {
            TIniFile::Transaction transaction(ini);
            other.start(QStringLiteral(INIWORKER), {QStringLiteral("write"), sandbox.path(), QStringLiteral("Info"),
                                                    QStringLiteral("Run"), QStringLiteral("22-12-2026 10:00:00")});
            QVERIFY(other.waitForStarted());
            QVERIFY(!other.waitForFinished(1000));
            QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 30);
            ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45);
            const TIniFile::Transaction nested(TIniFile(sandbox.path()));
            QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()), QString());
            QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 45);
            transaction.commit();
        }
        QVERIFY(other.waitForFinished(15000));
        QCOMPARE(other.exitCode(), 0);
        QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()),
                 QStringLiteral("22-12-2026 10:00:00"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 45);
    }
};

QTEST_GUILESS_MAIN(TestSharedFile)
#include "tst_sharedfile.moc"
