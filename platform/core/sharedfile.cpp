// The shared settings file.
//
// PARTS
//   fileapi         the system's calls, and nothing else (fileapi_posix.cpp; another system brings its
//                   own): open, read, write, sync, stat, byte-range lock, identity of files, computers and
//                   processes. Each failure comes with the system's error number.
//   lockfile        the lock file beside the real file, its holder's name and heartbeat, the staleness rule.
//   journal         the undo journal of an in-place write: written, judged, cleared.
//   writestrategy   how a new content goes in: WriteStrategy::ReplaceByRename, InPlaceJournaled,
//                   InPlaceWhole.
//   sharedfile      this file: where the real file is, what it lives on, and the order of it all.
//
// WHICH WRITE, WHEN
//   ReplaceByRename    a local disk, NFS or any kernel client but SMB; the file has one name; this user may
//                      replace it in its folder (not a colleague's file in a sticky folder); the new file
//                      can be given the old one's owner, group, mode, ACL and attributes.
//   InPlaceJournaled   everything else: a share in user space (sshfs, smbnetfs), the kernel's SMB client,
//                      hard links, sticky and read-only folders, another owner's file.
//   InPlaceWhole       in place where not even the journal can be made (the folder can't be written, or a
//                      journal that is not ours holds the name).
//
// LOCK CHART (one real file; byte 2^30 of it is the lock byte)
//   who        local disk, NFS, kernel SMB        share in user space (sshfs, smbnetfs)
//   reader     shared byte-range lock             nothing: looks for the journal before and after the
//                                                 read, and reads again when it came or went
//   writer     exclusive byte-range lock          the lock file first, then the byte-range lock (which
//                                                 keeps the copies of this computer out)
//   A byte-range lock ends with its handle, so a killed holder frees it at once; a lock file ends by the
//   rule in lockfile.h. A writer waits WaitLimit for either, then gives up; a reader that can't have its
//   byte-range lock in that time reads without it. A file that the NFS server has forgotten, because another
//   computer renamed a new one over it, is opened again by its name, by readers and writers alike.
//
// GUARANTEES (each is a row of RELIABILITY.md)
//   1. A read sees every write that was acknowledged before it began, from any copy on any computer.
//   2. A read that fails is a failure, never an empty file; only a file that is not there reads empty.
//   3. A write is all or nothing: not done leaves the old content byte for byte at its old length, or
//      a whole journal that every copy reads instead; done is on disk.
//   4. No acknowledged write is lost: a writer that finds it no longer holds the lock file starts again.
//   5. The file stays what it is: owner, group, mode, ACL, attributes, hard links.
//   6. Nothing in the folder is followed or believed that a colleague could plant: a journal must be a
//      plain file of someone who may write the settings file.
//   7. Only a regular file of at most SizeLimit bytes is read; nothing blocks on a FIFO or a device.
#include "platform/core/sharedfile.h"

#include "platform/core/fileapi.h"
#include "platform/core/journal.h"
#include "platform/core/lockfile.h"
#include "platform/core/nativepath.h"
#include "platform/core/writestrategy.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace SharedFile {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Longer than a lock file's stale time, so that a holder that died on another computer is outlasted.
constexpr auto WaitLimit = LockFile::StaleAfter + 3s;
// Byte-range locks are local and cheap to retry.
constexpr auto RangeLockStep = 2ms;
constexpr auto ShareRetryStep = 20ms;

