// The Win32 system unit of the shared settings file against Windows' own calls (under Wine in CTest):
// what opens and what is refused, locks between handles, sharing, read-only files, long names, the
// medium, the process and computer facts the lock file names, and the fault seam.
#include "platform/core/fileapi.h"
#include "platform/core/nativepath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <windows.h>

namespace {

// FileApi takes a file name as encoded bytes rather than as a QString, so the tests build names as
// QString and pass them through here. Where a test starts from the bytes, decodePath turns them
// back for writeFile.
QByteArray bytesOf(const QString &path)
{
    return encodePath(path);
}

std::wstring wide(const QString &path)
{
    // The names built here use forward slashes, while the direct Windows calls get backslashes.
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units of a QString can be taken over as
    // they are.
    const QString native = QDir::toNativeSeparators(path);
    return std::wstring(reinterpret_cast<const wchar_t *>(native.utf16()), size_t(native.size()));
}

// WriteOnly creates the file or empties an existing one, so a test row may reuse a name and still
// start from known content. The QFile is closed on return, leaving no handle behind that could
// disturb sharing or renaming.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The _data functions pass these enums through addColumn and QFETCH, which need them known to Qt's
// meta-type system. The declarations have to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(FileApi::Fault)
Q_DECLARE_METATYPE(FileApi::LockMode)
Q_DECLARE_METATYPE(FileApi::Call)

class TestFileApi : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;

    // All tests share one temporary folder for the whole run, so a test needs a file name of its
    // own unless it rewrites the file first.
    QString path(const QString &name) const { return m_work.path() + u'/' + name; }

private slots:
    // When this check fails, Qt Test skips the test functions, so none of them runs against an
    // unusable folder.
    void initTestCase() { QVERIFY(m_work.isValid()); }

    // Qt Test calls this after each test function and each data row, also after a failed one. A
    // fault armed by a row that stopped early is thereby withdrawn before it can hit the next
    // test.
    void cleanup() { FileApi::Testing::failCall(FileApi::Call::Write, 0, FileApi::Fault::None); }

