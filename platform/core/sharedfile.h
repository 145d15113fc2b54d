#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A file that several users and computers share, as the settings file of a team is: reads that see the
// file as it is now, and writes under one lock for the one real file behind any links, which hold across
// processes, users and computers and keep the file what it is. sharedfile.cpp opens with the map.
namespace SharedFile {

// Larger than any team's list by far (70,000 names are about 1 MB); a larger file is refused whole.
constexpr qint64 SizeLimit = qint64(64) * 1024 * 1024;

struct Content {
    // False when the file is there but could not be read (the share is gone, a disk error, not a plain
    // file, too large): never to be taken for an empty file. Said on stderr.
    bool ok = false;
    QByteArray bytes; // empty where there is no file yet
};

// The file as it is now. Waits for no lock file, and for a byte-range lock only as long as a writer
// holds one.
Content read(const QString &path);

enum class Outcome {
    Done,
    Changed, // another copy took the lock meanwhile: nothing was written; take it again and start over
    Failed,  // nothing was written (said on stderr)
};

// The lock that keeps every other writer out, and the file's content read under it.
class Writer {
public:
    // nullptr when the lock or the read failed (said on stderr).
    static std::unique_ptr<Writer> take(const QString &path);

    virtual ~Writer() = default;

    virtual const QByteArray &contents() const = 0;
    // False when the file must not be written: its owner may not write it, or this user may not.
    virtual bool writable() const = 0;
    // Whether the file was there before this writer came.
    virtual bool existed() const = 0;
    // Replaces the file's content, all or nothing.
    virtual Outcome replace(const QByteArray &bytes) = 0;
};

// Test seam: a lock file, with its heartbeat, on every file system, also where byte-range locks alone
// keep every copy out, so that a local disk can stand in for a share.
void setLockFileEverywhereForTesting(bool everywhere);

} // namespace SharedFile
