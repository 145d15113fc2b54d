#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

// The system's own file, lock and process calls, and nothing else: every rule about when to lock, journal,
// take over or retry lives above this unit in plain C++ (sharedfile, lockfile, journal, writestrategy).
// Paths are the system's bytes (nativepath.h). Each call that can fail says how, with the system's own
// error number kept for the one-line report on standard error.
namespace FileApi {

// A failure in the terms that the rules decide on.
enum class Fault {
    None,
    NotFound,    // no such file, or a folder on the way is missing
    Exists,      // an exclusive create met a file
    Denied,      // permissions, or a share that answers an exclusive create of an existing file so
    Busy,        // a byte-range lock held elsewhere; a file that the server won't let go
    Loop,        // a symbolic link where none may be
    NotRegular,  // a FIFO, a device, a socket or a folder where a file must be
    TooLarge,    // beyond the limit a read was given
    NoSpace,     // the disk or the quota is full
    Io,          // the disk or the share failed the call
    Offline,     // the share's connection is gone or timed out
    Replaced,    // the file in hand is gone from the server, replaced by a rename: open the name again
    Unsupported, // the file system can't do it
    Other,
};

enum class Call { Open, Create, Stat, Read, Write, Sync, Truncate, Reserve, Lock, Rename, Remove, Link };

struct Status {
    Fault fault = Fault::None;
    int code = 0; // the system's own error number
    Call call = Call::Open;

    bool ok() const { return fault == Fault::None; }
    explicit operator bool() const { return ok(); }
    // "write: No space left on device"
    QByteArray text() const;
};

Status failure(Fault fault, Call call);

// An open file, closed with the object.
class Handle {
public:
    Handle() = default;
    explicit Handle(std::intptr_t native) : m_native(native) {}
    Handle(Handle &&other) noexcept;
    Handle &operator=(Handle &&other) noexcept;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }

    bool valid() const { return m_native != Invalid; }
    std::intptr_t native() const { return m_native; }
    void close();

private:
    static constexpr std::intptr_t Invalid = -1;
    std::intptr_t m_native = Invalid;
};

enum class Kind { Missing, Regular, Folder, Link, Other };

// What a name or a handle is: which file (device and number), its size, links, owner and permissions.
struct Info {
    Kind kind = Kind::Missing;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0; // permission bits, 07777
    std::int64_t changedNs = 0;

    bool sameFileAs(const Info &other) const { return device == other.device && inode == other.inode; }
    bool ownerMayWrite() const { return mode & 0200; }
};

// Where a file lives, as far as the rules care.
struct Medium {
    std::uint64_t device = 0;
    bool local = true; // this computer's own disks or memory
    // A file system in user space: its byte-range locks stay on each computer, extended attributes and
    // reserved room are best not asked for, and a rename over a file still open may leave no file at all.
    bool userSpace = false;
    // An exclusive create excludes every other computer (not so on smbnetfs).
    bool exclusiveCreate = true;
    // The kernel's SMB client: a rename over a file that is open anywhere deletes it instead.
    bool kernelSmb = false;
    // Copies on other computers may keep each other out with a lock file here, since their byte-range
    // locks don't reach the server (a share in user space, or a file server that Linux colleagues reach
    // through one): every writer takes and honours it.
    bool lockFile = false;
    // A new file may take the old one's name by a rename that keeps it whole (never on Windows, where
    // one colleague's open file makes it fail, and where writing in place keeps every stream and ACL).
    bool renameReplaces = true;
};

enum class Open {
    Read,      // never follows a final link, never blocks on a FIFO; only a regular file opens
    ReadWrite, // the same, for writing
    // A small file of the program's own (a lock file), read as it is: never a link followed or a wait on a
    // FIFO, but its kind and size are not asked for, which on a share saves a round trip.
    Peek,
};

// `fresh` is what the handle is, asked of the server at the open.
Handle open(const QByteArray &path, Open how, Status &status, Info &fresh);
// A new file, never a link followed or a file that is there already: of the mode that the user's umask
// leaves, or, given `mode`, of exactly that mode. `fresh` holds only what a new file is (regular, empty):
// ask info() for the rest.
Handle create(const QByteArray &path, Status &status, Info &fresh, std::optional<std::uint32_t> mode = std::nullopt);
// A new file of mode 0600 with a name of its own: `name` is its pattern's stem and becomes its name.
Handle createUnique(QByteArray &name, Status &status);

// Asks the server, not the kernel's cache: on a share the size the kernel keeps may be old.
Status info(const Handle &file, Info &out);
Status infoOf(const QByteArray &path, Info &out); // the name itself, a link not followed
Status readLink(const QByteArray &path, QByteArray &target);
// Whether a path (or a link's target) names its file from the root, not from the folder it is in.
bool isAbsolute(const QByteArray &path);
// The file system of a device, from the mount table.
Medium mediumOf(std::uint64_t device);

// The whole file, `size` being its fresh size; TooLarge past `limit`, however far it goes on.
Status readAll(const Handle &file, std::int64_t size, std::int64_t limit, QByteArray &out);
Status writeAt(const Handle &file, const char *data, std::int64_t size, std::int64_t offset);
Status sync(const Handle &file);
Status truncate(const Handle &file, std::int64_t size);
// Room for `size` bytes, so that a full disk fails before anything is written; Unsupported where it can't.
Status reserve(const Handle &file, std::int64_t size);
Status syncFolder(const QByteArray &folder);
Status rename(const QByteArray &from, const QByteArray &to);
Status remove(const QByteArray &path);

// A byte-range lock far beyond any settings file, on the open file description: it ends with the handle.
// Busy while another holds it.
enum class LockMode { Shared, Exclusive };
Status tryLock(const Handle &file, LockMode mode);

// Whether this user may replace `file` in `folder` by a new file of the same name.
bool mayReplaceIn(const QByteArray &folder, const Info &file);
// Owner, group, mode, ACL and extended attributes of `to` made those of `from`, as far as allowed; and
// whether they are now the same.
void copyMetadata(const Handle &from, const Handle &to, const Info &fromInfo);
bool sameMetadata(const Handle &a, const Handle &b);
// Whether `user` may write the file that `file` describes, by its mode bits, groups and ACL.
// The ACL is left out on a file system in user space, which may answer the question by failing for seconds.
bool userMayWrite(const Handle &file, const Info &fileInfo, std::uint32_t user, bool withAcl);
std::uint32_t currentUser();

// This computer, as a lock file names it: two containers on one kernel share the machine and the boot
// but not their process numbers.
struct Computer {
    QByteArray host;
    QByteArray machine;
    QByteArray boot;
    QByteArray processSpace;
};
const Computer &thisComputer();
std::int64_t currentProcess();
// When the process started, in the system's own ticks; nullopt when no such process runs here.
std::optional<std::int64_t> processStart(std::int64_t pid);

// Keeps the system's signals for the program's own thread: a helper thread must not run their handlers.
void blockSignalsInThisThread();
// One line on standard error, as it is.
void report(const QByteArray &line);

// Test seam: the `nth` next call of `call` (1 is the next) fails with `fault`; 0 turns it off. calls()
// counts the calls of each kind made since the last reset.
namespace Testing {
void failCall(Call call, int nth, Fault fault);
// The `nth` next call of `call` ends the process before it is made, as a kill at that moment would.
void exitAtCall(Call call, int nth);
int calls(Call call);
void resetCalls();
std::optional<Status> injected(Call call);
} // namespace Testing

} // namespace FileApi
