#include "platform/core/journal.h"

namespace {

const QByteArray Tag = QByteArrayLiteral("zoppel journal ");
// A settings file is far below this; a journal that claims more is not read.
constexpr std::int64_t JournalLimit = std::int64_t(64) * 1024 * 1024 + 64;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The content after the header, or nothing when the header or the length is not whole.
std::optional<QByteArray> contentOf(const QByteArray &bytes)
{
    if (!bytes.startsWith(Tag))
        return std::nullopt;
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    bool ok = false;
    const qsizetype size = bytes.mid(Tag.size(), newline - Tag.size()).toLongLong(&ok);
    if (!ok || size < 0 || bytes.size() - newline - 1 != size)
        return std::nullopt;
    return bytes.mid(newline + 1);
}

} // namespace

Journal::Journal(const QByteArray &filePath, const FileApi::Medium &medium)
    : m_path(filePath + ".journal")
    , m_folder(folderOf(filePath))
    , m_medium(medium)
{
}

FileApi::Info Journal::look() const
{
    FileApi::Info info;
    FileApi::infoOf(m_path, info);
    return info;
}

Journal::Found Journal::inspect(const FileApi::Handle &file, const FileApi::Info &fileInfo) const
{
    Found found;
    FileApi::Status status;
    const FileApi::Handle journal = FileApi::open(m_path, FileApi::Open::Read, status, found.info);
    if (status.fault == FileApi::Fault::NotFound)
        return found;
    if (!status || found.info.links != 1 ||
        !FileApi::userMayWrite(file, fileInfo, found.info.owner, !m_medium.userSpace)) {
        FileApi::report("zoppel: journal ignored: not a plain file of a user who may write the settings file: " +
                        m_path);
        found.state = State::Untrusted;
        return found;
    }
    QByteArray bytes;
    if (!FileApi::readAll(journal, found.info.size, JournalLimit, bytes)) {
        found.state = State::Partial;
        return found;
    }
    const std::optional<QByteArray> before = contentOf(bytes);
    found.state = before ? State::Whole : State::Partial;
    found.before = before.value_or(QByteArray());
    return found;
}

FileApi::Status Journal::write(const QByteArray &before, const FileApi::Handle &file,
                               const FileApi::Info &fileInfo) const
{
    // As open to the colleagues as the settings file, so that whoever writes next can clear it.
    const std::uint32_t mode = fileInfo.mode & 0666;
    FileApi::Status status;
    FileApi::Info info;
    FileApi::Handle journal = FileApi::create(m_path, status, info, mode);
    if (status.fault == FileApi::Fault::Exists) {
        // A partial or emptied one that is a plain file of someone who may write the settings file is
        // reused where it can be written; anything else is taken away, where the folder allows. So is one of
        // another mode, such as a copy killed before it set the mode leaves: kept at its umask's mode, a
        // whole journal in it could not be cleared by a colleague, whose every write would then fail.
        const Found there = inspect(file, fileInfo);
        const bool reusable = there.state == State::Partial || there.state == State::Whole;
        const auto reuse = [&] {
            journal = FileApi::open(m_path, FileApi::Open::ReadWrite, status, info);
            if (journal.valid() && info.links != 1)
                journal.close();
        };
        if (reusable && (there.info.mode & 0777) == mode)
            reuse();
        if (!journal.valid() && FileApi::remove(m_path))
            journal = FileApi::create(m_path, status, info, mode);
        else if (!journal.valid() && reusable)
            reuse();
        if (!journal.valid())
            return status.ok() ? FileApi::failure(FileApi::Fault::Exists, FileApi::Call::Create) : status;
        if (!(status = FileApi::truncate(journal, 0)))
            return status;
    }
    if (!journal.valid())
        return status;
    const QByteArray bytes = Tag + QByteArray::number(before.size()) + '\n' + before;
    if (!(status = FileApi::writeAt(journal, bytes.constData(), bytes.size(), 0)) ||
        !(status = FileApi::sync(journal)) || !(status = syncFolder())) {
        journal.close();
        clear();
        return status;
    }
    return {};
}

FileApi::Status Journal::clear() const
{
    FileApi::Status status = FileApi::remove(m_path);
    if (status.fault == FileApi::Fault::NotFound)
        return {};
    if (!status) {
        FileApi::Info info;
        const FileApi::Handle journal = FileApi::open(m_path, FileApi::Open::ReadWrite, status, info);
        if (!journal.valid())
            return status;
        if (!(status = FileApi::truncate(journal, 0)) || !(status = FileApi::sync(journal)))
            return status;
        return {};
    }
    return syncFolder();
}

FileApi::Status Journal::syncFolder() const
{
    // A share keeps its folder as its server does; asking a file system in user space costs a round trip.
    if (m_medium.userSpace)
        return {};
    return FileApi::syncFolder(m_folder);
}
