#pragma once

#include "platform/core/exception.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class IniDocument;
namespace SharedFile {
class Lock;
}

// "Unable to write to %s", with the settings file's full path.
class EIniWriteError : public Exception {
public:
    explicit EIniWriteError(const QString &fileName);
};

// A transaction found the file changed by another copy in spite of the lock (one taken for dead on a share
// that could not tell): what it read no longer holds, and it may be run again from its first step.
class ETransactionConflict : public EIniWriteError {
public:
    using EIniWriteError::EIniWriteError;
};

// Access to one settings file. It holds nothing but the path: every call reads the file as it is now, and
// every write is in the file before it returns, under the file's lock, so that running copies sharing the
// file, on this computer or others, lose no update. A file without its owner's write permission is never
// written.
class TIniFile {
public:
    // Holds the file's lock for as long as it lives: the calls made meanwhile, through any TIniFile on the
    // same file, see no other copy's write in between, so a check and the write that depends on it are one
    // step. Throws the write error when the lock can't be had.
    class Transaction {
    public:
        explicit Transaction(const TIniFile &ini);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

    private:
        friend class TIniFile;
        // Checks that the file is as this transaction last saw it, and notes what it is now.
        void see(const QString &fileName, const QByteArray &before, const QByteArray &after);

        std::shared_ptr<SharedFile::Lock> m_lock;
        std::optional<QByteArray> m_seen;
        Transaction *m_outer;
    };

    static constexpr qsizetype MaxValueLength = 255;

    explicit TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

    const QString &fileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    qint32 ReadInteger(const QString &section, const QString &ident, qint32 defaultValue) const;
    bool ReadFlag(const QString &section, const QString &ident, bool defaultValue) const;

    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, qint32 value);
    void WriteFlag(const QString &section, const QString &ident, bool value);

    // Appends the section's keys, in file order, to `strings`.
    void ListKeys(const QString &section, QStringList &strings) const;
    void EraseSection(const QString &section);

    // Applies several changes as one replacement of the file.
    void update(const std::function<void(IniDocument &)> &change);

private:
    std::shared_ptr<const IniDocument> read() const;

    QString m_fileName;
};

// The settings file: zoppel.ini in the executable's folder. Empty when that folder is unknown: the program
// then reads defaults and every write fails, rather than using a file somewhere else.
QString settingsFilePath();

// Test seam: another settings file path; an empty path restores the default.
void setSettingsFilePathForTesting(const QString &path);

// Saving the names: erase the section and write each name as key and value, as one replacement.
void saveNames(TIniFile &ini, const QStringList &names);

// Loading the names: the section's keys, in file order.
QStringList loadNames(const TIniFile &ini);
