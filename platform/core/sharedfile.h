#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A file that several users and computers share, as the settings file of a team is: one lock for the one
// real file behind any links, which holds across processes, users and computers, and writes that keep the
// file what it is (owner, group, mode, ACL, extended attributes, hard links). POSIX only: a port to
// another system fills in this unit and nativepath.
namespace SharedFile {

enum class Access { Read, Write };

enum class Outcome {
    Done,
    Changed, // the file is no longer what the caller read: read again and retry
    Failed,
};

// The lock on one real file, held for as long as the object lives. Readers share it, a writer holds it
// alone. Taking it for the same file again in this process while a write lock is held reuses that lock,
// so a transaction can call the ordinary reads and writes.
class Lock {
public:
    // Waits for the lock. For Write, nullptr when it can't be had (held too long elsewhere, or the file
    // can't be opened for writing). For Read, never nullptr: when waiting fails the read goes ahead
    // unlocked, since a read-only user may have no way to take the lock.
    static std::shared_ptr<Lock> take(const QString &path, Access access);

    virtual ~Lock() = default;

    // The file's bytes as they are now; empty when it does not exist or can't be read.
    virtual QByteArray contents() = 0;

    // False when the file must not be written: it is not a regular file, or its owner may not write it.
    virtual bool writable() const = 0;

    // Replaces the file's bytes with `bytes`, provided they are still `expected`.
    virtual Outcome replace(const QByteArray &expected, const QByteArray &bytes) = 0;
};

bool exists(const QString &path);

// Test seam: a lock file, with its heartbeat, on every file system, also where byte-range locks alone
// keep every copy out, so that a local disk can stand in for a share.
void setLockFileEverywhereForTesting(bool everywhere);

} // namespace SharedFile
