/*
 * Carries out file, lock, metadata and process queries with Linux system calls and turns each
 * failure's errno into a Fault that callers can decide on. Opening goes through a descriptor that
 * a Handle owns; what the file is gets asked of that descriptor, so the answer belongs to the file
 * in hand and not to whatever its name means by then. Calls that open, create, read, write, sync,
 * lock, rename or remove ask the test seam first, so an injected fault leaves the disk untouched.
 * errno must be turned into a Status before anything else runs, since a later call, even a close,
 * may overwrite it.
 */
#include "platform/core/fileapi.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

// Linux's own calls. Locks are open-file-description locks, so that two handles of one process on one
// file exclude each other as two processes do, and a lock ends with its handle, never with another close.
namespace FileApi {
namespace {

// Far beyond any settings file, so that a server whose byte-range locks are mandatory (SMB) never refuses
// the file's own reads and writes.
constexpr off_t LockOffset = off_t(1) << 30;
// The smallest buffer readAll() uses. It lets a small file that has grown a little since its size
// was asked still arrive in one read.
constexpr std::size_t ReadChunk = 64 * 1024;

// Sorts errno values by what a caller can do about them, not by their wording: a file over the
// size limit counts as no room, a missing lock service as unsupported. EACCES becomes Denied here,
// which is wrong for a lock, so tryLock() handles that value itself.
Fault faultOf(int error)
{
    switch (error) {
    case 0:
        return Fault::None;
    case ENOENT:
    case ENOTDIR:
        return Fault::NotFound;
    case EEXIST:
        return Fault::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
        return Fault::Denied;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case EINTR:
        return Fault::Busy;
    case ELOOP:
        return Fault::Loop;
    case ENXIO:
    case EISDIR:
    case ENODEV:
        return Fault::NotRegular;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Fault::NoSpace;
    case EIO:
        return Fault::Io;
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
        return Fault::Offline;
    case ESTALE:
        return Fault::Replaced;
    case EOPNOTSUPP:
    case ENOSYS:
    case ENOLCK:
        return Fault::Unsupported;
    default:
        return Fault::Other;
    }
}

// Call it directly after the failed system call. The error number is copied before anything else,
// and the Handle destructors of the calling function run only after the Status has been built.
Status fromErrno(Call call)
{
    const int error = errno;
    return Status{faultOf(error), error, call};
}

// An empty handle gives -1, which the kernel refuses with EBADF, so using one by mistake comes out
// as Fault::Other.
int fd(const Handle &file)
{
    return int(file.native());
}

// The system call belongs inside the `ok` argument or right before it: errno is read here only
// when `ok` is false, and it must still be that call's.
Status statusOf(bool ok, Call call)
{
    return ok ? Status{} : fromErrno(call);
}

// Shared by the lstat, fstat and statx paths, so that an Info is comparable whichever call it came
// from.
Info infoFrom(const struct stat &st)
{
    Info info;
    if (S_ISREG(st.st_mode))
        info.kind = Kind::Regular;
    else if (S_ISDIR(st.st_mode))
        info.kind = Kind::Folder;
    else if (S_ISLNK(st.st_mode))
        info.kind = Kind::Link;
    else
        info.kind = Kind::Other;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.size = st.st_size;
    info.links = st.st_nlink;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.mode = st.st_mode & 07777;
    // The inode change time, which moves on writes and on changes of mode or owner alike. Seconds
    // and nanoseconds become one number: 5 s and 20 ns give 5000000020.
    info.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return info;
}

// One call that asks the server: the kind, the size and the rest as they are now.
Status freshInfo(int file, Info &out)
{
    // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself, and
    // AT_STATX_FORCE_SYNC makes a network file system fetch the attributes again.
    struct statx sx;
    if (::statx(file, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0) {
        // Only a kernel without statx falls back to fstat, whose answer on a share may come from
        // cached attributes. Any other error is a real one and is returned, with `out` left as it
        // was.
        if (errno != ENOSYS)
            return fromErrno(Call::Stat);
        struct stat st;
        if (::fstat(file, &st) != 0)
            return fromErrno(Call::Stat);
        out = infoFrom(st);
        return {};
    }
    // The result is poured into a struct stat so that infoFrom() stays the one place that reads
    // the fields. makedev() packs the device numbers as st_dev holds them; without that,
    // sameFileAs() would fail between an Info from here and one from infoOf().
    struct stat st = {};
    st.st_mode = sx.stx_mode;
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_size = off_t(sx.stx_size);
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_ctim.tv_sec = sx.stx_ctime.tv_sec;
    st.st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
    out = infoFrom(st);
    return {};
}

// Opens without following a final link and without blocking on a FIFO, then lets only a regular file through.
Handle openRegular(const QByteArray &path, int flags, Call call, Status &status, Info &fresh)
{
    // Reset first, so that a failed open can't leave the caller with an earlier file's details.
    fresh = Info{};
    if (const auto injected = Testing::injected(call)) {
        status = *injected;
        return {};
    }
    // A final symbolic link fails with ELOOP and so becomes Fault::Loop. O_NONBLOCK keeps the open
    // of a FIFO from waiting for its other end; the check of the kind below then turns the FIFO
    // away.
    Handle file(::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file.valid()) {
        status = fromErrno(call);
        return {};
    }
    status = freshInfo(fd(file), fresh);
    if (!status)
        return {};
    // Checked on the open descriptor, so the name can't be given to another file between the check
    // and the use. The early return closes the file through the Handle, while `fresh` still tells
    // what was found.
    if (fresh.kind != Kind::Regular) {
        status = Status{Fault::NotRegular, 0, call};
        return {};
    }
    return file;
}

// The process's umask, which the kernel shows without setting it; 022 where it can't be read.
mode_t processUmask()
{
    // Read once for the whole process, so a later change of the umask goes unnoticed. The value is
    // octal text: "Umask:", a tab and "0022" give 022.
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        return mode_t(022);
    }();
    return mask;
}

// Reads at most 256 bytes. A file that can't be opened gives an empty text, which thisComputer()
// takes as the sign to try its second path.
QByteArray firstLine(const char *path)
{
    const Handle file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return {};
    char buffer[256];
    const ssize_t n = ::read(fd(file), buffer, sizeof buffer);
    const QByteArray text(buffer, n > 0 ? qsizetype(n) : 0);
    return text.left(text.indexOf('\n')).trimmed();
}

// Sorted, because the kernel promises no order and sameMetadata() compares two such lists
// directly. An error gives an empty list, the same as a file without attributes.
QList<QByteArray> xattrNames(int file)
{
    QByteArray list(4096, Qt::Uninitialized);
    ssize_t n = ::flistxattr(file, list.data(), size_t(list.size()));
    // ERANGE means that 4096 bytes were too few: ask for the size needed, then read again. If the
    // list grows between those two calls, the second one fails and the result is empty.
    if (n < 0 && errno == ERANGE) {
        n = ::flistxattr(file, nullptr, 0);
        list.resize(n > 0 ? n : 0);
        n = ::flistxattr(file, list.data(), size_t(list.size()));
    }
    if (n <= 0)
        return {};
    // Each name ends in a zero byte, the last one too. Dropping that one avoids an empty name at
    // the end: "user.a" and "user.b" take 14 bytes, and the 13 that are left split into exactly
    // two names.
    list.truncate(n - 1);
    QList<QByteArray> names = list.split('\0');
    std::sort(names.begin(), names.end());
    return names;
}

// The first call asks only for the size, the second fetches the value. A missing, an empty and an
// unreadable attribute all come back empty, so the caller must know from xattrNames() whether the
// name exists.
QByteArray xattrValue(int file, const char *name)
{
    const ssize_t size = ::fgetxattr(file, name, nullptr, 0);
    if (size <= 0)
        return {};
    QByteArray value(size, Qt::Uninitialized);
    const ssize_t n = ::fgetxattr(file, name, value.data(), size_t(value.size()));
    value.truncate(n > 0 ? n : 0);
    return value;
}

// The user's primary and supplementary groups. An unknown user has none, so userMayWrite() then
// finds no group entry that applies. getpwuid() answers from static storage, so this must not run
// in two threads at once.
QList<gid_t> groupsOf(std::uint32_t user)
{
    const struct passwd *account = ::getpwuid(user);
    if (account == nullptr)
        return {};
    int count = 64;
    QList<gid_t> groups(count);
    // When 64 places are too few, getgrouplist() returns -1 and stores the number needed in
    // `count`, which sizes the second try. On success `count` is the number filled in, and the
    // list is cut to it below. If the second try fails as well, the primary group alone has to do.
    if (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0)
            return {account->pw_gid};
    }
    groups.resize(count);
    return groups;
}

// The access ACL's entries as the kernel stores them: a version, then tag, permissions and id each.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    // Counts only for entries that name a user or a group; the other tags take their identity from
    // the file.
    std::uint32_t id;
};

