#include "platform/core/lockfile.h"

#include <QList>

#include <optional>

namespace {

using namespace std::chrono_literals;

const QByteArray FreeMarker = QByteArrayLiteral("free\n");
// A poll costs a round trip on a share; a lock is held for a few of them.
constexpr auto PollStep = 20ms;
// smbnetfs may let two computers both create the lock: after a moment only the last name stands.
constexpr auto ConfirmAfter = 20ms;
// The holder writes its name into the lock at once; an empty lock on a disk of this computer (where the
// tests put lock files) that stays empty this long was left by a copy killed in between.
constexpr auto UnnamedStaleAfter = 200ms;
// SMB refuses to delete a file that is open anywhere, and a FUSE client closes a file on its server only
// a moment after close() returns.
constexpr auto RemoveStep = 10ms;
constexpr auto RemoveLimit = 1s;
constexpr int BeatDigits = 10;
constexpr std::int64_t LockFileLimit = 4096;

// What a lock file says of its holder. Lines: pid, program, host, machine id, boot id (the layout of a
// lock of Qt's own, so that an older copy reads it as a live lock), then "pidns", "start" and "beat".
struct Holder {
    std::int64_t pid = 0;
    QByteArray host;
    QByteArray machine;
    QByteArray boot;
    QByteArray processSpace;
    std::optional<std::int64_t> start;

    static std::optional<Holder> parse(const QByteArray &content)
    {
        const QList<QByteArray> lines = content.split('\n');
        if (lines.size() < 3)
            return std::nullopt;
        Holder holder;
        bool ok = false;
        holder.pid = lines[0].toLongLong(&ok);
        if (!ok || holder.pid <= 0)
            return std::nullopt;
        holder.host = lines[2];
        holder.machine = lines.value(3);
        holder.boot = lines.value(4);
        for (const QByteArray &line : lines) {
            if (line.startsWith("pidns "))
                holder.processSpace = line.mid(6);
            if (line.startsWith("start ")) {
                const std::int64_t start = line.mid(6).toLongLong(&ok);
                if (ok)
                    holder.start = start;
            }
        }
        return holder;
    }

    bool onThisComputer() const
    {
        const FileApi::Computer &ours = FileApi::thisComputer();
        if (machine.isEmpty())
            return host == ours.host;
        return machine == ours.machine && boot == ours.boot &&
               (processSpace.isEmpty() || processSpace == ours.processSpace);
    }

    // Gone, or another process under the same number, or this very process, which is taking the lock and
    // so holds none.
    bool goneFromHere() const
    {
        if (pid == FileApi::currentProcess())
            return true;
        const std::optional<std::int64_t> running = FileApi::processStart(pid);
        if (!running)
            return true;
        return start && *start >= 0 && *running >= 0 && *start != *running;
    }
};

bool readPath(const QByteArray &path, QByteArray &out, FileApi::Status &status)
{
    FileApi::Info info;
    const FileApi::Handle file = FileApi::open(path, FileApi::Open::Peek, status, info);
    return file.valid() && (status = FileApi::readAll(file, 0, LockFileLimit, out)).ok();
}

bool removeFile(const QByteArray &path)
{
    const auto until = LockFile::Clock::now() + RemoveLimit;
    for (;;) {
        const FileApi::Status status = FileApi::remove(path);
        if (status || status.fault == FileApi::Fault::NotFound)
            return true;
        if (status.fault != FileApi::Fault::Busy || LockFile::Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(RemoveStep);
    }
}

} // namespace

LockFile::LockFile(const QByteArray &filePath, const FileApi::Medium &medium)
    : m_path(filePath + ".lock")
    , m_medium(medium)
{
}

LockFile::~LockFile()
{
    release();
}

bool LockFile::isStale(const QByteArray &content, std::chrono::milliseconds unchanged, bool localDisk)
{
    if (content == FreeMarker)
        return true;
    const std::optional<Holder> holder = Holder::parse(content);
    if (!holder)
        return unchanged >= (localDisk ? std::chrono::milliseconds(UnnamedStaleAfter) : StaleAfter);
    if (holder->onThisComputer() && holder->goneFromHere())
        return true;
    return unchanged >= StaleAfter;
}

LockFile::Result LockFile::acquire(Clock::time_point deadline)
{
    QByteArray seen;
    auto seenSince = Clock::now();
    for (;;) {
        FileApi::Status status;
        FileApi::Info info;
        FileApi::Handle handle = FileApi::create(m_path, status, info);
        if (handle.valid() && !m_medium.exclusiveCreate) {
            // Where an exclusive create also opens a file that is there, a holder's lock file that this
            // create met is no lock of ours: writing into it would take the lock from a live holder, which
            // may be in the middle of its write.
            QByteArray there;
            if (!FileApi::readAll(handle, 0, LockFileLimit, there) || !there.isEmpty()) {
                handle.close();
                status = FileApi::failure(FileApi::Fault::Exists, FileApi::Call::Create);
            }
        }
        if (handle.valid()) {
            if (!own(std::move(handle)))
                return Result::NotPossible;
            if (confirmed())
                return Result::Held;
            continue;
        }
        // A share may answer an exclusive create of an existing file with EPERM or EACCES: held.
        if (status.fault != FileApi::Fault::Exists && status.fault != FileApi::Fault::Denied)
            return Result::NotPossible;
        QByteArray content;
        FileApi::Status read;
        if (readPath(m_path, content, read)) {
            if (content != seen) {
                seen = content;
                seenSince = Clock::now();
            }
            const auto unchanged = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - seenSince);
            if (isStale(content, unchanged, m_medium.local))
                removeIfUnchanged(content);
        } else if (read.fault != FileApi::Fault::NotFound && status.fault == FileApi::Fault::Denied) {
            // Refused, and not because it is there: this folder takes no lock file.
            return Result::NotPossible;
        }
        if (Clock::now() >= deadline)
            return Result::TimedOut;
        std::this_thread::sleep_for(PollStep);
    }
}