bool &lockFileEverywhere()
{
    static bool everywhere = false;
    return everywhere;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

void report(const char *step, const FileApi::Status &status, const QByteArray &path)
{
    FileApi::report(QByteArrayLiteral("zoppel: ") + step + ": " + status.text() + ": " + path);
}

// The links that lead from a path to its real file, as they were last followed.
struct Resolved {
    QList<std::pair<QByteArray, QByteArray>> links; // each link and its target
    QByteArray real;
};

QHash<QByteArray, Resolved> &resolvedPaths()
{
    static QHash<QByteArray, Resolved> paths;
    return paths;
}

// The real file behind `path`: every symbolic link of its last part followed, also to a target that does
// not exist yet (the first write creates it there). Links in the folders on the way are the system's
// business: a lock file or journal beside the name lands in the same folder either way. Found once, then
// only the links on the way are read again (on a computer's own disk, where they usually are, that costs
// no round trip); a real file that has become a link since is told by the open, which follows no link,
// and then found afresh (forgetResolved).
QByteArray resolve(const QByteArray &path)
{
    const auto known = resolvedPaths().constFind(path);
    if (known != resolvedPaths().constEnd()) {
        const bool unchanged = std::all_of(known->links.begin(), known->links.end(), [](const auto &link) {
            QByteArray target;
            return FileApi::readLink(link.first, target) && target == link.second;
        });
        if (unchanged)
            return known->real;
    }
    Resolved resolved;
    QByteArray at = path;
    for (int hops = 0; hops < 40; ++hops) {
        QByteArray target;
        if (!FileApi::readLink(at, target) || target.isEmpty())
            break;
        resolved.links.append({at, target});
        at = FileApi::isAbsolute(target) ? target : folderOf(at) + '/' + target;
    }
    resolved.real = at;
    resolvedPaths().insert(path, resolved);
    return at;
}

void forgetResolved(const QByteArray &path)
{
    resolvedPaths().remove(path);
}

// What a device's file system is, asked once: the mount table does not change under a device number.
const FileApi::Medium &mediumOf(std::uint64_t device)
{
    static QHash<std::uint64_t, FileApi::Medium> known;
    auto found = known.find(device);
    if (found == known.end())
        found = known.insert(device, FileApi::mediumOf(device));
    return *found;
}

bool needsLockFile(const FileApi::Medium &medium)
{
    return medium.lockFile || lockFileEverywhere();
}

// The device each real path was last found on, so that a writer on a share in user space takes its lock
// file before it opens the file; a move to another device is seen at the open and corrected.
QHash<QByteArray, std::uint64_t> &lastDevice()
{
    static QHash<QByteArray, std::uint64_t> devices;
    return devices;
}

// smbnetfs fails an open with EIO now and then, for a moment: on a share the open is tried again for as
// long as a lock may be waited for. A disk of this computer means it at once. An NFS client can hand out
// a file that another computer's rename takes away before its first look at it: the name again.
FileApi::Handle openFile(const QByteArray &path, FileApi::Open how, FileApi::Status &status, FileApi::Info &info,
                         Clock::time_point deadline)
{
    for (;;) {
        FileApi::Handle file = FileApi::open(path, how, status, info);
        const auto known = lastDevice().constFind(path);
        const bool local = known != lastDevice().constEnd() && mediumOf(*known).local;
        const bool passing = status.fault == FileApi::Fault::Replaced || (status.fault == FileApi::Fault::Io && !local);
        if (!passing || Clock::now() >= deadline)
            return file;
        std::this_thread::sleep_for(ShareRetryStep);
    }
}

class FileWriter;

// This process's writers, so that its own reads during a write see what the writer holds rather than
// wait for a lock of its own.
QHash<QByteArray, FileWriter *> &writers()
{
    static QHash<QByteArray, FileWriter *> held;
    return held;
}

// Done, or why not: Busy when the wait ran out; Replaced when the file went from the server meanwhile.
FileApi::Status takeRangeLock(const FileApi::Handle &file, FileApi::LockMode mode, Clock::time_point deadline)
{
    for (;;) {
        const FileApi::Status status = FileApi::tryLock(file, mode);
        if (status.fault == FileApi::Fault::Unsupported)
            return {};
        if (status.fault != FileApi::Fault::Busy)
            return status;
        if (Clock::now() >= deadline)
            return FileApi::failure(FileApi::Fault::Busy, FileApi::Call::Lock);
        std::this_thread::sleep_for(RangeLockStep);
    }
}

bool sameState(const FileApi::Info &a, const FileApi::Info &b)
{
    return a.kind == b.kind &&
           (a.kind == FileApi::Kind::Missing || (a.sameFileAs(b) && a.size == b.size && a.changedNs == b.changedNs));
}

// Whether `file`, opened at `path` and now locked, is still the file there, with `info` made fresh; false
// when a rename put another in its place; nullopt when neither can be told.
std::optional<bool> stillTheFile(const QByteArray &path, const FileApi::Handle &file, FileApi::Info &info)
{
    FileApi::Info now;
    const FileApi::Status named = FileApi::infoOf(path, now);
    const auto gone = [](const FileApi::Status &status) {
        return status.fault == FileApi::Fault::NotFound || status.fault == FileApi::Fault::Replaced;
    };
    if (!named)
        return gone(named) ? std::optional<bool>(false) : std::nullopt;
    if (!now.sameFileAs(info))
        return false;
    const FileApi::Status status = FileApi::info(file, info);
    if (status)
        return true;
    return gone(status) ? std::optional<bool>(false) : std::nullopt;
}

class FileWriter final : public Writer {
public:
    explicit FileWriter(QByteArray real) : m_real(std::move(real)), m_folder(folderOf(m_real)) {}

    ~FileWriter() override
    {
        // A file this writer made and never filled is taken away again: no write, no file.
        if (m_created && !m_written)
            FileApi::remove(m_real);
        writers().remove(m_real);
        // The file first, then the lock file that keeps other computers out.
        m_file.close();
        m_lockFile.reset();
    }

    bool acquire()
    {
        const auto deadline = Clock::now() + WaitLimit;
        const auto known = lastDevice().constFind(m_real);
        if (known != lastDevice().constEnd() && needsLockFile(mediumOf(*known)) && !takeLockFile(*known, deadline))
            return false;
        for (;;) {
            if (!open(deadline))
                return false;
            if (!m_file.valid())
                return true;
            m_medium = mediumOf(m_info.device);
            lastDevice().insert(m_real, m_info.device);
            if (needsLockFile(m_medium) && !m_lockFileTaken) {
                // Found on a share only now: the lock file first, then the file afresh.
                m_file.close();
                if (!takeLockFile(m_info.device, deadline))
                    return false;
                continue;
            }
            const FileApi::Status locked =
                takeRangeLock(m_file, m_writable ? FileApi::LockMode::Exclusive : FileApi::LockMode::Shared, deadline);
            if (!locked && (locked.fault != FileApi::Fault::Replaced || Clock::now() >= deadline)) {
                report("saving", locked, m_real);
                return false;
            }
            if (locked && m_medium.userSpace)
                break;
            if (!locked) {
                m_file.close();
                continue;
            }
            // A writer that replaced the file by a rename meanwhile left this copy locking the old one, which
            // an NFS server may already have let go of (ESTALE): the file afresh.
            const std::optional<bool> current = stillTheFile(m_real, m_file, m_info);
            if (current == true)
                break;
            if (!current || Clock::now() >= deadline) {
                report("saving", FileApi::failure(FileApi::Fault::Offline, FileApi::Call::Stat), m_real);
                return false;
            }
            m_file.close();
        }
        m_journal.emplace(m_real, m_medium);
        return recoverJournal() && readContents();
    }

    const QByteArray &contents() const override { return m_contents; }

    bool writable() const override { return m_writable && m_info.ownerMayWrite(); }

    bool existed() const override { return m_file.valid() && !m_created; }

    bool metALink() const { return m_metALink; }

    Outcome replace(const QByteArray &bytes) override
    {
        if (!writable())
            return Outcome::Failed;
        if (m_lockFile && !m_lockFile->stillOurs()) {
            FileApi::report("zoppel: saving: the lock file was taken over; starting again: " + m_real);
            return Outcome::Changed;
        }
        WriteTarget target{m_real, m_folder, &m_file, m_info, m_medium, &*m_journal};
        const WriteResult result = writeFile(target, m_contents, bytes);
        if (!result.done) {
            report(result.step, result.status, m_real);
            return Outcome::Failed;
        }
        m_written = true;
        m_contents = bytes;
        return Outcome::Done;
    }

private:
    bool takeLockFile(std::uint64_t device, Clock::time_point deadline)
    {
        m_lockFileTaken = true;
        auto lockFile = std::make_unique<LockFile>(m_real, mediumOf(device));
        switch (lockFile->acquire(deadline)) {
        case LockFile::Result::Held:
            m_lockFile = std::move(lockFile);
            return true;
        case LockFile::Result::TimedOut:
            report("saving", FileApi::failure(FileApi::Fault::Busy, FileApi::Call::Lock), lockFile->path());
            return false;
        case LockFile::Result::NotPossible:
            // A folder that takes no lock file (it can't be written): the byte-range lock is all there is.
            return true;
        }
        return false;
    }

    // For writing where this user may; for reading where not, so that a write that changes nothing is no
    // error. A missing file is made, unless its folder won't have it.
    bool open(Clock::time_point deadline)
    {
        for (;;) {
            FileApi::Status status;
            m_file = openFile(m_real, FileApi::Open::ReadWrite, status, m_info, deadline);
            m_writable = m_file.valid();
            if (status.fault == FileApi::Fault::Denied)
                m_file = openFile(m_real, FileApi::Open::Read, status, m_info, deadline);
            if (m_file.valid())
                return true;
            if (status.fault != FileApi::Fault::NotFound) {
                m_metALink = status.fault == FileApi::Fault::Loop;
                report("saving", status, m_real);
                return false;
            }
            m_file = FileApi::create(m_real, status, m_info);
            m_created = m_writable = m_file.valid();
            if (m_file.valid()) {
                if ((status = FileApi::info(m_file, m_info)))
                    return true;
                report("saving", status, m_real);
                return false;
            }
            if (status.fault == FileApi::Fault::Exists)
                continue;
            // Nowhere to make it: a write that changes nothing is still no error, any other is refused.
            report("saving", status, m_real);
            m_info = FileApi::Info{};
            return status.fault == FileApi::Fault::Denied || status.fault == FileApi::Fault::NotFound;
        }
    }

    bool recoverJournal()
    {
        if (!m_file.valid() || m_journal->look().kind == FileApi::Kind::Missing)
            return true;
        const Journal::Found found = m_journal->inspect(m_file, m_info);
        if (found.state != Journal::State::Whole)
            return true;
        // A write cut short: its old content goes back before anything else happens, and the journal only
        // once that is on disk; a journal that stayed would roll back every later write.
        if (!m_writable) {
            m_contents = found.before;
            m_recovered = true;
            return true;
        }
        FileApi::Status status;
        if (!(status = FileApi::writeAt(m_file, found.before.constData(), found.before.size(), 0)) ||
            !(status = FileApi::truncate(m_file, found.before.size())) || !(status = FileApi::sync(m_file)) ||
            !(status = m_journal->clear()) || !(status = FileApi::info(m_file, m_info))) {
            report("restoring from the journal", status, m_real);
            return false;
        }
        return true;
    }

    bool readContents()
    {
        if (m_recovered || !m_file.valid())
            return true;
        const FileApi::Status status = FileApi::readAll(m_file, m_info.size, SizeLimit, m_contents);
        if (!status)
            report("saving", status, m_real);
        return status.ok();
    }

    QByteArray m_real;
    QByteArray m_folder;
    FileApi::Handle m_file;
    FileApi::Info m_info;
    FileApi::Medium m_medium;
    std::optional<Journal> m_journal;
    std::unique_ptr<LockFile> m_lockFile;
    QByteArray m_contents;
    bool m_writable = false;
    bool m_created = false;
    bool m_written = false;
    bool m_recovered = false;
    bool m_lockFileTaken = false;
    bool m_metALink = false;
};

// One look at the file: the bytes, or the journal's where a write is under way or was cut short.
// nullopt when the file changed under the look: look again.
std::optional<Content> readOnce(const QByteArray &path, const QByteArray &real, Clock::time_point deadline)
{
    FileApi::Status status;
    FileApi::Info info;
    const FileApi::Handle file = openFile(real, FileApi::Open::Read, status, info, deadline);
    if (status.fault == FileApi::Fault::Loop && resolvedPaths().contains(path)) {
        forgetResolved(path);
        return std::nullopt;
    }
    if (status.fault == FileApi::Fault::NotFound) {
        // Not there yet, in a folder that is there; a folder that is missing is a share that is not.
        FileApi::Info folder;
        if (FileApi::infoOf(folderOf(real), folder) && folder.kind != FileApi::Kind::Missing)
            return Content{true, {}};
        report("reading", status, real);
        return Content{false, {}};
    }
    if (!status) {
        report("reading", status, real);
        return Content{false, {}};
    }
    const FileApi::Medium &medium = mediumOf(info.device);
    lastDevice().insert(real, info.device);
    const Journal journal(real, medium);
    // Where writers keep each other out by a lock file, one on another computer may be writing in place
    // right now, unseen by the byte-range lock.
    const bool unlocked = medium.lockFile;
    if (!unlocked) {
        const FileApi::Status locked = takeRangeLock(file, FileApi::LockMode::Shared, Clock::now() + WaitLimit);
        if (locked.fault == FileApi::Fault::Replaced)
            return std::nullopt;
        if (!locked)
            report("reading without the lock", locked, real);
        // A writer may have renamed a new file over the one this copy waited on.
        const std::optional<bool> current = stillTheFile(real, file, info);
        if (!current) {
            report("reading", FileApi::failure(FileApi::Fault::Offline, FileApi::Call::Stat), real);
            return Content{false, {}};
        }
        if (!*current)
            return std::nullopt;
    }
    const FileApi::Info journalBefore = journal.look();
    QByteArray bytes;
    if (!(status = FileApi::readAll(file, info.size, SizeLimit, bytes))) {
        if (status.fault == FileApi::Fault::Replaced)
            return std::nullopt;
        report("reading", status, real);
        return Content{false, {}};
    }
    if (unlocked && !sameState(journalBefore, journal.look()))
        return std::nullopt;
    if (journalBefore.kind != FileApi::Kind::Missing) {
        const Journal::Found found = journal.inspect(file, info);
        if (found.state == Journal::State::Whole)
            return Content{true, found.before};
    }
    return Content{true, bytes};
}

} // namespace

