#include "platform/core/sharedfile.h"

#include "platform/core/nativepath.h"

#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace SharedFile {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a copy waits for another's lock before it gives up: long enough to outlast the recovery of a
// lock whose holder died on another computer, short enough not to leave the user waiting for nothing.
constexpr auto WaitLimit = 10s;
// A lock file that names another computer is taken for dead once its heartbeat has not moved for this
// long; the heartbeat comes from a process of its own, so a holder that is merely stopped keeps it.
constexpr auto StaleAfter = 4s;
constexpr int HeartbeatMs = 500;
// The holder writes its name into the lock at once; an empty lock on a disk of this computer (where the
// tests put lock files) that stays empty this long was left by a copy killed in between.
constexpr auto UnnamedStaleAfter = 200ms;
// Byte-range locks are local and cheap to retry; a lock file costs a round trip on a share.
constexpr auto RangeLockStep = 2ms;
constexpr auto LockFileStep = 20ms;
constexpr auto UnlinkStep = 10ms;
constexpr auto UnlinkLimit = 1s;
// The byte that readers and writers lock lies far beyond any settings file, so that a server whose
// byte-range locks are mandatory (SMB) never refuses the file's own reads and writes.
constexpr off_t LockOffset = off_t(1) << 30;

const QByteArray FreeMarker = QByteArrayLiteral("free\n");
const QByteArray JournalTag = QByteArrayLiteral("zoppel journal ");

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

void sleepFor(std::chrono::milliseconds step)
{
    QThread::msleep(static_cast<unsigned long>(step.count()));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The real file behind `path`: every symbolic link followed, also to a target that does not exist yet
// (the first write creates it there), and the folder's own links resolved.
QByteArray resolve(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0)
            break;
        target.truncate(n);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    char folder[PATH_MAX];
    if (::realpath(folderOf(path).constData(), folder) == nullptr)
        return path;
    const QByteArray real(folder);
    return (real == "/" ? real : real + '/') + nameOf(path);
}

// The whole file as it is on the server now. On a share the size the kernel keeps may be old, and reads
// stop there, so it is asked for afresh first.
bool readAll(int fd, QByteArray &out)
{
    struct statx sx;
    ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx);
    out.clear();
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, chunk.data(), size_t(chunk.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(chunk.constData(), n);
        offset += n;
    }
}

bool readPath(const QByteArray &path, QByteArray &out)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    return fd.valid() && readAll(fd.get(), out);
}

// SMB refuses to delete a file that is open anywhere, and a FUSE client closes a file on its server only
// a moment after close() returns: a removal that meets EBUSY is tried again for a while.
bool removeFile(const QByteArray &path)
{
    const auto until = Clock::now() + UnlinkLimit;
    while (::unlink(path.constData()) != 0) {
        if (errno == ENOENT)
            return true;
        if (errno != EBUSY || Clock::now() >= until)
            return false;
        sleepFor(UnlinkStep);
    }
    return true;
}