bool LockFile::own(FileApi::Handle handle)
{
    const FileApi::Computer &computer = FileApi::thisComputer();
    const std::int64_t pid = FileApi::currentProcess();
    m_token = QByteArray::number(pid) + "\nzoppel\n" + computer.host + '\n' + computer.machine + '\n' + computer.boot +
              "\npidns " + computer.processSpace + "\nstart " +
              QByteArray::number(FileApi::processStart(pid).value_or(-1)) + "\nbeat ";
    m_beatOffset = m_token.size();
    const QByteArray content = m_token + QByteArray(BeatDigits, '0') + '\n';
    if (!FileApi::writeAt(handle, content.constData(), content.size(), 0)) {
        handle.close();
        removeFile(m_path);
        return false;
    }
    m_handle = std::move(handle);
    return true;
}

bool LockFile::confirmed()
{
    if (!m_medium.exclusiveCreate) {
        std::this_thread::sleep_for(ConfirmAfter);
        if (!stillOurs()) {
            m_handle.close();
            m_token.clear();
            return false;
        }
    }
    startHeartbeat();
    return true;
}

bool LockFile::stillOurs() const
{
    if (m_token.isEmpty())
        return false;
    QByteArray content;
    FileApi::Status status;
    // A lock that can't be read at this moment (SMB refuses now and then while another computer looks at
    // it) is taken to be still ours; only one that is gone or names another copy is not.
    if (!readPath(m_path, content, status))
        return status.fault != FileApi::Fault::NotFound;
    return content.startsWith(m_token);
}

void LockFile::removeIfUnchanged(const QByteArray &content) const
{
    QByteArray now;
    FileApi::Status status;
    if (readPath(m_path, now, status) && now == content)
        removeFile(m_path);
}

void LockFile::startHeartbeat()
{
    m_stopping = false;
    m_heartbeat = std::thread([this] {
        FileApi::blockSignalsInThisThread();
        std::unique_lock lock(m_mutex);
        unsigned long beat = 0;
        while (!m_wake.wait_for(lock, BeatEvery, [this] { return m_stopping; })) {
            QByteArray digits = QByteArray::number(qulonglong(++beat));
            digits = QByteArray(BeatDigits - digits.size(), '0') + digits;
            if (!FileApi::writeAt(m_handle, digits.constData(), digits.size(), m_beatOffset))
                return;
        }
    });
}

void LockFile::stopHeartbeat()
{
    if (!m_heartbeat.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_heartbeat.join();
}

void LockFile::release()
{
    if (!m_handle.valid())
        return;
    stopHeartbeat();
    // Closed before the removal: SMB refuses to delete a file that is open anywhere.
    m_handle.close();
    if (stillOurs() && !removeFile(m_path)) {
        // The removal keeps failing (another computer reads the lock at that moment): the lock says it is
        // free, and the next copy that comes for it removes it.
        FileApi::Status status;
        FileApi::Info info;
        const FileApi::Handle file = FileApi::open(m_path, FileApi::Open::ReadWrite, status, info);
        if (file.valid() && FileApi::truncate(file, 0))
            FileApi::writeAt(file, FreeMarker.constData(), FreeMarker.size(), 0);
    }
    m_token.clear();
}