Content read(const QString &path)
{
    // No path is no file: never the current folder's.
    if (path.isEmpty())
        return Content{true, {}};
    const QByteArray native = encodePath(path);
    const auto deadline = Clock::now() + WaitLimit;
    for (;;) {
        const QByteArray real = resolve(native);
        if (const FileWriter *writer = writers().value(real))
            return Content{true, writer->contents()};
        if (std::optional<Content> content = readOnce(native, real, deadline))
            return *content;
        if (Clock::now() >= deadline) {
            report("reading", FileApi::failure(FileApi::Fault::Busy, FileApi::Call::Read), real);
            return Content{false, {}};
        }
    }
}

std::unique_ptr<Writer> Writer::take(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    const QByteArray native = encodePath(path);
    for (int attempt = 1;; ++attempt) {
        const QByteArray real = resolve(native);
        if (writers().contains(real)) {
            FileApi::report("zoppel: saving: this copy holds the lock already: " + real);
            return nullptr;
        }
        auto writer = std::make_unique<FileWriter>(real);
        writers().insert(real, writer.get());
        if (writer->acquire())
            return writer;
        // The real file has become a link since it was last found: follow it afresh, once.
        if (!writer->metALink() || attempt == 2)
            return nullptr;
        forgetResolved(native);
    }
}

void setLockFileEverywhereForTesting(bool everywhere)
{
    lockFileEverywhere() = everywhere;
}

} // namespace SharedFile
