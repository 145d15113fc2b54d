// Writes that the file system refuses: a read-only file, a missing folder, a full disk.
// Each shows "Unable to write to <path>" through the handler boundary, leaves the file as it was, byte
// for byte, and the next write works once the fault is gone.
#include "platform/core/fileapi.h"
#include "platform/handler.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// Big enough that no rewrite of it fits in the one page that "disk full but for the lock" leaves.
QByteArray earlier()
{
    QByteArray bytes = "[Instellingen]\r\nBeurten overslaan=1\r\nWachttijd=30\r\n[Info]\r\nRun=21-10-1998 10:15:00\r\n"
                       "Help=0\r\n[Deelnemers]\r\n";
    for (int i = 0; i < 500; ++i)
        bytes += "Deelnemer " + QByteArray::number(i) + "=Deelnemer " + QByteArray::number(i) + "\r\n";
    return bytes;
}

// A small tmpfs over a folder, for as long as the object lives. Root only.
class Tmpfs {
public:
    explicit Tmpfs(const QString &dir) : m_dir(dir)
    {
        m_ok =
            ::geteuid() == 0 && QProcess::execute(QStringLiteral("mount"),
                                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                   QStringLiteral("size=64k"), QStringLiteral("tmpfs"), dir}) == 0;
    }
    ~Tmpfs()
    {
        if (m_ok)
            QProcess::execute(QStringLiteral("umount"), {m_dir});
    }
    bool ok() const { return m_ok; }

private:
    QString m_dir;
    bool m_ok = false;
};