bool writeAt(int fd, const char *data, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

constexpr unsigned long FuseMagic = 0x65735546;
constexpr unsigned long SmbMagic = 0xFE534D42;
constexpr unsigned long CifsMagic = 0xFF534D42;

// True for the file systems that live on this computer's own disks and memory; on any other a lock may be
// waited for from another computer, which can only see that its holder lives by a heartbeat.
bool isLocalFileSystem(const QByteArray &folder)
{
    struct statfs fs;
    if (::statfs(folder.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x794C7630: // overlayfs
    case 0xF2F52010: // f2fs
    case 0x2FC12FC1: // zfs
    case 0x3153464A: // jfs
    case 0x52654973: // reiserfs
        return true;
    default:
        return false;
    }
}

bool rangeLock(int fd, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockOffset;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

enum class RangeLock { Held, Busy, Unsupported };

RangeLock tryRangeLock(int fd, Access access)
{
    if (rangeLock(fd, access == Access::Write ? F_WRLCK : F_RDLCK))
        return RangeLock::Held;
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? RangeLock::Busy : RangeLock::Unsupported;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// This computer as a lock file names it, in the lines a lock of Qt's own would have, so that an older
// copy of the program that still locks that way reads it as a live lock. The pid namespace follows: two
// containers on one kernel share the machine and the boot but not their process numbers.
struct Identity {
    QByteArray host;
    QByteArray machine;
    QByteArray boot;
    QByteArray pidNamespace;

    static const Identity &ours()
    {
        static const Identity identity = [] {
            const auto firstLine = [](const char *path) {
                QByteArray text;
                readPath(path, text);
                return text.left(text.indexOf('\n')).trimmed();
            };
            Identity id;
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            id.host = host;
            id.machine = firstLine("/var/lib/dbus/machine-id");
            if (id.machine.isEmpty())
                id.machine = firstLine("/etc/machine-id");
            id.boot = firstLine("/proc/sys/kernel/random/boot_id");
            QByteArray ns(64, Qt::Uninitialized);
            const ssize_t n = ::readlink("/proc/self/ns/pid", ns.data(), size_t(ns.size()));
            id.pidNamespace = n > 0 ? ns.left(n) : QByteArray();
            return id;
        }();
        return identity;
    }
};

// What a lock file says of its holder. Lines: pid, program, host, machine id, boot id (Qt's layout), then
// "pidns ..." and "beat ...".
struct Holder {
    qint64 pid = 0;
    QByteArray host;
    QByteArray machine;
    QByteArray boot;
    QByteArray pidNamespace;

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
        for (const QByteArray &line : lines)
            if (line.startsWith("pidns "))
                holder.pidNamespace = line.mid(6);
        return holder;
    }

    bool onThisComputer() const
    {
        const Identity &ours = Identity::ours();
        if (machine.isEmpty())
            return host == ours.host;
        return machine == ours.machine && boot == ours.boot &&
               (pidNamespace.isEmpty() || pidNamespace == ours.pidNamespace);
    }

    bool alive() const { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }
};

bool &lockFileEverywhere()
{
    static bool everywhere = false;
    return everywhere;
}

// The lock file beside the real file: what keeps copies on other computers out where the share does not
// carry byte-range locks to its server (sshfs, smbnetfs). It is made only on a share (or where a test puts
// a local disk in a share's place), so its holder always keeps a heartbeat and confirms its claim.
class LockFile {
public:
    enum class Result { Held, NotPossible, TimedOut };

    LockFile(QByteArray realPath, bool local) : m_path(realPath + ".lock"), m_local(local) {}
    ~LockFile() { release(); }

    Result acquire(Clock::time_point deadline)
    {
        QByteArray seen;
        QElapsedTimer unchanged;
        unchanged.start();
        for (;;) {
            Fd fd(::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd.valid()) {
                if (!own(std::move(fd)))
                    return Result::NotPossible;
                if (confirmed())
                    return Result::Held;
                continue;
            }
            const int error = errno;
            struct stat st;
            const bool present = ::lstat(m_path.constData(), &st) == 0;
            // A share may answer an exclusive create of an existing file with EPERM or EACCES: held.
            if (!present && error != EEXIST)
                return Result::NotPossible;
            if (present && error != EEXIST && error != EPERM && error != EACCES)
                return Result::NotPossible;
            if (present) {
                QByteArray content;
                readPath(m_path, content);
                if (content != seen) {
                    seen = content;
                    unchanged.restart();
                }
                if (isStale(content, std::chrono::milliseconds(unchanged.elapsed())))
                    removeIfUnchanged(content);
            }
            if (Clock::now() >= deadline)
                return Result::TimedOut;
            sleepFor(LockFileStep);
        }
    }

    // smbnetfs does not make an exclusive create exclusive across computers: two may both create the lock
    // and write their names into it. After a moment only the last name stands; a copy that finds another
    // name there gives way, leaving the lock to that copy.
    bool confirmed()
    {
        sleepFor(LockFileStep);
        if (stillOurs())
            return true;
        stopHeartbeat();
        m_fd.reset();
        m_token.clear();
        return false;
    }

    // False once another copy has taken the lock away: what this copy read may no longer hold. A lock that
    // can't be read at this moment (SMB refuses now and then while another computer looks at it) is
    // taken to be still ours; only one that is gone or names another copy is not.
    bool stillOurs() const
    {
        QByteArray content;
        if (!readPath(m_path, content))
            return errno != ENOENT;
        return content.startsWith(m_token.left(m_beatOffset));
    }

private:
    bool own(Fd fd)
    {
        const Identity &id = Identity::ours();
        m_token = QByteArray::number(qint64(::getpid())) + "\nzoppel\n" + id.host + '\n' + id.machine + '\n' + id.boot +
                  "\npidns " + id.pidNamespace + "\nbeat ";
        m_beatOffset = m_token.size();
        m_token += "0000000000\n";
        m_fd = std::move(fd);
        if (!writeAt(m_fd.get(), m_token.constData(), m_token.size(), 0)) {
            m_fd.reset();
            ::unlink(m_path.constData());
            return false;
        }
        startHeartbeat();
        return true;
    }

    bool isStale(const QByteArray &content, std::chrono::milliseconds unchangedFor) const
    {
        if (content == FreeMarker)
            return true;
        const std::optional<Holder> holder = Holder::parse(content);
        if (holder && holder->onThisComputer())
            return !holder->alive();
        if (!holder && m_local)
            return unchangedFor >= UnnamedStaleAfter;
        return unchangedFor >= StaleAfter;
    }

    // Read again just before the removal, so that a lock taken meanwhile by a third copy is left alone.
    void removeIfUnchanged(const QByteArray &content) const
    {
        QByteArray now;
        if (readPath(m_path, now) && now == content)
            removeFile(m_path);
    }

    // The heartbeat comes from a child process: a holder stopped by a signal or a debugger is still alive,
    // and keeps its lock; a holder that dies closes the pipe, and the child ends with it.
    void startHeartbeat()
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        const pid_t child = ::fork();
        if (child == 0) {
            // Its own copy of the write end would keep the pipe open after the holder has let go of it.
            ::close(pipeFds[1]);
            heartbeat(m_fd.get(), pipeFds[0], off_t(m_beatOffset));
        }
        ::close(pipeFds[0]);
        if (child < 0) {
            ::close(pipeFds[1]);
            return;
        }
        m_heartbeat = child;
        m_heartbeatPipe.reset(pipeFds[1]);
    }

    // Only system calls that are safe after fork() in a process with threads.
    [[noreturn]] static void heartbeat(int lockFd, int pipeFd, off_t beatOffset)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        unsigned long beat = 0;
        char digits[10];
        for (;;) {
            struct pollfd wait = {pipeFd, POLLIN, 0};
            const int ready = ::poll(&wait, 1, HeartbeatMs);
            if (ready > 0 || (ready < 0 && errno != EINTR))
                ::_exit(0);
            if (ready == 0) {
                unsigned long n = ++beat;
                for (int i = 9; i >= 0; --i, n /= 10)
                    digits[i] = char('0' + n % 10);
                if (::pwrite(lockFd, digits, sizeof digits, beatOffset) < 0)
                    ::_exit(0);
            }
        }
    }

    void stopHeartbeat()
    {
        if (m_heartbeat <= 0)
            return;
        m_heartbeatPipe.reset();
        while (::waitpid(m_heartbeat, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_heartbeat = -1;
    }

    void release()
    {
        if (!m_fd.valid())
            return;
        stopHeartbeat();
        // Closed before the removal: SMB refuses to delete a file that is open anywhere.
        m_fd.reset();
        if (!removeFile(m_path))
            markFree();
    }

    // When the removal keeps failing (another computer reads the lock at that moment), the lock says it is
    // free, and the next copy that comes for it removes it.
    void markFree() const
    {
        if (!stillOurs())
            return;
        const Fd fd(::open(m_path.constData(), O_WRONLY | O_CLOEXEC));
        if (fd.valid() && ::ftruncate(fd.get(), 0) == 0)
            writeAt(fd.get(), FreeMarker.constData(), FreeMarker.size(), 0);
    }

    QByteArray m_path;
    bool m_local;
    Fd m_fd;
    QByteArray m_token;
    qsizetype m_beatOffset = 0;
    pid_t m_heartbeat = -1;
    Fd m_heartbeatPipe;
};

// The undo journal of an in-place write: the file's content before it, so that a write cut short by a
// kill or a crash is rolled back by the next copy that takes the lock. Valid only when whole.
class Journal {
public:
    explicit Journal(const QByteArray &realPath) : m_path(realPath + ".journal") {}

    std::optional<QByteArray> read() const
    {
        QByteArray bytes;
        if (!readPath(m_path, bytes) || !bytes.startsWith(JournalTag))
            return std::nullopt;
        const qsizetype newline = bytes.indexOf('\n');
        bool ok = false;
        const qsizetype size = bytes.mid(JournalTag.size(), newline - JournalTag.size()).toLongLong(&ok);
        if (newline < 0 || !ok || bytes.size() - newline - 1 != size)
            return std::nullopt;
        return bytes.mid(newline + 1);
    }

    // False when no journal could be kept; the write then goes ahead without one.
    bool write(const QByteArray &before, mode_t mode) const
    {
        const Fd fd(::open(m_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd.valid())
            return false;
        // As open to the colleagues as the settings file, so that whoever writes next can clear it.
        ::fchmod(fd.get(), mode & 0666);
        const QByteArray bytes = JournalTag + QByteArray::number(before.size()) + '\n' + before;
        if (writeAt(fd.get(), bytes.constData(), bytes.size(), 0) && ::fsync(fd.get()) == 0)
            return true;
        clear();
        return false;
    }

    bool clear() const
    {
        if (removeFile(m_path))
            return true;
        const Fd fd(::open(m_path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        return fd.valid();
    }

private:
    QByteArray m_path;
};

bool onFuse(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == FuseMagic;
}

bool onKernelSmb(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 &&
           (static_cast<unsigned long>(fs.f_type) == SmbMagic || static_cast<unsigned long>(fs.f_type) == CifsMagic);
}

// None on FUSE: sshfs keeps none, and asking smbnetfs for them answers EIO and leaves the whole mount
// answering EIO for seconds.
QList<QByteArray> xattrNames(int fd)
{
    if (onFuse(fd))
        return {};
    QByteArray list(4096, Qt::Uninitialized);
    ssize_t n = ::flistxattr(fd, list.data(), size_t(list.size()));
    if (n < 0 && errno == ERANGE) {
        n = ::flistxattr(fd, nullptr, 0);
        list.resize(n > 0 ? n : 0);
        n = ::flistxattr(fd, list.data(), size_t(list.size()));
    }
    if (n <= 0)
        return {};
    list.truncate(n - 1);
    QList<QByteArray> names = list.split('\0');
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray xattrValue(int fd, const QByteArray &name)
{
    const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
    if (size <= 0)
        return {};
    QByteArray value(size, Qt::Uninitialized);
    const ssize_t n = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
    value.truncate(n > 0 ? n : 0);
    return value;
}

// Owner, group, mode, ACL (an extended attribute) and every other extended attribute.
bool sameMetadata(int a, int b)
{
    struct stat sa, sb;
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0)
        return false;
    if (sa.st_uid != sb.st_uid || sa.st_gid != sb.st_gid || (sa.st_mode & 07777) != (sb.st_mode & 07777))
        return false;
    const QList<QByteArray> names = xattrNames(a);
    if (names != xattrNames(b))
        return false;
    return std::all_of(names.begin(), names.end(),
                       [&](const QByteArray &name) { return xattrValue(a, name) == xattrValue(b, name); });
}

void copyMetadata(int from, int to, const struct stat &st)
{
    // Each may be refused (another owner, a group the user is not in); sameMetadata() has the last word.
    if (::fchown(to, st.st_uid, st.st_gid) != 0)
        (void)::fchown(to, uid_t(-1), st.st_gid);
    ::fchmod(to, st.st_mode & 07777);
    // The folder's default ACL lands on every new file; the old file may have none, or another.
    const QList<QByteArray> wanted = xattrNames(from);
    for (const QByteArray &name : xattrNames(to))
        if (!wanted.contains(name))
            ::fremovexattr(to, name.constData());
    for (const QByteArray &name : wanted) {
        const QByteArray value = xattrValue(from, name);
        ::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0);
    }
}

class FileLock final : public Lock {
public:
    FileLock(QByteArray realPath, Access access) : m_real(std::move(realPath)), m_access(access), m_journal(m_real) {}

    ~FileLock() override
    {
        // The file first, then the lock file that keeps other computers out.
        m_fd.reset();
        m_lockFile.reset();
    }

    Access access() const { return m_access; }

    bool acquire(const QByteArray &folder)
    {
        const auto deadline = Clock::now() + WaitLimit;
        const bool local = isLocalFileSystem(folder);
        // Only where byte-range locks may stay on each computer: on a disk of this one they keep every copy
        // out, and a lock file there would only stand in the way, as one that a colleague's killed copy
        // leaves in a sticky folder, where nobody else may remove it.
        if (!local || lockFileEverywhere()) {
            auto lockFile = std::make_unique<LockFile>(m_real, local);
            switch (lockFile->acquire(deadline)) {
            case LockFile::Result::Held:
                m_lockFile = std::move(lockFile);
                break;
            case LockFile::Result::TimedOut:
                if (m_access == Access::Write)
                    return false;
                break;
            case LockFile::Result::NotPossible:
                break;
            }
        }
        for (;;) {
            // A share may fail a call with EIO for a moment; a disk of this computer means it.
            while (!open()) {
                if (local || errno != EIO || Clock::now() >= deadline)
                    return m_access == Access::Read;
                sleepFor(LockFileStep);
            }
            RangeLock state;
            while ((state = tryRangeLock(m_fd.get(), m_access)) == RangeLock::Busy) {
                if (Clock::now() >= deadline)
                    return m_access == Access::Read;
                sleepFor(RangeLockStep);
            }
            // A writer that replaced the file by a rename meanwhile left this copy locking the old one.
            struct stat held, current;
            if (::fstat(m_fd.get(), &held) == 0 && ::stat(m_real.constData(), &current) == 0 && sameFile(held, current))
                break;
            m_fd.reset();
        }
        return m_access == Access::Read || recoverJournal();
    }

    QByteArray contents() override
    {
        if (!m_fd.valid())
            return {};
        // A journal left by a write that was cut short holds what the file was before it.
        if (m_access == Access::Read)
            if (const std::optional<QByteArray> before = m_journal.read())
                return *before;
        QByteArray bytes;
        readAll(m_fd.get(), bytes);
        return bytes;
    }

    bool writable() const override
    {
        struct stat st;
        return m_fd.valid() && ::fstat(m_fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR);
    }

    Outcome replace(const QByteArray &expected, const QByteArray &bytes) override
    {
        if (m_access != Access::Write || !m_fd.valid())
            return Outcome::Failed;
        if (m_lockFile && !m_lockFile->stillOurs())
            return Outcome::Failed;
        QByteArray now;
        if (!readAll(m_fd.get(), now))
            return Outcome::Failed;
        if (now != expected)
            return Outcome::Changed;
        struct stat st;
        if (::fstat(m_fd.get(), &st) != 0)
            return Outcome::Failed;
        std::optional<Outcome> outcome;
        if (mayRename(st))
            outcome = replaceByRename(st, bytes);
        if (!outcome)
            outcome = writeInPlace(st, expected, bytes);
        // A write that failed leaves no file where there was none.
        if (*outcome == Outcome::Failed && m_created && expected.isEmpty())
            ::unlink(m_real.constData());
        return *outcome;
    }

private:
    bool open()
    {
        if (m_access == Access::Read) {
            m_fd.reset(::open(m_real.constData(), O_RDONLY | O_CLOEXEC));
            return m_fd.valid();
        }
        for (;;) {
            m_fd.reset(::open(m_real.constData(), O_RDWR | O_CLOEXEC));
            if (m_fd.valid() || errno != ENOENT)
                return m_fd.valid();
            m_fd.reset(::open(m_real.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            m_created = m_fd.valid();
            if (m_fd.valid() || errno != EEXIST)
                return m_fd.valid();
        }
    }

    bool recoverJournal()
    {
        const std::optional<QByteArray> before = m_journal.read();
        if (!before)
            return true;
        struct stat st;
        if (::fstat(m_fd.get(), &st) != 0 || !restore(*before, st.st_size) || ::fsync(m_fd.get()) != 0)
            return false;
        // A journal that stayed would roll back every later write.
        return m_journal.clear();
    }

    bool restore(const QByteArray &before, off_t currentSize)
    {
        return writeAt(m_fd.get(), before.constData(), before.size(), 0) &&
               (currentSize <= off_t(before.size()) || ::ftruncate(m_fd.get(), before.size()) == 0);
    }

    // A rename keeps the all-or-nothing promise, but makes a new file: only where that file can be the same
    // as the old one in every respect, and the folder lets this user replace it.
    bool mayRename(const struct stat &st) const
    {
        // The kernel's SMB client meets a server that won't replace a file open anywhere (ours is) by
        // deleting that file, which is gone once closed, and then fails the rename all the same.
        if (st.st_nlink != 1 || onKernelSmb(m_fd.get()))
            return false;
        const QByteArray folder = folderOf(m_real);
        if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
            return false;
        struct stat dir;
        if (::stat(folder.constData(), &dir) != 0)
            return false;
        const uid_t me = ::geteuid();
        return !(dir.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || dir.st_uid == me;
    }

    // One name for the new file, which only the lock's holder uses: a copy killed while writing it leaves
    // one file behind, which the next write takes over, not one more each time. Where another user's
    // leftover can't be removed (a sticky folder), a name of its own.
    Fd createTemporary(QByteArray &name) const
    {
        name = m_real + ".tmp";
        if (::unlink(name.constData()) == 0 || errno == ENOENT) {
            Fd fd(::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (fd.valid())
                return fd;
        }
        name = m_real + ".XXXXXX";
        return Fd(::mkostemp(name.data(), O_CLOEXEC));
    }

    // nullopt when the new file could not be made the same as the old: then the write goes in place.
    std::optional<Outcome> replaceByRename(const struct stat &st, const QByteArray &bytes)
    {
        QByteArray temporary;
        Fd fd = createTemporary(temporary);
        if (!fd.valid())
            return std::nullopt;
        // Closed before it is removed: SMB refuses to delete a file that is open anywhere.
        const auto discard = [&] {
            fd.reset();
            removeFile(temporary);
        };
        if (!writeAt(fd.get(), bytes.constData(), bytes.size(), 0) || ::fsync(fd.get()) != 0) {
            discard();
            return Outcome::Failed;
        }
        copyMetadata(m_fd.get(), fd.get(), st);
        // Locked before it takes the file's name, so that no copy waiting for the old file gets in first.
        if (!sameMetadata(m_fd.get(), fd.get()) || tryRangeLock(fd.get(), Access::Write) == RangeLock::Busy ||
            ::rename(temporary.constData(), m_real.constData()) != 0) {
            discard();
            return std::nullopt;
        }
        m_fd = std::move(fd);
        const Fd folder(::open(folderOf(m_real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid())
            ::fsync(folder.get());
        return Outcome::Done;
    }

    // The same file, written over. A longer file gets its room first, so that a full disk fails before any
    // old byte is touched; the journal undoes what a kill or an I/O error leaves half done.
    Outcome writeInPlace(const struct stat &st, const QByteArray &before, const QByteArray &bytes)
    {
        const bool journaled = st.st_size > 0 && m_journal.write(before, st.st_mode);
        const auto fail = [&] {
            if (restore(before, st.st_size) && ::fsync(m_fd.get()) == 0 && journaled)
                m_journal.clear();
            return Outcome::Failed;
        };
        const off_t oldSize = st.st_size;
        bool reserved = bytes.size() <= oldSize;
        if (!reserved) {
            // Not on FUSE, where smbnetfs answers it with EIO and then fails the mount for a while; the
            // tail written first fails on a full disk all the same.
            if (!onFuse(m_fd.get())) {
                reserved = ::fallocate(m_fd.get(), 0, 0, bytes.size()) == 0;
                if (!reserved && errno != EOPNOTSUPP && errno != ENOSYS)
                    return fail();
            }
        }
        if (!journaled && reserved) {
            // Nothing could undo a write cut short, so the whole content goes in with one write, which a kill
            // splits only between pages. A shorter one is padded with blanks to the old length until the cut:
            // a kill before the cut leaves a line of blanks, which every reader passes over.
            QByteArray whole = bytes;
            if (whole.size() < oldSize)
                whole.append(qsizetype(oldSize) - whole.size(), ' ');
            if (!writeAt(m_fd.get(), whole.constData(), whole.size(), 0))
                return fail();
        } else {
            if (bytes.size() > oldSize &&
                !writeAt(m_fd.get(), bytes.constData() + oldSize, bytes.size() - oldSize, oldSize))
                return fail();
            if (!writeAt(m_fd.get(), bytes.constData(), std::min<qsizetype>(bytes.size(), oldSize), 0))
                return fail();
        }
        if ((bytes.size() < oldSize && ::ftruncate(m_fd.get(), bytes.size()) != 0) || ::fsync(m_fd.get()) != 0)
            return fail();
        if (journaled && !m_journal.clear())
            return Outcome::Failed;
        return Outcome::Done;
    }

    QByteArray m_real;
    Access m_access;
    Journal m_journal;
    std::unique_ptr<LockFile> m_lockFile;
    Fd m_fd;
    bool m_created = false;
};

// The write locks this process holds, so that a transaction's own reads and writes reuse its lock: a second
// byte-range lock of the same process on the same file would wait for the first for ever.
QHash<QByteArray, std::weak_ptr<FileLock>> &heldForWriting()
{
    static QHash<QByteArray, std::weak_ptr<FileLock>> held;
    return held;
}

} // namespace

std::shared_ptr<Lock> Lock::take(const QString &path, Access access)
{
    // No path is no file: never the current folder's.
    if (path.isEmpty())
        return access == Access::Read ? std::make_shared<FileLock>(QByteArray(), access) : nullptr;
    const QByteArray real = resolve(encodePath(path));
    auto &held = heldForWriting();
    if (const std::shared_ptr<FileLock> lock = held.value(real).lock())
        return lock;
    auto lock = std::make_shared<FileLock>(real, access);
    if (!lock->acquire(folderOf(real)))
        return nullptr;
    if (access == Access::Write)
        held.insert(real, lock);
    return lock;
}

void setLockFileEverywhereForTesting(bool everywhere)
{
    lockFileEverywhere() = everywhere;
}

bool exists(const QString &path)
{
    struct stat st;
    return ::stat(encodePath(path).constData(), &st) == 0;
}

} // namespace SharedFile