// An empty list means that there is no ACL or that it can't be read; userMayWrite() then goes by
// the mode bits.
QList<AclEntry> aclOf(int file)
{
    const QByteArray raw = xattrValue(file, "system.posix_acl_access");
    QList<AclEntry> entries;
    if (raw.size() < 4)
        return entries;
    // Little-endian, whatever the processor.
    const auto byte = [&raw](qsizetype at) { return std::uint32_t(static_cast<unsigned char>(raw.at(at))); };
    // Starts behind the four-byte version and stops before an incomplete entry. A value of 44
    // bytes holds (44 - 4) / 8 = 5 entries, at 4, 12, 20, 28 and 36.
    for (qsizetype at = 4; at + 8 <= raw.size(); at += 8)
        entries.append(AclEntry{std::uint16_t(byte(at) | byte(at + 1) << 8),
                                std::uint16_t(byte(at + 2) | byte(at + 3) << 8),
                                byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24});
    return entries;
}

} // namespace

// The system's error number has the better wording and goes first. Failures without one, found by
// a check here or injected by a test, are worded by their fault, as in "read: file too large".
QByteArray Status::text() const
{
    const QByteArray name = [this] {
        switch (call) {
        case Call::Open:
            return QByteArrayLiteral("open");
        case Call::Create:
            return QByteArrayLiteral("create");
        case Call::Stat:
            return QByteArrayLiteral("stat");
        case Call::Read:
            return QByteArrayLiteral("read");
        case Call::Write:
            return QByteArrayLiteral("write");
        case Call::Sync:
            return QByteArrayLiteral("fsync");
        case Call::Truncate:
            return QByteArrayLiteral("ftruncate");
        case Call::Reserve:
            return QByteArrayLiteral("fallocate");
        case Call::Lock:
            return QByteArrayLiteral("lock");
        case Call::Rename:
            return QByteArrayLiteral("rename");
        case Call::Remove:
            return QByteArrayLiteral("unlink");
        case Call::Link:
            return QByteArrayLiteral("readlink");
        }
        // Reached only by a value outside the enumeration; the switch has no default, so a
        // compiler can warn when a new Call is left out.
        return QByteArrayLiteral("call");
    }();
    if (code != 0)
        return name + ": " + std::strerror(code);
    switch (fault) {
    case Fault::None:
        return name + ": done";
    case Fault::NotFound:
        return name + ": not found";
    case Fault::Exists:
        return name + ": there already";
    case Fault::Denied:
        return name + ": not allowed";
    case Fault::Busy:
        return name + ": held by another copy for too long";
    case Fault::Loop:
        return name + ": a symbolic link";
    case Fault::NotRegular:
        return name + ": not a regular file";
    case Fault::TooLarge:
        return name + ": file too large";
    case Fault::NoSpace:
        return name + ": no room";
    case Fault::Io:
        return name + ": input/output error";
    case Fault::Offline:
        return name + ": the file is no longer there to be reached";
    case Fault::Replaced:
        return name + ": replaced meanwhile";
    case Fault::Unsupported:
        return name + ": not supported";
    case Fault::Other:
        break;
    }
    return name + ": failed";
}