// Writes a filler file until the disk refuses more, then gives back `spare` bytes.
bool fillDisk(const QString &dir, qint64 spare)
{
    QFile filler(QDir(dir).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    const qint64 written = filler.size();
    filler.close();
    return written > spare && QFile::resize(filler.fileName(), written - spare);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

class TestIniFileFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusedWriteKeepsTheFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("operation");
        const QStringList faults = {QStringLiteral("immutable file"), QStringLiteral("mode 444 file"),
                                    QStringLiteral("missing folder"), QStringLiteral("full disk"),
                                    QStringLiteral("disk full but for the lock")};
        const QStringList operations = {QStringLiteral("WriteString"), QStringLiteral("WriteInteger"),
                                        QStringLiteral("EraseSection"), QStringLiteral("saveNames")};
        for (const QString &fault : faults)
            for (const QString &operation : operations)
                QTest::newRow(qPrintable(fault + QLatin1String(", ") + operation)) << fault << operation;
    }

    void refusedWriteKeepsTheFile()
    {
        QFETCH(QString, fault);
        QFETCH(QString, operation);

        QTemporaryDir root;
        QString dir = root.path();
        std::unique_ptr<Tmpfs> tmpfs;
        std::unique_ptr<ImmutableFile> immutable;
        if (fault.contains(QLatin1String("disk"))) {
            dir = root.filePath(QStringLiteral("disk"));
            QVERIFY(QDir().mkpath(dir));
            tmpfs = std::make_unique<Tmpfs>(dir);
            if (!tmpfs->ok())
                QSKIP("mounting a tmpfs needs root and a system that allows it");
        }
        if (fault == QLatin1String("missing folder"))
            dir = root.filePath(QStringLiteral("weg"));
        const QString path = QDir(dir).filePath(QStringLiteral("zoppel.ini"));

        if (fault != QLatin1String("missing folder")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(earlier()), earlier().size());
        }
        if (fault == QLatin1String("immutable file")) {
            immutable = std::make_unique<ImmutableFile>(path);
            if (!immutable->ok())
                QSKIP("chattr +i needs root and a file system that supports it");
        }
        if (fault == QLatin1String("mode 444 file"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (fault == QLatin1String("full disk"))
            QVERIFY(fillDisk(dir, 0));
        if (fault == QLatin1String("disk full but for the lock"))
            QVERIFY(fillDisk(dir, 4096));
        const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QByteArray before = readFile(path);

        const QString big(200, u'z');
        // The room that is left is the lock file's, as on a share; a local disk takes none.
        std::optional<LockFileEverywhere> asOnAShare;
        if (fault == QLatin1String("disk full but for the lock"))
            asOnAShare.emplace();
        TIniFile ini(path);
        auto write = [&] {
            if (operation == QLatin1String("WriteString"))
                ini.WriteString(QStringLiteral("Info"), QStringLiteral("Run"), big);
            else if (operation == QLatin1String("WriteInteger"))
                ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45);
            else if (operation == QLatin1String("EraseSection"))
                ini.EraseSection(QStringLiteral("Info"));
            else
                saveNames(ini, {big.left(100), QStringLiteral("Carla")});
        };

        RecordingDialogs dialogs;
        const bool ran = runHandler(write);
        if (fault == QLatin1String("missing folder") && operation == QLatin1String("EraseSection")) {
            // Erasing from a file that is not there is no error, and creates nothing.
            QVERIFY(ran);
            QVERIFY(dialogs.errors.isEmpty());
            QVERIFY(!QFileInfo::exists(dir));
            return;
        }
        QVERIFY(!ran);
        QCOMPARE(dialogs.errors,
                 QStringList(QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(path))));
        QCOMPARE(readFile(path), before);
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
        if (fault == QLatin1String("mode 444 file"))
            QCOMPARE(QFileInfo(path).permissions() & QFile::WriteOwner, QFileDevice::Permissions());
        // Reads go on as before.
        if (fault != QLatin1String("missing folder"))
            QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 30);

        // The program goes on: with the fault gone, the same write goes through.
        immutable.reset();
        if (fault == QLatin1String("mode 444 file"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        if (fault.contains(QLatin1String("disk")))
            QVERIFY(QFile::remove(QDir(dir).filePath(QStringLiteral("filler"))));
        if (fault == QLatin1String("missing folder"))
            QVERIFY(QDir().mkpath(dir));
        QVERIFY(runHandler(write));
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(readFile(path) != before);
    }

    // A file written in place (a second name links to it) on a disk with no room for the longer list: the
    // write fails before any byte of the old content changes, under either name.
    void inPlaceWriteOnAFullDiskKeepsTheFile()
    {
        QTemporaryDir root;
        const QString dir = root.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(dir));
        const Tmpfs tmpfs(dir);
        if (!tmpfs.ok())
            QSKIP("mounting a tmpfs needs root and a system that allows it");
        const QString path = QDir(dir).filePath(QStringLiteral("zoppel.ini"));
        const QString second = QDir(dir).filePath(QStringLiteral("tweede.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier()), earlier().size());
        file.close();
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
        QVERIFY(fillDisk(dir, 0));

        QStringList many;
        for (int i = 0; i < 700; ++i)
            many.append(QStringLiteral("Nieuwe deelnemer %1").arg(i));
        TIniFile ini(path);
        RecordingDialogs dialogs;
        QVERIFY(!runHandler([&] { saveNames(ini, many); }));
        QCOMPARE(dialogs.errors,
                 QStringList(QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(path))));
        QCOMPARE(readFile(path), earlier());
        QCOMPARE(readFile(second), earlier());
        QCOMPARE(QDir(dir).entryList(QDir::Files),
                 QStringList({QStringLiteral("filler"), QStringLiteral("tweede.ini"), QStringLiteral("zoppel.ini")}));

        QVERIFY(QFile::remove(QDir(dir).filePath(QStringLiteral("filler"))));
        QVERIFY(runHandler([&] { saveNames(ini, many); }));
        QCOMPARE(loadNames(TIniFile(second)), many);
    }

    // An administrator's set-up: the program folder can't be written, the settings file can. Every write
    // goes into the file itself, and nothing is left beside it.
    void readOnlyFolderWritesTheFile_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("WriteString") << QStringLiteral("WriteString");
        QTest::newRow("saveNames, longer") << QStringLiteral("saveNames");
        QTest::newRow("EraseSection, shorter") << QStringLiteral("EraseSection");
    }

    void readOnlyFolderWritesTheFile()
    {
        QFETCH(QString, operation);
        SettingsSandbox sandbox;
        sandbox.write(earlier());
        const QStringList entries =
            QDir(sandbox.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const ImmutableFile folder(sandbox.dir());
        if (!folder.ok())
            QSKIP("chattr +i needs root and a file system that supports it");

        TIniFile ini(sandbox.path());
        RecordingDialogs dialogs;
        QVERIFY(runHandler([&] {
            if (operation == QLatin1String("WriteString"))
                ini.WriteString(QStringLiteral("Info"), QStringLiteral("Run"), QStringLiteral("22-12-2026 10:00:00"));
            else if (operation == QLatin1String("saveNames"))
                saveNames(ini, QStringList(200, QStringLiteral("Naam")) << QStringLiteral("Carla"));
            else
                ini.EraseSection(QStringLiteral("Deelnemers"));
        }));
        QVERIFY(dialogs.errors.isEmpty());
        if (operation == QLatin1String("WriteString"))
            QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()),
                     QStringLiteral("22-12-2026 10:00:00"));
        else if (operation == QLatin1String("saveNames"))
            QCOMPARE(loadNames(ini), QStringList({QStringLiteral("Naam"), QStringLiteral("Carla")}));
        else
            QVERIFY(loadNames(ini).isEmpty());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 30);
        QCOMPARE(QDir(sandbox.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
    }

    // What a copy killed while it took the lock leaves behind: an empty lock, or one naming a dead process.
    void lockOfAKilledCopyDoesNotBlock_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::newRow("empty lock") << QByteArray();
        QTest::newRow("lock of a process that is gone")
            << QByteArray("2147483000\nzoppel\n") + QSysInfo::machineHostName().toUtf8() + '\n';
    }

    void lockOfAKilledCopyDoesNotBlock()
    {
        QFETCH(QByteArray, lock);
        const LockFileEverywhere asOnAShare;
        SettingsSandbox sandbox;
        sandbox.write(earlier());
        QFile file(sandbox.path() + QLatin1String(".lock"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(lock), lock.size());
        file.close();

        TIniFile ini(sandbox.path());
        RecordingDialogs dialogs;
        QVERIFY(runHandler([&] { ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45); }));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), 45);
        QVERIFY(!file.exists());
    }

    // An NFS server forgets a file that another computer renamed a new one over, and then fails what this
    // copy does with the file it had opened (ESTALE). The name leads to the new file: a read or a write
    // goes on with that one, and is no failure.
    void aFileReplacedMeanwhileIsOpenedAgain_data()
    {
        QTest::addColumn<bool>("writing");
        QTest::addColumn<int>("call");
        const std::pair<const char *, FileApi::Call> calls[] = {{"at the open", FileApi::Call::Open},
                                                                {"at the lock", FileApi::Call::Lock},
                                                                {"at the look after the lock", FileApi::Call::Stat}};
        for (const bool writing : {false, true})
            for (const auto &[name, call] : calls)
                QTest::addRow("%s, %s", writing ? "write" : "read", name) << writing << int(call);
        QTest::newRow("read, at the read") << false << int(FileApi::Call::Read);
    }

    void aFileReplacedMeanwhileIsOpenedAgain()
    {
        QFETCH(bool, writing);
        QFETCH(int, call);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zoppel.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier()) == earlier().size());
        file.close();
        TIniFile ini(path);
        RecordingDialogs dialogs;
        FileApi::Testing::resetCalls();
        FileApi::Testing::failCall(FileApi::Call(call), 1, FileApi::Fault::Replaced);
        int read = 0;
        const bool ran = runHandler([&] {
            if (writing)
                ini.WriteInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 45);
            else
                read = ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15);
        });
        const bool reached = FileApi::Testing::calls(FileApi::Call(call)) >= 1;
        FileApi::Testing::failCall(FileApi::Call(call), 0, FileApi::Fault::None);
        QVERIFY(reached);
        QVERIFY(ran);
        QVERIFY(dialogs.errors.isEmpty());
        QCOMPARE(writing ? ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15) : read,
                 writing ? 45 : 30);
    }

    // A disk error or a full disk at each write, sync, cut and reservation of a save, in each way of
    // writing: the save either went through (the file new) or was refused, and then the file is the old
    // one byte for byte and at its length, with no journal beside it to shadow it. A save cut short must
    // never leave the old names with part of the new ones.
    void everyFailedCallLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("newCount");
        const std::pair<const char *, FileApi::Call> calls[] = {{"write", FileApi::Call::Write},
                                                                {"fsync", FileApi::Call::Sync},
                                                                {"ftruncate", FileApi::Call::Truncate},
                                                                {"fallocate", FileApi::Call::Reserve}};
        const std::pair<const char *, FileApi::Fault> faults[] = {{"EIO", FileApi::Fault::Io},
                                                                  {"ENOSPC", FileApi::Fault::NoSpace}};
        for (const char *way : {"by rename", "in place (hard link)", "in place without a journal"})
            for (const auto &[callName, call] : calls)
                for (const auto &[faultName, fault] : faults)
                    for (const int count : {800, 100})
                        QTest::addRow("%s, %s, %s, %s", way, callName, faultName, count > 500 ? "longer" : "shorter")
                            << QString::fromLatin1(way) << int(call) << int(fault) << count;
    }

    void everyFailedCallLeavesTheOldFile()
    {
        QFETCH(QString, way);
        QFETCH(int, call);
        QFETCH(int, fault);
        QFETCH(int, newCount);
        const QByteArray before = earlier();
        QStringList names;
        for (int i = 0; i < newCount; ++i)
            names.append(QStringLiteral("Nieuw %1").arg(i));
        int failedSaves = 0;
        // The nth call of its kind fails, for every n the save reaches.
        for (int nth = 1;; ++nth) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("zoppel.ini"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
            file.close();
            if (way.contains(QLatin1String("hard link")))
                QCOMPARE(::link(QFile::encodeName(path).constData(),
                                QFile::encodeName(dir.filePath(QStringLiteral("tweede.ini"))).constData()),
                         0);
            std::optional<ImmutableFile> folder;
            if (way.contains(QLatin1String("without a journal")) && !folder.emplace(dir.path()).ok())
                QSKIP("chattr +i is not possible here");
            TIniFile ini(path);
            FileApi::Testing::resetCalls();
            FileApi::Testing::failCall(FileApi::Call(call), nth, FileApi::Fault(fault));
            bool refused = false;
            try {
                saveNames(ini, names);
            } catch (const EIniWriteError &) {
                refused = true;
            }
            const bool reached = FileApi::Testing::calls(FileApi::Call(call)) >= nth;
            FileApi::Testing::failCall(FileApi::Call(call), 0, FileApi::Fault::None);
            folder.reset();
            QFile after(path);
            QVERIFY(after.open(QIODevice::ReadOnly));
            const QByteArray bytes = after.readAll();
            if (refused) {
                ++failedSaves;
                QVERIFY2(bytes == before,
                         qPrintable(QStringLiteral("call %1 failed: the file is not the old one").arg(nth)));
                QVERIFY(!QFile::exists(path + QLatin1String(".journal")));
            } else {
                QCOMPARE(loadNames(ini), names);
            }
            if (!reached)
                break;
            QVERIFY2(nth < 50, "the save makes more calls than any save should");
        }
        qInfo("%d of the saves were refused", failedSaves);
    }
};

QTEST_GUILESS_MAIN(TestIniFileFaults)
#include "tst_inifile_faults.moc"