    void onlyADiskFileOpens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FileApi::Fault>("fault");
        QTest::newRow("missing") << path(QStringLiteral("missing.ini")) << FileApi::Fault::NotFound;
        QTest::newRow("in a missing folder") << path(QStringLiteral("no/such.ini")) << FileApi::Fault::NotFound;
        QTest::newRow("a folder") << m_work.path() << FileApi::Fault::NotRegular;
        // Unescaped, this name is \\.\NUL. It can be opened but is no disk file, so the answer has
        // to be NotRegular and not NotFound.
        QTest::newRow("the null device") << QStringLiteral("\\\\.\\NUL") << FileApi::Fault::NotRegular;
    }

    void onlyADiskFileOpens()
    {
        QFETCH(QString, name);
        QFETCH(FileApi::Fault, fault);
        // The refusal may not depend on the access asked for: a folder, for example, must give
        // NotRegular for ReadWrite too, not some access error.
        for (const FileApi::Open how : {FileApi::Open::Read, FileApi::Open::ReadWrite}) {
            FileApi::Status status;
            FileApi::Info info;
            const FileApi::Handle file = FileApi::open(bytesOf(name), how, status, info);
            QVERIFY(!file.valid());
            QCOMPARE(status.fault, fault);
        }
    }

    void aPipeIsRefusedWithoutBlocking()
    {
        // The process number in the name keeps two runs at the same time from meeting on one pipe.
        const QString name = QStringLiteral("\\\\.\\pipe\\zoppel-test-%1").arg(::GetCurrentProcessId());
        // The server end has to exist before the open, or the name would simply not be found.
        // Nobody ever writes to this pipe, so an open that tried to read from it would wait.
        const HANDLE pipe =
            ::CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 0, 0, 0, nullptr);
        QVERIFY(pipe != INVALID_HANDLE_VALUE);
        FileApi::Status status;
        FileApi::Info info;
        const FileApi::Handle file = FileApi::open(bytesOf(name), FileApi::Open::Read, status, info);
        ::CloseHandle(pipe);
        // The pipe is already closed here, because a failing QVERIFY returns from the test at once
        // and would leave the handle open.
        QVERIFY(!file.valid());
        QCOMPARE(status.fault, FileApi::Fault::NotRegular);
    }

    void writesReadsCutsAndReserves()
    {
        const QByteArray name = bytesOf(path(QStringLiteral("round.ini")));
        FileApi::Status status;
        FileApi::Info info;
        FileApi::Handle file = FileApi::create(name, status, info);
        QVERIFY2(file.valid(), status.text().constData());
        QCOMPARE(info.kind, FileApi::Kind::Regular);
        QVERIFY(info.ownerMayWrite());
        // The first handle is still open and its file exists, so a second create must refuse
        // instead of emptying it. This call reuses status and info, which is why info is asked for
        // again before its size is compared.
        QVERIFY(FileApi::create(name, status, info).valid() == false);
        QCOMPARE(status.fault, FileApi::Fault::Exists);

        const QByteArray text = "[Deelnemers]\r\nDeelnemer 1=Bram\r\n";
        QVERIFY(FileApi::writeAt(file, text.constData(), text.size(), 0));
        // Offset 26 is the start of "Bram": "[Deelnemers]" and its line end take 14 bytes,
        // "Deelnemer 1=" another 12. "Anna" is just as long, so the size stays 32.
        QVERIFY(FileApi::writeAt(file, "Anna", 4, 26));
        // Reserving room is optional for a file system, so Unsupported passes as well; any other
        // fault fails the test.
        const FileApi::Status reserved = FileApi::reserve(file, 4096);
        QVERIFY2(reserved || reserved.fault == FileApi::Fault::Unsupported, reserved.text().constData());
        QVERIFY(FileApi::sync(file));
        QVERIFY(FileApi::info(file, info));
        // Room is not length.
        QCOMPARE(info.size, text.size());
        QByteArray read;
        QVERIFY(FileApi::readAll(file, info.size, 1024, read));
        QCOMPARE(read, QByteArray("[Deelnemers]\r\nDeelnemer 1=Anna\r\n"));
        // The third argument is the upper limit: 32 bytes against a limit of 10 must be refused,
        // not cut short.
        QCOMPARE(FileApi::readAll(file, info.size, 10, read).fault, FileApi::Fault::TooLarge);
        // Twelve bytes end right after the closing bracket, so the first line end and everything
        // behind it go.
        QVERIFY(FileApi::truncate(file, 12));
        QVERIFY(FileApi::info(file, info));
        QCOMPARE(info.size, 12);
        QVERIFY(FileApi::readAll(file, info.size, 1024, read));
        QCOMPARE(read, QByteArray("[Deelnemers]"));
    }

    void infoIsFreshAndNamesTheSameFile()
    {
        const QString name = path(QStringLiteral("fresh.ini"));
        QVERIFY(writeFile(name, "a"));
        FileApi::Status status;
        FileApi::Info opened;
        const FileApi::Handle file = FileApi::open(bytesOf(name), FileApi::Open::Read, status, opened);
        QVERIFY(file.valid());
        QCOMPARE(opened.size, 1);
        QCOMPARE(opened.links, 1u);
        // Another colleague's write, through a handle of its own.
        QVERIFY(writeFile(name, "longer"));
        FileApi::Info now;
        // The handle was opened when the file had 1 byte and must now report 6. An answer
        // remembered from the open would still say 1.
        QVERIFY(FileApi::info(file, now));
        QCOMPARE(now.size, 6);
        FileApi::Info byName;
        QVERIFY(FileApi::infoOf(bytesOf(name), byName));
        QVERIFY(byName.sameFileAs(now));
        QCOMPARE(byName.kind, FileApi::Kind::Regular);
        FileApi::Info other;
        QVERIFY(writeFile(path(QStringLiteral("other.ini")), "b"));
        QVERIFY(FileApi::infoOf(bytesOf(path(QStringLiteral("other.ini"))), other));
        QVERIFY(!other.sameFileAs(now));
        // The variable still describes other.ini at this point. A failed lookup has to overwrite
        // that with Missing, so that a caller who looks only at the info does not see the earlier
        // file.
        QCOMPARE(FileApi::infoOf(bytesOf(path(QStringLiteral("gone.ini"))), other).fault, FileApi::Fault::NotFound);
        QCOMPARE(other.kind, FileApi::Kind::Missing);
    }

    void readOnlyFileHasNoWriteBit()
    {
        const QString name = path(QStringLiteral("readonly.ini"));
        QVERIFY(writeFile(name, "x"));
        QVERIFY(::SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_READONLY));
        FileApi::Status status;
        FileApi::Info info;
        const FileApi::Handle file = FileApi::open(bytesOf(name), FileApi::Open::Read, status, info);
        QVERIFY(file.valid());
        QVERIFY(!info.ownerMayWrite());
        // The file was opened for reading, so the open itself says nothing about writing; the
        // refusal has to follow from the read-only attribute, even for the user who made the file.
        QVERIFY(!FileApi::userMayWrite(file, info, FileApi::currentUser(), true));
        // The attribute is cleared by name while the handle stays open. The same handle must then
        // report the file as writable, without a new open.
        QVERIFY(::SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_NORMAL));
        QVERIFY(FileApi::info(file, info));
        QVERIFY(info.ownerMayWrite());
        QVERIFY(FileApi::userMayWrite(file, info, FileApi::currentUser(), true));
    }

    void aNewFileOfAModeNoOneWritesIsReadOnly()
    {
        const QByteArray name = bytesOf(path(QStringLiteral("journal-ro")));
        FileApi::Status status;
        FileApi::Info info;
        {
            // 0444 is octal: reading for everyone, writing for no one. The handle that creates the
            // file can still write to it, since Windows checks the read-only attribute when a file
            // is opened. The inner block closes it before the file is looked up by name.
            const FileApi::Handle file = FileApi::create(name, status, info, 0444);
            QVERIFY(file.valid());
            QVERIFY(FileApi::writeAt(file, "x", 1, 0));
        }
        QVERIFY(FileApi::infoOf(name, info));
        QVERIFY(!info.ownerMayWrite());
    }

    void locksExcludeBetweenHandles_data()
    {
        QTest::addColumn<FileApi::LockMode>("first");
        QTest::addColumn<FileApi::LockMode>("second");
        QTest::addColumn<bool>("both");
        // Only two shared locks go together. The mixed pair is tested in both orders, because the
        // first lock taken decides what the second one meets.
        QTest::newRow("shared, shared") << FileApi::LockMode::Shared << FileApi::LockMode::Shared << true;
        QTest::newRow("shared, exclusive") << FileApi::LockMode::Shared << FileApi::LockMode::Exclusive << false;
        QTest::newRow("exclusive, shared") << FileApi::LockMode::Exclusive << FileApi::LockMode::Shared << false;
        QTest::newRow("exclusive, exclusive") << FileApi::LockMode::Exclusive << FileApi::LockMode::Exclusive << false;
    }

    void locksExcludeBetweenHandles()
    {
        QFETCH(FileApi::LockMode, first);
        QFETCH(FileApi::LockMode, second);
        QFETCH(bool, both);
        const QByteArray name = bytesOf(path(QStringLiteral("lock.ini")));
        QVERIFY(writeFile(decodePath(name), "[x]\r\n"));
        FileApi::Status status;
        FileApi::Info info;
        // Two handles in one process stand in for two colleagues. This works only because a lock
        // belongs to its handle and not to the process.
        FileApi::Handle a = FileApi::open(name, FileApi::Open::ReadWrite, status, info);
        const FileApi::Handle b = FileApi::open(name, FileApi::Open::ReadWrite, status, info);
        QVERIFY(a.valid() && b.valid());
        QVERIFY(FileApi::tryLock(a, first));
        const FileApi::Status taken = FileApi::tryLock(b, second);
        QCOMPARE(taken.ok(), both);
        if (!both) {
            QCOMPARE(taken.fault, FileApi::Fault::Busy);
            // The lock ends with its handle.
            a.close();
            // Handle b was refused a moment ago and gets the same lock now, with nothing changed
            // but the closing of a.
            QVERIFY(FileApi::tryLock(b, second));
        }
        // The lock byte is far beyond the file: its content stays open to every handle.
        QByteArray read;
        QVERIFY(FileApi::readAll(b, 5, 1024, read));
        QCOMPARE(read, QByteArray("[x]\r\n"));
    }

    void removeOfAFileHeldWithoutDeleteSharingIsBusy()
    {
        const QString name = path(QStringLiteral("held.ini"));
        QVERIFY(writeFile(name, "x"));
        // FILE_SHARE_DELETE is left out on purpose: as long as this handle is open, Windows
        // refuses to delete the file with a sharing violation, which must arrive as Busy.
        const HANDLE held = ::CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        // The result is kept and checked only after the handle is closed, so a failing check
        // cannot leave the file held.
        const FileApi::Status removed = FileApi::remove(bytesOf(name));
        ::CloseHandle(held);
        QCOMPARE(removed.fault, FileApi::Fault::Busy);
        QVERIFY(removed.text().startsWith("DeleteFileW: "));
        QVERIFY(FileApi::remove(bytesOf(name)));
        // The file went with the previous call, so removing it again must say NotFound rather than
        // succeed quietly.
        QCOMPARE(FileApi::remove(bytesOf(name)).fault, FileApi::Fault::NotFound);
    }

    void ourOpenKeepsNoColleagueOut()
    {
        // Every open shares reading, writing and deleting: another copy may still open, write and remove.
        const QString name = path(QStringLiteral("shared.ini"));
        QVERIFY(writeFile(name, "x"));
        FileApi::Status status;
        FileApi::Info info;
        const FileApi::Handle file = FileApi::open(bytesOf(name), FileApi::Open::ReadWrite, status, info);
        QVERIFY(file.valid());
        // Windows checks sharing both ways: the access asked for here against what the first
        // handle shares, and the sharing given here against the access the first handle has. With
        // less than ShareAll() this open could fail through its own doing.
        const HANDLE other = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, ShareAll(),
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(other != INVALID_HANDLE_VALUE);
        ::CloseHandle(other);
        // Our own handle is still open here, so this succeeds only if that handle shares deleting.
        QVERIFY(FileApi::remove(bytesOf(name)));
    }

    void renameReplacesAClosedFile()
    {
        const QString from = path(QStringLiteral("new.tmp"));
        const QString to = path(QStringLiteral("target.ini"));
        QVERIFY(writeFile(from, "new"));
        QVERIFY(writeFile(to, "old"));
        // The target exists, so a rename that does not replace would fail here. Both files were
        // closed by writeFile, and reading "new" back shows which content won.
        QVERIFY(FileApi::rename(bytesOf(from), bytesOf(to)));
        QFile file(to);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }

    void aLongNameWorks()
    {
        // Each of the four folders adds 79 characters, slash included, so the folders alone add
        // 316, beyond the 260 of MAX_PATH. The é takes a character outside ASCII through the name
        // conversion as well.
        QString folder = m_work.path();
        for (int i = 0; i < 4; ++i)
            folder += QStringLiteral("/%1-koffiehoek-café-%2").arg(i).arg(QString(60, u'k'));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray name = bytesOf(folder + QStringLiteral("/zoppel.ini"));
        QVERIFY(name.size() > MAX_PATH);
        FileApi::Status status;
        FileApi::Info info;
        {
            const FileApi::Handle file = FileApi::create(name, status, info);
            QVERIFY2(file.valid(), status.text().constData());
            QVERIFY(FileApi::writeAt(file, "long", 4, 0));
        }
        // The creating handle is closed by now, so this open has to find the long name by itself.
        const FileApi::Handle file = FileApi::open(name, FileApi::Open::Read, status, info);
        QVERIFY(file.valid());
        QCOMPARE(info.size, 4);
        QVERIFY(FileApi::remove(name));
    }

    void aFixedDiskIsLocalAndWrittenInPlace()
    {
        const QString name = path(QStringLiteral("medium.ini"));
        QVERIFY(writeFile(name, "x"));
        FileApi::Status status;
        FileApi::Info info;
        const FileApi::Handle file = FileApi::open(bytesOf(name), FileApi::Open::Read, status, info);
        QVERIFY(file.valid());
        const FileApi::Medium medium = FileApi::mediumOf(info.device);
        QCOMPARE(medium.device, info.device);
        QVERIFY(medium.local);
        QVERIFY(!medium.lockFile);
        // Renaming over a closed file does work on this disk, as renameReplacesAClosedFile shows.
        // The medium still answers no, and mayReplaceIn agrees, because here the file is written
        // in place under a real lock.
        QVERIFY(!medium.renameReplaces);
        QVERIFY(!FileApi::mayReplaceIn(bytesOf(m_work.path()), info));
    }

    void statusSaysTheCallAndWindowsText()
    {
        FileApi::Status status;
        FileApi::Info info;
        // The returned handle is dropped, since only the status matters here.
        FileApi::open(bytesOf(path(QStringLiteral("absent.ini"))), FileApi::Open::Read, status, info);
        QCOMPARE(status.code, int(ERROR_FILE_NOT_FOUND));
        // "CreateFileW: " is 13 characters long, so more than 15 means that at least three
        // characters of Windows' own text follow it.
        QVERIFY2(status.text().startsWith("CreateFileW: ") && status.text().size() > 15, status.text().constData());
        // Windows ends its message with a full stop and a line break; the status text has to come
        // without that stop.
        QVERIFY(!status.text().endsWith('.'));
    }

    void processesAreKnownBySpaceAndStart()
    {
        QCOMPARE(FileApi::currentProcess(), std::int64_t(::GetCurrentProcessId()));
        const std::optional<std::int64_t> start = FileApi::processStart(FileApi::currentProcess());
        QVERIFY(start && *start > 0);
        // The start time tells a process from a later one that was given the same number, so
        // asking twice must give the same value.
        QCOMPARE(FileApi::processStart(FileApi::currentProcess()), start);
        // Number 0 belongs to the system's idle process, which cannot be opened; the next number
        // is far above those in normal use. Both must give no start time rather than a made-up
        // one.
        QVERIFY(!FileApi::processStart(0));
        QVERIFY(!FileApi::processStart(0x7ffffff0));
        const FileApi::Computer &computer = FileApi::thisComputer();
        QVERIFY(!computer.host.isEmpty());
        QVERIFY(!computer.machine.isEmpty());
        QVERIFY(!computer.boot.isEmpty());
        QVERIFY(computer.processSpace.isEmpty());
    }

    void theBootIsTheSameForEveryProcess()
    {
        // A second process must name this computer's boot exactly as this one does, or each would take
        // the other's lock file for another computer's.
        QProcess child;
        // The child is this same program: with --print-boot, main prints the boot and leaves
        // without running a test.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-boot")});
        QVERIFY(child.waitForFinished(60000));
        // Trimming removes the line end that the child prints after the value.
        QCOMPARE(child.readAllStandardOutput().trimmed(), FileApi::thisComputer().boot);
    }

    void faultsAreInjectedAtTheirCall_data()
    {
        QTest::addColumn<FileApi::Call>("call");
        QTest::addColumn<FileApi::Fault>("fault");
        QTest::newRow("write") << FileApi::Call::Write << FileApi::Fault::NoSpace;
        QTest::newRow("sync") << FileApi::Call::Sync << FileApi::Fault::Io;
        QTest::newRow("cut") << FileApi::Call::Truncate << FileApi::Fault::Io;
        QTest::newRow("reserve") << FileApi::Call::Reserve << FileApi::Fault::NoSpace;
        QTest::newRow("lock") << FileApi::Call::Lock << FileApi::Fault::Busy;
        QTest::newRow("read") << FileApi::Call::Read << FileApi::Fault::Offline;
    }

    void faultsAreInjectedAtTheirCall()
    {
        QFETCH(FileApi::Call, call);
        QFETCH(FileApi::Fault, fault);
        const QByteArray name = bytesOf(path(QStringLiteral("seam.ini")));
        // Each row writes the file anew, so a row that damaged it cannot spoil the next.
        QVERIFY(writeFile(decodePath(name), "abc"));
        FileApi::Status status;
        FileApi::Info info;
        const FileApi::Handle file = FileApi::open(name, FileApi::Open::ReadWrite, status, info);
        QVERIFY(file.valid());
        // The counters are cleared after the open, so the count checked below covers only the one
        // call made by this row. The 1 makes the first such call fail.
        FileApi::Testing::resetCalls();
        FileApi::Testing::failCall(call, 1, fault);
        const FileApi::Status failed = [&] {
            QByteArray read;
            switch (call) {
            case FileApi::Call::Write:
                return FileApi::writeAt(file, "x", 1, 0);
            case FileApi::Call::Sync:
                return FileApi::sync(file);
            case FileApi::Call::Truncate:
                return FileApi::truncate(file, 0);
            case FileApi::Call::Reserve:
                return FileApi::reserve(file, 100);
            case FileApi::Call::Lock:
                return FileApi::tryLock(file, FileApi::LockMode::Exclusive);
            // This serves the read row. A new row without a case of its own would also end up
            // here, and its count of 0 would then fail the test below.
            default:
                return FileApi::readAll(file, 3, 100, read);
            }
        }();
        QCOMPARE(failed.fault, fault);
        // Exactly one call also means that the failure was reported at once and not retried.
        QCOMPARE(FileApi::Testing::calls(call), 1);
        QByteArray read;
        // The faulted call must have left the file alone: a write that went through would give
        // "xbc", a cut nothing at all. In the read row this also shows that the fault strikes once
        // and the next read works.
        QVERIFY(FileApi::readAll(file, 3, 100, read));
        QCOMPARE(read, QByteArray("abc"));
    }

private:
    static DWORD ShareAll() { return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE; }
};

int main(int argc, char *argv[])
{
    // This comes before Qt Test sees the arguments, as it would reject an option it does not know.
    // Nothing but the boot may be printed, because the parent compares the whole output.
    if (argc == 2 && qstrcmp(argv[1], "--print-boot") == 0) {
        std::printf("%s\n", FileApi::thisComputer().boot.constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestFileApi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fileapi.moc"