// May be called again, and the destructor does so: the handle is marked empty after the first
// time. The result of the system's close is not looked at, so a caller that must know its data
// arrived calls sync() before this.
void Handle::close()
{
    if (m_native != Invalid)
        ::close(int(m_native));
    m_native = Invalid;
}

Handle open(const QByteArray &path, Open how, Status &status, Info &fresh)
{
    if (how != Open::Peek)
        return openRegular(path, how == Open::Read ? O_RDONLY : O_RDWR, Call::Open, status, fresh);
    // For a Peek, `fresh` stays like this even when the open succeeds: Kind::Missing here means
    // not asked, not absent.
    fresh = Info{};
    if (const auto injected = Testing::injected(Call::Open)) {
        status = *injected;
        return {};
    }
    Handle file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    status = statusOf(file.valid(), Call::Open);
    return file;
}

// Look at `status` and not only at the handle: when the file was made but its mode couldn't be
// set, the handle is valid, the status is a failure and the new file remains on disk.
Handle create(const QByteArray &path, Status &status, Info &fresh, std::optional<std::uint32_t> mode)
{
    fresh = Info{};
    if (const auto injected = Testing::injected(Call::Create)) {
        status = *injected;
        return {};
    }
    // O_EXCL makes it ours and new, a regular file, so setting its mode can't reach anything else.
    Handle file(
        ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? mode_t(*mode) : 0666));
    if (!file.valid()) {
        status = fromErrno(Call::Create);
        return {};
    }
    status = {};
    fresh.kind = Kind::Regular;
    // Only where the umask took a bit away: on a share, setting the mode costs round trips of its own.
    if (mode) {
        // With umask 022, a wanted 0664 would arrive as 0644, so fchmod sets it; a wanted 0600
        // loses nothing and needs no second call.
        if ((*mode & ~processUmask()) != *mode && ::fchmod(fd(file), mode_t(*mode)) != 0)
            status = fromErrno(Call::Create);
        fresh.mode = *mode;
    }
    return file;
}

