#include "platform/core/fileapi.h"

#include "platform/core/nativepath.h"

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <windows.h>
#include <winternl.h>

// Windows' own calls. Every open shares reading, writing and deleting, as a POSIX open does, so that one
// colleague's copy never keeps another's out of the file; what keeps writers apart is the byte-range lock.
namespace FileApi {
namespace {

// The byte Linux locks, so that Windows and Linux copies of one file (under Wine: one Unix file) exclude
// each other; far beyond any settings file, since Windows' byte-range locks are mandatory.
constexpr DWORD LockOffset = DWORD(1) << 30;
constexpr DWORD ReadChunk = 64 * 1024;
// One WriteFile's count is a DWORD.
constexpr std::int64_t WriteChunk = std::int64_t(1) << 30;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Windows' codes that MinGW-w64's headers leave out.
constexpr DWORD StoppedOnSymlink = 681;   // ERROR_STOPPED_ON_SYMLINK
constexpr DWORD DiskQuotaExceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED
// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochTicks = 116444736000000000LL;

Fault faultOf(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return Fault::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return Fault::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Fault::Exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return Fault::Denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DRIVE_LOCKED:
    case ERROR_BUSY:
        return Fault::Busy;
    case StoppedOnSymlink:
    case ERROR_CANT_RESOLVE_FILENAME:
        return Fault::Loop;
    case ERROR_DIRECTORY:
    case ERROR_BAD_DEVICE:
        return Fault::NotRegular;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
        return Fault::NoSpace;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return Fault::Io;
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_BUSY:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_NAME:
    case ERROR_REM_NOT_LIST:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_SEM_TIMEOUT:
    case ERROR_VC_DISCONNECTED:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_NOT_CONNECTED:
        return Fault::Offline;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_PARAMETER:
        return Fault::Unsupported;
    default:
        return Fault::Other;
    }
}

Status lastError(Call call)
{
    const DWORD error = ::GetLastError();
    return Status{faultOf(error), int(error), call};
}

Status statusOf(BOOL ok, Call call)
{
    return ok ? Status{} : lastError(call);
}

HANDLE native(const Handle &file)
{
    return reinterpret_cast<HANDLE>(file.native());
}

QByteArray utf8(const wchar_t *text, int length = -1)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    QByteArray bytes(n, Qt::Uninitialized);
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), n, nullptr, nullptr);
    if (length < 0)
        bytes.chop(1);
    return bytes;
}

// The system's name for a path: Windows' separators, made absolute, and with the prefix that lifts the
// 260-character limit. A name the prefix can't carry as it is (a device such as \\.\pipe\x) stays so.
std::wstring widePath(const QByteArray &path)
{
    const QString decoded = decodePath(path);
    const std::wstring given(reinterpret_cast<const wchar_t *>(decoded.utf16()), size_t(decoded.size()));
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n == 0)
            return given;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// What the rules know of a file's place: fixed disks are this computer's, a mapped drive or a UNC name
// is a file server's.
struct VolumeMedia {
    std::mutex mutex;
    QHash<std::uint64_t, Medium> bySerial;
};

VolumeMedia &volumeMedia()
{
    static VolumeMedia media;
    return media;
}

Medium mediumOfPath(const std::wstring &path, std::uint64_t serial)
{
    Medium medium;
    medium.device = serial;
    std::wstring root(path.size() + 1, L'\0');
    const bool rooted = ::GetVolumePathNameW(path.c_str(), root.data(), DWORD(root.size()));
    root.resize(rooted ? wcslen(root.c_str()) : 0);
    const bool unc = path.rfind(L"\\\\?\\UNC\\", 0) == 0 || root.rfind(L"\\\\?\\UNC\\", 0) == 0;
    const bool remote = unc || (rooted && ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE);
    medium.local = !remote;
    // Linux colleagues may reach the same server through sshfs or smbnetfs, whose copies keep each other
    // out only by the lock file: take and honour it there.
    medium.lockFile = remote;
    // One colleague's open without delete sharing fails a rename-replace, and in place keeps every ACL,
    // stream and hard link.
    medium.renameReplaces = false;
    return medium;
}

