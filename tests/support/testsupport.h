#pragma once

#include "draw/core/drawpace.h"
#include "platform/core/clock.h"
#include "platform/dialogs.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class WindowSet;

// Records the boxes instead of showing them. onMessage/onError run while the "box is open".
class RecordingDialogs : public DialogHandler {
public:
    RecordingDialogs() { setDialogsForTesting(this); }
    ~RecordingDialogs() override { setDialogsForTesting(nullptr); }

    void message(const QString &text) override;
    void error(const QString &shownText) override;

    QStringList messages;
    QStringList errors;
    std::function<void(const QString &)> onMessage;
    std::function<void(const QString &)> onError;
};

// A settings file of its own in a temporary folder, and a clock the test can set.
class SettingsSandbox {
public:
    SettingsSandbox();
    ~SettingsSandbox();

    QString path() const;
    QString dir() const { return m_dir.path(); }
    bool exists() const;
    QByteArray bytes() const;
    QString text() const; // the file as text, CR LF as \n
    void write(const QByteArray &bytes) const;

    void setNow(TDateTime now);

private:
    QTemporaryDir m_dir;
};

// The whole program as it runs: the seven windows, a sandboxed settings file and recorded boxes.
class ProgramFixture {
public:
    ProgramFixture();
    ~ProgramFixture();

    SettingsSandbox settings;
    RecordingDialogs dialogs;

    // Creates the window set (Form1..Form7); the main window stays hidden until start() shows it.
    void create();
    void start();
    void destroy();

private:
    std::unique_ptr<WindowSet> m_windows;
};

// The draw's stepping and pauses as fast as the machine allows, for as long as the object lives. The result
// window blinks at its own pace: a test that wants its blinks makes them itself, one at a time.
class FastDraw : public DrawPace {
public:
    FastDraw() { setDrawPaceForTesting(this); }
    ~FastDraw() override { setDrawPaceForTesting(nullptr); }
    FastDraw(const FastDraw &) = delete;
    FastDraw &operator=(const FastDraw &) = delete;

    std::chrono::milliseconds length(DrawWait wait, std::chrono::milliseconds given) const override
    {
        return wait == DrawWait::Blink ? given : std::chrono::milliseconds{0};
    }
};

// A lock file beside the settings file, as on a share, for as long as the object lives: a local disk
// then stands in for a share that carries no byte-range locks.
class LockFileEverywhere {
public:
    LockFileEverywhere();
    ~LockFileEverywhere();
    LockFileEverywhere(const LockFileEverywhere &) = delete;
    LockFileEverywhere &operator=(const LockFileEverywhere &) = delete;
};

// Takes the owner's write permission from a file for as long as the object lives, and gives it back
// however the test ends. The program refuses such a file to everyone, root included.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(QString path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

private:
    QString m_path;
};

// Makes a file immutable for as long as the object lives, so that even root cannot replace it.
// ok() is false where the file system or the user cannot do that.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString &path);
    ~ImmutableFile();
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_ok = false;
};