// mkostemp writes the chosen letters over the six X in place, so `name` is the real path
// afterwards. After a failure of the system call, `name` no longer holds the bare stem; an
// injected one leaves it as it was.
Handle createUnique(QByteArray &name, Status &status)
{
    if (const auto injected = Testing::injected(Call::Create)) {
        status = *injected;
        return {};
    }
    name += ".XXXXXX";
    Handle file(::mkostemp(name.data(), O_CLOEXEC));
    status = statusOf(file.valid(), Call::Create);
    return file;
}

// Asks about the open file, even if its name has since been removed or given to another. On
// failure `out` keeps its old contents, unlike in infoOf().
Status info(const Handle &file, Info &out)
{
    if (const auto injected = Testing::injected(Call::Stat))
        return *injected;
    return freshInfo(fd(file), out);
}

// Any failure leaves Kind::Missing in `out`, so only the status tells an absent file (NotFound)
// from one that couldn't be asked about. This call doesn't go through the test seam.
Status infoOf(const QByteArray &path, Info &out)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        out = Info{};
        return fromErrno(Call::Stat);
    }
    out = infoFrom(st);
    return {};
}

Status readLink(const QByteArray &path, QByteArray &target)
{
    // readlink adds no terminating zero and returns the length, hence the cut below. A name that
    // isn't a link fails with EINVAL, which becomes Fault::Other.
    target.resize(PATH_MAX);
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n < 0) {
        target.clear();
        return fromErrno(Call::Link);
    }
    target.truncate(n);
    return {};
}

bool isAbsolute(const QByteArray &path)
{
    return path.startsWith('/');
}