void rememberMedium(const std::wstring &path, std::uint64_t serial)
{
    VolumeMedia &media = volumeMedia();
    const std::lock_guard<std::mutex> hold(media.mutex);
    if (!media.bySerial.contains(serial))
        media.bySerial.insert(serial, mediumOfPath(path, serial));
}

std::int64_t unixNs(const LARGE_INTEGER &time)
{
    return (time.QuadPart - UnixEpochTicks) * 100;
}

// One query on the handle, which goes to the server: what the file is now.
Status freshInfo(HANDLE file, Info &out)
{
    BY_HANDLE_FILE_INFORMATION about;
    if (!::GetFileInformationByHandle(file, &about))
        return lastError(Call::Stat);
    Info info;
    if (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = Kind::Folder;
    } else if (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        const bool named = ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
                           IsReparseTagNameSurrogate(tag.ReparseTag);
        info.kind = named ? Kind::Link : Kind::Regular;
    } else {
        info.kind = ::GetFileType(file) == FILE_TYPE_DISK ? Kind::Regular : Kind::Other;
    }
    info.device = about.dwVolumeSerialNumber;
    info.inode = (std::uint64_t(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
    info.size = (std::int64_t(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
    info.links = about.nNumberOfLinks;
    // No uid on Windows: every file is everyone's as far as these numbers go (see userMayWrite).
    info.mode = (about.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        info.changedNs = unixNs(basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime : basic.LastWriteTime);
    out = info;
    return {};
}

HANDLE openNative(const std::wstring &path, DWORD access, DWORD disposition, DWORD attributes, DWORD flags)
{
    return ::CreateFileW(path.c_str(), access, ShareAll, nullptr, disposition, attributes | flags, nullptr);
}

// Opens the name itself, never what a final link points at, and lets only a disk file through: a folder,
// a link, a device or a pipe fails without blocking. A reparse point that is no link (a file deduplicated
// or kept in the cloud) is the file itself, opened again through its filter.
Handle openRegular(const QByteArray &path, DWORD access, DWORD disposition, DWORD attributes, Call call, Status &status,
                   Info &fresh)
{
    fresh = Info{};
    if (const auto injected = Testing::injected(call)) {
        status = *injected;
        return {};
    }
    const std::wstring wide = widePath(path);
    // Backup semantics opens a folder too, so that it fails as NotRegular rather than as Denied.
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    Handle file(reinterpret_cast<std::intptr_t>(openNative(wide, access, disposition, attributes, flags)));
    if (!file.valid()) {
        status = lastError(call);
        return {};
    }
    if (::GetFileType(native(file)) != FILE_TYPE_DISK) {
        status = Status{Fault::NotRegular, 0, call};
        return {};
    }
    status = freshInfo(native(file), fresh);
    if (status && fresh.kind == Kind::Regular && (::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
        disposition == OPEN_EXISTING) {
        file = Handle(reinterpret_cast<std::intptr_t>(
            openNative(wide, access, disposition, attributes, FILE_FLAG_BACKUP_SEMANTICS)));
        if (!file.valid()) {
            status = lastError(call);
            return {};
        }
        status = freshInfo(native(file), fresh);
    }
    if (!status)
        return {};
    if (fresh.kind == Kind::Link) {
        status = Status{Fault::Loop, int(StoppedOnSymlink), call};
        return {};
    }
    if (fresh.kind != Kind::Regular) {
        status = Status{Fault::NotRegular, 0, call};
        return {};
    }
    rememberMedium(wide, fresh.device);
    return file;
}

// A registry text value of the machine, or nothing.
QByteArray machineValue(const wchar_t *key, const wchar_t *name)
{
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return {};
    return utf8(value);
}

// When this computer started, in 100 ns ticks, as the kernel keeps it: the same for every process until
// the next start. Without that answer, the clock less the time since the start, to the minute.
QByteArray bootTime()
{
    SYSTEM_TIMEOFDAY_INFORMATION day = {};
    if (NT_SUCCESS(::NtQuerySystemInformation(SystemTimeOfDayInformation, &day, sizeof day, nullptr)) &&
        day.BootTime.QuadPart != 0)
        return QByteArray::number(qint64(day.BootTime.QuadPart));
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const std::int64_t ticks = (std::int64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr std::int64_t TicksPerMinute = 600000000LL;
    const std::int64_t boot = ticks - std::int64_t(::GetTickCount64()) * 10000;
    return QByteArray::number(qint64((boot + TicksPerMinute / 2) / TicksPerMinute * TicksPerMinute));
}

} // namespace

QByteArray Status::text() const
{
    const QByteArray name = [this] {
        switch (call) {
        case Call::Open:
        case Call::Create:
            return QByteArrayLiteral("CreateFileW");
        case Call::Stat:
            return QByteArrayLiteral("GetFileInformationByHandle");
        case Call::Read:
            return QByteArrayLiteral("ReadFile");
        case Call::Write:
            return QByteArrayLiteral("WriteFile");
        case Call::Sync:
            return QByteArrayLiteral("FlushFileBuffers");
        case Call::Truncate:
            return QByteArrayLiteral("SetFileInformationByHandle(FileEndOfFileInfo)");
        case Call::Reserve:
            return QByteArrayLiteral("SetFileInformationByHandle(FileAllocationInfo)");
        case Call::Lock:
            return QByteArrayLiteral("LockFileEx");
        case Call::Rename:
            return QByteArrayLiteral("MoveFileExW");
        case Call::Remove:
            return QByteArrayLiteral("DeleteFileW");
        case Call::Link:
            return QByteArrayLiteral("DeviceIoControl(FSCTL_GET_REPARSE_POINT)");
        }
        return QByteArrayLiteral("call");
    }();
    if (code != 0) {
        wchar_t *message = nullptr;
        const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
        QByteArray text = n > 0 ? utf8(message, int(n)).trimmed() : "error " + QByteArray::number(code);
        ::LocalFree(message);
        // Windows ends its messages with a full stop; the report goes on after the text.
        if (text.endsWith('.'))
            text.chop(1);
        return name + ": " + text;
    }
    switch (fault) {
    case Fault::NotRegular:
        return name + ": not a regular file";
    case Fault::TooLarge:
        return name + ": file too large";
    case Fault::None:
        return name + ": done";
    default:
        return name + ": failed (injected)";
    }
}

void Handle::close()
{
    if (m_native != Invalid)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
    m_native = Invalid;
}

Handle open(const QByteArray &path, Open how, Status &status, Info &fresh)
{
    const DWORD access = how == Open::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    return openRegular(path, access, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, Call::Open, status, fresh);
}

Handle create(const QByteArray &path, Status &status, Info &fresh, std::optional<std::uint32_t> mode)
{
    // Windows has one permission bit of its own: read-only, for a mode that no one may write.
    const DWORD attributes = mode && !(*mode & 0222) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    return openRegular(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, attributes, Call::Create, status, fresh);
}

Handle createUnique(QByteArray &name, Status &status)
{
    if (const auto injected = Testing::injected(Call::Create)) {
        status = *injected;
        return {};
    }
    const QByteArray stem = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const std::wstring wide = widePath(name);
        Handle file(reinterpret_cast<std::intptr_t>(
            openNative(wide, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0)));
        if (file.valid()) {
            status = {};
            return file;
        }
        status = lastError(Call::Create);
        if (status.fault != Fault::Exists)
            return {};
    }
    return {};
}

Status info(const Handle &file, Info &out)
{
    if (const auto injected = Testing::injected(Call::Stat))
        return *injected;
    return freshInfo(native(file), out);
}

Status infoOf(const QByteArray &path, Info &out)
{
    out = Info{};
    const std::wstring wide = widePath(path);
    // Attributes only: such an open conflicts with no colleague's sharing.
    const Handle file(reinterpret_cast<std::intptr_t>(openNative(
        wide, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS)));
    if (!file.valid())
        return lastError(Call::Stat);
    const Status status = freshInfo(native(file), out);
    if (status && out.kind == Kind::Regular)
        rememberMedium(wide, out.device);
    return status;
}

Status readLink(const QByteArray &path, QByteArray &target)
{
    target.clear();
    const std::wstring wide = widePath(path);
    const Handle link(reinterpret_cast<std::intptr_t>(openNative(
        wide, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS)));
    if (!link.valid())
        return lastError(Call::Link);
    // A symbolic link's reparse data, as winioctl's REPARSE_DATA_BUFFER lays it out: tag, length, reserved,
    // then the substitute and print names' offsets and lengths, the flags and the names.
    std::string buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
    DWORD n = 0;
    if (!::DeviceIoControl(native(link), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), DWORD(buffer.size()), &n,
                           nullptr))
        return lastError(Call::Link);
    struct SymbolicLinkData {
        DWORD tag;
        WORD length;
        WORD reserved;
        WORD substituteOffset;
        WORD substituteLength;
        WORD printOffset;
        WORD printLength;
        ULONG flags;
    };
    SymbolicLinkData data;
    if (n < sizeof data)
        return failure(Fault::Unsupported, Call::Link);
    std::memcpy(&data, buffer.data(), sizeof data);
    // The rules join a relative target to the link's folder and take an absolute one as it is.
    if (data.tag != IO_REPARSE_TAG_SYMLINK || sizeof data + data.printOffset + data.printLength > n)
        return failure(Fault::Unsupported, Call::Link);
    std::wstring name(data.printLength / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buffer.data() + sizeof data + data.printOffset, data.printLength);
    std::replace(name.begin(), name.end(), L'\\', L'/');
    target = encodePath(QString::fromWCharArray(name.data(), qsizetype(name.size())));
    return {};
}

bool isAbsolute(const QByteArray &path)
{
    // "C:/…", or a UNC path "//server/share/…", with either separator.
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]))
        return true;
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

Medium mediumOf(std::uint64_t device)
{
    VolumeMedia &media = volumeMedia();
    const std::lock_guard<std::mutex> hold(media.mutex);
    const auto known = media.bySerial.constFind(device);
    if (known != media.bySerial.constEnd())
        return *known;
    // A volume no file was opened on yet: taken for a fixed disk, and never replaced by a rename.
    Medium medium;
    medium.device = device;
    medium.renameReplaces = false;
    return medium;
}

Status readAll(const Handle &file, std::int64_t size, std::int64_t limit, QByteArray &out)
{
    out.clear();
    if (const auto injected = Testing::injected(Call::Read))
        return *injected;
    if (size > limit)
        return Status{Fault::TooLarge, 0, Call::Read};
    // One read for the whole file where it is as long as it was said to be, with room for a byte more: a
    // file reads short only at its end, so a read that does not fill the room needs no second one (a round
    // trip of its own on a share) to find the end.
    QByteArray chunk(qsizetype(std::max<std::int64_t>(size + 1, ReadChunk)), Qt::Uninitialized);
    for (std::int64_t offset = 0;;) {
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD n = 0;
        if (!::ReadFile(native(file), chunk.data(), DWORD(chunk.size()), &n, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                return {};
            const Status failed = lastError(Call::Read);
            out.clear();
            return failed;
        }
        if (n == 0)
            return {};
        if (offset + n > limit) {
            out.clear();
            return Status{Fault::TooLarge, 0, Call::Read};
        }
        out.append(chunk.constData(), qsizetype(n));
        offset += n;
        if (n < DWORD(chunk.size()))
            return {};
    }
}

Status writeAt(const Handle &file, const char *data, std::int64_t size, std::int64_t offset)
{
    if (const auto injected = Testing::injected(Call::Write))
        return *injected;
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD n = 0;
        if (!::WriteFile(native(file), data, DWORD(std::min(size, WriteChunk)), &n, &at))
            return lastError(Call::Write);
        if (n == 0)
            return Status{Fault::NoSpace, ERROR_DISK_FULL, Call::Write};
        data += n;
        size -= n;
        offset += n;
    }
    return {};
}

Status sync(const Handle &file)
{
    if (const auto injected = Testing::injected(Call::Sync))
        return *injected;
    return statusOf(::FlushFileBuffers(native(file)), Call::Sync);
}

Status truncate(const Handle &file, std::int64_t size)
{
    if (const auto injected = Testing::injected(Call::Truncate))
        return *injected;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return statusOf(::SetFileInformationByHandle(native(file), FileEndOfFileInfo, &end, sizeof end), Call::Truncate);
}

Status reserve(const Handle &file, std::int64_t size)
{
    if (const auto injected = Testing::injected(Call::Reserve))
        return *injected;
    // The allocation is the room on disk, not the length; one smaller than the file would cut it.
    LARGE_INTEGER now;
    if (!::GetFileSizeEx(native(file), &now))
        return lastError(Call::Reserve);
    if (size <= now.QuadPart)
        return {};
    FILE_ALLOCATION_INFO room;
    room.AllocationSize.QuadPart = size;
    return statusOf(::SetFileInformationByHandle(native(file), FileAllocationInfo, &room, sizeof room), Call::Reserve);
}

Status syncFolder(const QByteArray &)
{
    // A folder's entries are the file system's own log's business on Windows; no call flushes them.
    if (const auto injected = Testing::injected(Call::Sync))
        return *injected;
    return {};
}

Status rename(const QByteArray &from, const QByteArray &to)
{
    if (const auto injected = Testing::injected(Call::Rename))
        return *injected;
    return statusOf(
        ::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
        Call::Rename);
}

Status remove(const QByteArray &path)
{
    if (const auto injected = Testing::injected(Call::Remove))
        return *injected;
    return statusOf(::DeleteFileW(widePath(path).c_str()), Call::Remove);
}

Status tryLock(const Handle &file, LockMode mode)
{
    if (const auto injected = Testing::injected(Call::Lock))
        return *injected;
    OVERLAPPED at = {};
    at.Offset = LockOffset;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (::LockFileEx(native(file), flags, 0, 1, 0, &at))
        return {};
    return lastError(Call::Lock);
}

bool mayReplaceIn(const QByteArray &, const Info &)
{
    // Never asked while renameReplaces is false, and a rename-replace is never the way on Windows.
    return false;
}

void copyMetadata(const Handle &, const Handle &, const Info &) {}

bool sameMetadata(const Handle &, const Handle &)
{
    // Nothing is copied, so a new file is never taken for the old one's equal.
    return false;
}

bool userMayWrite(const Handle &, const Info &fileInfo, std::uint32_t, bool)
{
    // Windows names users by SIDs, not numbers, and a team share gives every colleague the same right to
    // change the folder: whoever could plant a journal beside the settings file could write the file
    // itself. So a journal (already a plain file of one link) is trusted while the settings file may be
    // written at all, which its read-only attribute decides.
    return fileInfo.ownerMayWrite();
}

std::uint32_t currentUser()
{
    return 0;
}

const Computer &thisComputer()
{
    static const Computer computer = [] {
        Computer c;
        wchar_t host[256] = {};
        DWORD size = DWORD(std::size(host));
        if (::GetComputerNameExW(ComputerNameDnsHostname, host, &size))
            c.host = utf8(host);
        c.machine = machineValue(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
        c.boot = bootTime();
        return c;
    }();
    return computer;
}

std::int64_t currentProcess()
{
    return std::int64_t(::GetCurrentProcessId());
}

std::optional<std::int64_t> processStart(std::int64_t pid)
{
    if (pid <= 0 || pid > std::int64_t(MAXDWORD))
        return std::nullopt;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (process == nullptr)
        // Another user's process is there but closed to us: known to run, not since when.
        return ::GetLastError() == ERROR_ACCESS_DENIED ? std::optional<std::int64_t>(-1) : std::nullopt;
    FILETIME created, exited, kernel, user;
    DWORD exitCode = 0;
    const bool running = ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    const bool timed = ::GetProcessTimes(process, &created, &exited, &kernel, &user);
    ::CloseHandle(process);
    // A process that ended stays known while anyone holds a handle to it.
    if (!running)
        return std::nullopt;
    if (!timed)
        return -1;
    return (std::int64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

void blockSignalsInThisThread()
{
    // Windows runs its console events on a thread of its own, never on a helper of ours.
}

void report(const QByteArray &line)
{
    const QByteArray whole = line + '\n';
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD n = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE)
        ::WriteFile(error, whole.constData(), DWORD(whole.size()), &n, nullptr);
}

} // namespace FileApi
