#pragma once

#include "platform/core/exception.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class IniDocument;
namespace SharedFile {
class Writer;
}

// "Unable to write to %s", with the settings file's full path.
class EIniWriteError : public Exception {
public:
    explicit EIniWriteError(const QString &fileName);
};

// A transaction found that another copy took the file's lock away in the middle (one taken for dead on a
// share): nothing of it was written, and it may be run again from its first step.
class ETransactionConflict : public EIniWriteError {
public:
    using EIniWriteError::EIniWriteError;
};

// "Unable to read %s": the file is there but could not be read (the share is gone, a disk error, not a
// plain file, too large). Never taken for an empty file, so that nothing is saved over a file unread.
class EIniReadError : public Exception {
public:
    explicit EIniReadError(const QString &fileName);
};

// Access to one settings file. It holds nothing but the path. Every handler step reads the file afresh,
// once: the reads of one step (those of a handler between two turns of the event loop, with no write of
// this copy in between; see HandlerStep) share one read of the file, so a step sees no other copy's write
// half way and costs one read on a share. Outside a handler every read reads the file. Every write is in the file
// before it returns, under the file's lock, so that running copies sharing the file, on this computer or others, lose
// no update. A file without its owner's write permission is never written.
class TIniFile {
public:
    // The file's lock for as long as it lives, and one read of the file under it: the calls made meanwhile,
    // through any TIniFile on the same file, read that content and write into it, and commit() writes all
    // of it as one replacement of the file. What is not committed is not written. Throws the write error
    // when the lock can't be had; commit() throws ETransactionConflict when another copy took the lock
    // away, after which the steps may run again (transact()).
    class Transaction {
    public:
        explicit Transaction(const TIniFile &ini);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

        void commit();

        const QString &fileName() const { return m_fileName; }
        Transaction *outer() const { return m_outer; }
        std::shared_ptr<const IniDocument> document() const { return m_document; }

    private:
        friend class TIniFile;

        QString m_fileName;
        std::unique_ptr<SharedFile::Writer> m_writer;
        std::shared_ptr<IniDocument> m_document;
        Transaction *m_outer;
        bool m_joined = false;
        bool m_touched = false;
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

    // Runs `steps` in one transaction and commits it; runs them again, from their first read, should another
    // copy take the lock away in between.
    template <typename Steps> auto transact(Steps &&steps) const
    {
        for (int attempt = 1;; ++attempt) {
            try {
                Transaction transaction(*this);
                if constexpr (std::is_void_v<std::invoke_result_t<Steps &>>) {
                    steps();
                    transaction.commit();
                    return;
                } else {
                    auto result = steps();
                    transaction.commit();
                    return result;
                }
            } catch (const ETransactionConflict &) {
                if (attempt == TransactionAttempts)
                    throw;
            }
        }
    }

private:
    static constexpr int TransactionAttempts = 3;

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