// Finds the file system's type by the device number and derives every rule from it. A device that
// isn't in the table leaves the type empty and is treated like a share handled by the kernel: not
// local, but with exclusive creates and replacing renames.
Medium mediumOf(std::uint64_t deviceNumber)
{
    Medium medium;
    medium.device = deviceNumber;
    // The mount table names the file system by the device's numbers: "36 35 98:0 / /srv rw - ext4 ...".
    const dev_t dev = dev_t(deviceNumber);
    const QByteArray device = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    const Handle table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    QByteArray text;
    char buffer[16384];
    // One read may return only part of the table, so it goes on until nothing more comes.
    for (ssize_t n; table.valid() && (n = ::read(fd(table), buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    QByteArray type;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != device)
            continue;
        // The number of optional fields before the dash varies, so the type is found from the dash
        // and not by a fixed position. In the example above the dash is field 6 and "ext4" field
        // 7. Several mounts of one device may match; the last one counts.
        const qsizetype dash = fields.indexOf("-");
        if (dash >= 0 && dash + 1 < fields.size())
            type = fields[dash + 1];
    }
    // "fuseblk" stands for a disk of this computer served by a user-space driver. It matches
    // neither test for user space below, so it gets the rules of a local disk.
    static const QList<QByteArray> localTypes = {"ext2",  "ext3",    "ext4",  "tmpfs",  "ramfs", "xfs",
                                                 "btrfs", "overlay", "f2fs",  "zfs",    "jfs",   "reiserfs",
                                                 "vfat",  "exfat",   "ntfs3", "fuseblk"};
    medium.local = localTypes.contains(type);
    medium.userSpace = type == "fuse" || type.startsWith("fuse.");
    medium.exclusiveCreate = !medium.userSpace || type == "fuse.sshfs";
    medium.kernelSmb = type == "cifs" || type == "smb3";
    medium.lockFile = medium.userSpace;
    // The kernel's SMB client meets a server that won't replace a file open anywhere (ours is) by deleting
    // that file, which is gone once closed, and then fails the rename all the same; and a share in user
    // space renames the still open old file out of the way first, so a server lost between that and ours
    // leaves no file at all.
    medium.renameReplaces = !medium.kernelSmb && !medium.userSpace;
    return medium;
}

Status readAll(const Handle &file, std::int64_t size, std::int64_t limit, QByteArray &out)
{
    out.clear();
    if (const auto injected = Testing::injected(Call::Read))
        return *injected;
    // Checked before the buffer is made, so that a huge size costs no memory. The check in the
    // loop is needed as well, because the file may have grown since `size` was asked.
    if (size > limit)
        return Status{Fault::TooLarge, 0, Call::Read};
    // One read for the whole file where it is as long as it was said to be, with room for a byte more: a
    // regular file reads short only at its end, so a read that does not fill the room needs no second one
    // to find the end, which on a share in user space is a round trip of its own.
    QByteArray chunk(qsizetype(std::max<std::int64_t>(size + 1, ReadChunk)), Qt::Uninitialized);
    for (off_t offset = 0;;) {
        // pread leaves the handle's own position alone. For a size of 100000 the buffer is 100001
        // bytes; a read of 100000 doesn't fill it, and that ends the loop after one call.
        const ssize_t n = ::pread(fd(file), chunk.data(), size_t(chunk.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const Status failed = fromErrno(Call::Read);
            out.clear();
            return failed;
        }
        if (n == 0)
            return {};
        // A file of exactly `limit` bytes passes. One byte more empties `out`, so the caller never
        // gets a truncated file that looks whole.
        if (offset + n > limit) {
            out.clear();
            return Status{Fault::TooLarge, 0, Call::Read};
        }
        out.append(chunk.constData(), n);
        offset += n;
        if (n < chunk.size())
            return {};
    }
}

// Goes on after a partial write until everything is written. A failure midway leaves the earlier
// bytes in the file, so the caller must be ready for a half-written range. The test seam counts
// the whole of it as one write, and a size of 0 succeeds without a system call.
Status writeAt(const Handle &file, const char *data, std::int64_t size, std::int64_t offset)
{
    if (const auto injected = Testing::injected(Call::Write))
        return *injected;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd(file), data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fromErrno(Call::Write);
        // No progress and no error would otherwise repeat for ever; it is reported as a full disk.
        if (n == 0)
            return Status{Fault::NoSpace, ENOSPC, Call::Write};
        data += n;
        size -= n;
        offset += n;
    }
    return {};
}

// Covers the file's contents but not its entry in the folder: a new or renamed file needs
// syncFolder() too.
Status sync(const Handle &file)
{
    if (const auto injected = Testing::injected(Call::Sync))
        return *injected;
    return statusOf(::fsync(fd(file)) == 0, Call::Sync);
}

// Works both ways: a larger size extends the file with zero bytes.
Status truncate(const Handle &file, std::int64_t size)
{
    if (const auto injected = Testing::injected(Call::Truncate))
        return *injected;
    return statusOf(::ftruncate(fd(file), off_t(size)) == 0, Call::Truncate);
}

// Also makes the file `size` bytes long if it was shorter, the new part reading as zeros. The
// plain system call is used because the library's posix_fallocate may write the blocks itself
// where the file system has no support, instead of saying so.
Status reserve(const Handle &file, std::int64_t size)
{
    if (const auto injected = Testing::injected(Call::Reserve))
        return *injected;
    return statusOf(::fallocate(fd(file), 0, 0, off_t(size)) == 0, Call::Reserve);
}

// Makes a create, rename or removal in the folder last through a power failure. It counts as
// Call::Sync in the test seam, together with sync().
Status syncFolder(const QByteArray &folder)
{
    if (const auto injected = Testing::injected(Call::Sync))
        return *injected;
    const Handle dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return fromErrno(Call::Sync);
    // Some file systems can't sync a folder; what they keep, they keep without it.
    if (::fsync(fd(dir)) != 0 && errno != EINVAL && errno != EROFS)
        return fromErrno(Call::Sync);
    return {};
}

// Replaces an existing `to` in one step on a local file system. Both names must be on the same
// one; otherwise the call fails with EXDEV, which becomes Fault::Other.
Status rename(const QByteArray &from, const QByteArray &to)
{
    if (const auto injected = Testing::injected(Call::Rename))
        return *injected;
    return statusOf(::rename(from.constData(), to.constData()) == 0, Call::Rename);
}

Status remove(const QByteArray &path)
{
    if (const auto injected = Testing::injected(Call::Remove))
        return *injected;
    return statusOf(::unlink(path.constData()) == 0, Call::Remove);
}

// Returns at once, whether it gets the lock or not. Locking again on the same handle changes the
// mode of the lock held. An exclusive lock needs a handle open for writing, a shared one a handle
// open for reading.
Status tryLock(const Handle &file, LockMode mode)
{
    if (const auto injected = Testing::injected(Call::Lock))
        return *injected;
    // Zeroed because open-file-description locks require l_pid to be 0; with anything else the
    // kernel refuses the call.
    struct flock fl = {};
    fl.l_type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockOffset;
    fl.l_len = 1;
    if (::fcntl(fd(file), F_OFD_SETLK, &fl) == 0)
        return {};
    // fcntl may report a lock held elsewhere as EACCES or as EAGAIN. Both must end as Busy, or a
    // caller would take a short wait for missing permission.
    const int error = errno;
    return Status{error == EACCES ? Fault::Busy : faultOf(error), error, Call::Lock};
}

bool mayReplaceIn(const QByteArray &folder, const Info &file)
{
    // A rename needs the right to write to and search the folder, not the file. AT_EACCESS tests
    // the effective user, the one the rename will run as.
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat dir;
    if (::stat(folder.constData(), &dir) != 0)
        return false;
    const uid_t me = ::geteuid();
    // In a folder with the sticky bit, such as /tmp with mode 1777, write permission isn't enough:
    // only the file's owner, the folder's owner or root may replace the file.
    return !(dir.st_mode & S_ISVTX) || me == 0 || file.owner == me || dir.st_uid == me;
}

// The order matters: a change of owner can clear the set-user-ID and set-group-ID bits, so the
// mode is set after it. The attributes come last, because a chmod on a file with an ACL alters the
// ACL's mask.
void copyMetadata(const Handle &from, const Handle &to, const Info &fromInfo)
{
    // Each may be refused (another owner, a group the user is not in); sameMetadata() has the last word.
    if (::fchown(fd(to), fromInfo.owner, fromInfo.group) != 0)
        (void)::fchown(fd(to), uid_t(-1), fromInfo.group);
    (void)::fchmod(fd(to), mode_t(fromInfo.mode));
    // The folder's default ACL lands on every new file; the old file may have none, or another.
    const QList<QByteArray> wanted = xattrNames(fd(from));
    for (const QByteArray &name : xattrNames(fd(to)))
        if (!wanted.contains(name))
            ::fremovexattr(fd(to), name.constData());
    for (const QByteArray &name : wanted) {
        const QByteArray value = xattrValue(fd(from), name.constData());
        ::fsetxattr(fd(to), name.constData(), value.constData(), size_t(value.size()), 0);
    }
}

// Compares owner, group, mode and extended attributes, the ACL among them, but neither size nor
// times. If either file can't be asked, the answer is false, so doubt counts as a difference.
bool sameMetadata(const Handle &a, const Handle &b)
{
    Info ia, ib;
    if (!freshInfo(fd(a), ia) || !freshInfo(fd(b), ib))
        return false;
    if (ia.owner != ib.owner || ia.group != ib.group || ia.mode != ib.mode)
        return false;
    const QList<QByteArray> names = xattrNames(fd(a));
    if (names != xattrNames(fd(b)))
        return false;
    return std::all_of(names.begin(), names.end(), [&](const QByteArray &name) {
        return xattrValue(fd(a), name.constData()) == xattrValue(fd(b), name.constData());
    });
}

// Follows the kernel's order: owner, named user, groups, others. The first class that fits
// decides, even if a later one would allow more: with mode 0464 the owner may not write, though a
// member of the group may.
bool userMayWrite(const Handle &file, const Info &fileInfo, std::uint32_t user, bool withAcl)
{
    constexpr std::uint16_t UserObj = 0x01, NamedUser = 0x02, GroupObj = 0x04, NamedGroup = 0x08, Mask = 0x10,
                            Others = 0x20, Write = 2;
    if (user == 0)
        return true;
    const QList<gid_t> groups = groupsOf(user);
    const QList<AclEntry> acl = withAcl ? aclOf(fd(file)) : QList<AclEntry>();
    if (acl.isEmpty()) {
        if (user == fileInfo.owner)
            return fileInfo.mode & 0200;
        if (groups.contains(gid_t(fileInfo.group)))
            return fileInfo.mode & 0020;
        return fileInfo.mode & 0002;
    }
    // Without a mask entry, 7 restricts nothing. With one, named users and all groups are limited
    // by it: an entry of 6 under a mask of 4 gives 6 & 4 & 2 = 0, so no writing. The owner and the
    // others are not limited.
    std::uint16_t mask = 7;
    for (const AclEntry &entry : acl)
        if (entry.tag == Mask)
            mask = entry.permissions;
    if (user == fileInfo.owner)
        return std::any_of(acl.begin(), acl.end(),
                           [](const AclEntry &e) { return e.tag == UserObj && (e.permissions & Write); });
    for (const AclEntry &entry : acl)
        if (entry.tag == NamedUser && entry.id == user)
            return entry.permissions & mask & Write;
    // One group that allows writing is enough, so the search goes on after one that doesn't. A
    // member of some listed group who gets no permission from any is refused and doesn't fall
    // through to the entry for others.
    bool inAnyGroup = false;
    for (const AclEntry &entry : acl) {
        const bool member = (entry.tag == GroupObj && groups.contains(gid_t(fileInfo.group))) ||
                            (entry.tag == NamedGroup && groups.contains(gid_t(entry.id)));
        if (!member)
            continue;
        inAnyGroup = true;
        if (entry.permissions & mask & Write)
            return true;
    }
    if (inAnyGroup)
        return false;
    return std::any_of(acl.begin(), acl.end(),
                       [](const AclEntry &e) { return e.tag == Others && (e.permissions & Write); });
}

std::uint32_t currentUser()
{
    return ::geteuid();
}

// Worked out at the first call and kept for the life of the process. A part that can't be read
// stays empty.
const Computer &thisComputer()
{
    static const Computer computer = [] {
        Computer c;
        // Zeroed and offered one byte short, so the name ends in a zero even where gethostname
        // cuts it off.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        c.host = host;
        c.machine = firstLine("/var/lib/dbus/machine-id");
        if (c.machine.isEmpty())
            c.machine = firstLine("/etc/machine-id");
        c.boot = firstLine("/proc/sys/kernel/random/boot_id");
        QByteArray space(64, Qt::Uninitialized);
        // The link's text, of the form "pid:[number]", identifies the process namespace, inside
        // which process numbers have their meaning.
        const ssize_t n = ::readlink("/proc/self/ns/pid", space.data(), size_t(space.size()));
        c.processSpace = n > 0 ? space.left(n) : QByteArray();
        return c;
    }();
    return computer;
}

std::int64_t currentProcess()
{
    return ::getpid();
}

// Three outcomes: nullopt when no such process is found, -1 when its start can't be told,
// otherwise its start in clock ticks since boot. Process numbers are used again, so only the
// number and the start together identify a process.
std::optional<std::int64_t> processStart(std::int64_t pid)
{
    // Zero and negative numbers would make kill() address process groups, and a number above
    // INT_MAX would be cut to another process's when narrowed to pid_t.
    if (pid <= 0 || pid > INT_MAX)
        return std::nullopt;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const Handle stat(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!stat.valid()) {
        // Without /proc, the process is known to run but not since when.
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            return -1;
        return std::nullopt;
    }
    char buffer[1024];
    const ssize_t n = ::read(fd(stat), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    const QByteArray text(buffer, n);
    // The name in parentheses may hold anything; the fields after its last ')' are plain: state is the
    // first of them, the start time the twentieth.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // For "1234 (my prog) S 1 ..." the split starts at "S", so fields[19] is the line's 22nd
    // field. A shorter line still shows that the process exists, hence -1 and not nullopt.
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const std::int64_t start = fields[19].toLongLong(&ok);
    return ok ? start : -1;
}

// The mask belongs to the calling thread, so the helper thread must call this itself; threads it
// starts afterwards inherit it.
void blockSignalsInThisThread()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void report(const QByteArray &line)
{
    // The text and its newline go out in one write, so that output from another thread isn't
    // likely to land between them. A failed write is ignored, as there is nowhere left to report
    // it.
    const QByteArray whole = line + '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, whole.constData(), size_t(whole.size()));
}

} // namespace FileApi
