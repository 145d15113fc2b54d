/*
 * Test fixtures that swap the program's global settings path, clock, dialog handler and lock mode
 * for test versions, and put them back when they go out of scope. ProgramFixture builds on the
 * sandbox and the recorder: both members exist before its constructor body runs, so windows made
 * later already use them. File helpers change one file's permissions or attributes for their own
 * lifetime.
 */
#include "tests/support/testsupport.h"

#include "app/windowset.h"
#include "main/Unit1.h"
#include "platform/application.h"
#include "platform/core/sharedfile.h"
#include "settings/core/inifile.h"

#include <QFile>
#include <QProcess>
#include <QTest>

void RecordingDialogs::message(const QString &text)
{
    // Recorded before the callback runs, so onMessage already finds this text in the list.
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

void RecordingDialogs::error(const QString &shownText)
{
    errors.append(shownText);
    if (onError)
        onError(shownText);
}

SettingsSandbox::SettingsSandbox()
{
    setSettingsFilePathForTesting(path());
}

SettingsSandbox::~SettingsSandbox()
{
    // The body runs before m_dir is destroyed, so the path is reset while the folder still exists.
    setSettingsFilePathForTesting(QString());
    setClockForTesting({});
}

QString SettingsSandbox::path() const
{
    return m_dir.filePath(QStringLiteral("zoppel.ini"));
}

bool SettingsSandbox::exists() const
{
    return QFile::exists(path());
}

QByteArray SettingsSandbox::bytes() const
{
    QFile file(path());
    // A file that cannot be opened gives the same empty result as an empty one; exists() tells a
    // missing file apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString SettingsSandbox::text() const
{
    return QString::fromUtf8(bytes()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void SettingsSandbox::write(const QByteArray &bytes) const
{
    QFile file(path());
    // A failed check returns from this function only; the calling test runs on unless it checks
    // for the failure.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void SettingsSandbox::setNow(TDateTime now)
{
    // The clock stands still at this value until the next call.
    setClockForTesting([now] { return now; });
}

ProgramFixture::ProgramFixture()
{
    initApplication();
}

ProgramFixture::~ProgramFixture()
{
    destroy();
}

void ProgramFixture::create()
{
    // The new set is built before an old one is released, so call destroy() first to restart the
    // program.
    m_windows = std::make_unique<WindowSet>();
}

void ProgramFixture::start()
{
    if (!m_windows)
        create();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void ProgramFixture::destroy()
{
    m_windows.reset();
}

LockFileEverywhere::LockFileEverywhere()
{
    SharedFile::setLockFileEverywhereForTesting(true);
}

LockFileEverywhere::~LockFileEverywhere()
{
    SharedFile::setLockFileEverywhereForTesting(false);
}

ReadOnlyFile::ReadOnlyFile(QString path) : m_path(std::move(path))
{
    QFile::setPermissions(m_path, QFile::ReadOwner);
}

ReadOnlyFile::~ReadOnlyFile()
{
    // Sets the whole mode, not just the write bit: a file that was 0644 ends as 0600.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

ImmutableFile::ImmutableFile(const QString &path) : m_path(path)
{
    // A chattr that cannot be started gives a negative result, so that too leaves m_ok false.
    m_ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
}

ImmutableFile::~ImmutableFile()
{
    // Until the flag is lifted the file cannot be deleted, so this object must go before the
    // file's temporary folder.
    if (m_ok)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
}
