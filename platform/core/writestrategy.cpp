#include "platform/core/writestrategy.h"

#include <algorithm>
#include <optional>

namespace {

WriteResult failed(WriteStrategy strategy, const FileApi::Status &status, const char *step)
{
    return WriteResult{false, strategy, status, step};
}

// One name for the new file, which only the lock's holder uses: a copy killed while writing it leaves one
// file behind, which the next write takes over, not one more each time. Where another user's leftover can't
// be removed (a sticky folder), a name of its own.
FileApi::Handle createTemporary(const QByteArray &path, QByteArray &name, FileApi::Status &status)
{
    name = path + ".tmp";
    const FileApi::Status removed = FileApi::remove(name);
    if (removed || removed.fault == FileApi::Fault::NotFound) {
        FileApi::Info info;
        FileApi::Handle file = FileApi::create(name, status, info, 0600);
        if (file.valid())
            return file;
    }
    name = path;
    return FileApi::createUnique(name, status);
}

// nullopt when the new file could not be made the same as the old, or not put in its place: then the
// write goes in place.
std::optional<WriteResult> replaceByRename(WriteTarget &target, const QByteArray &after)
{
    constexpr WriteStrategy strategy = WriteStrategy::ReplaceByRename;
    QByteArray temporary;
    FileApi::Status status;
    FileApi::Handle file = createTemporary(target.path, temporary, status);
    if (!file.valid())
        return std::nullopt;
    // Closed before it is removed: SMB refuses to delete a file that is open anywhere.
    const auto discard = [&] {
        file.close();
        FileApi::remove(temporary);
    };
    if (!(status = FileApi::writeAt(file, after.constData(), after.size(), 0)) || !(status = FileApi::sync(file))) {
        discard();
        return failed(strategy, status, "writing the new file");
    }
    FileApi::copyMetadata(*target.file, file, target.info);
    // Locked before it takes the file's name, so that no copy waiting for the old file gets in first.
    if (!FileApi::sameMetadata(*target.file, file) ||
        FileApi::tryLock(file, FileApi::LockMode::Exclusive).fault == FileApi::Fault::Busy ||
        !FileApi::rename(temporary, target.path)) {
        discard();
        return std::nullopt;
    }
    *target.file = std::move(file);
    // The rename is done; a folder that can't be synced keeps it as its file system does.
    FileApi::syncFolder(target.folder);
    return WriteResult{true, strategy, {}, ""};
}

// The old content back at its old length, synced.
FileApi::Status restore(const FileApi::Handle &file, const QByteArray &before)
{
    FileApi::Status status;
    if (!(status = FileApi::writeAt(file, before.constData(), before.size(), 0)) ||
        !(status = FileApi::truncate(file, before.size())) || !(status = FileApi::sync(file)))
        return status;
    return {};
}

WriteResult writeInPlace(WriteTarget &target, const QByteArray &before, const QByteArray &after)
{
    const FileApi::Handle &file = *target.file;
    const std::int64_t oldSize = before.size();
    const std::int64_t newSize = after.size();
    // An empty file needs no journal: putting it back is cutting it to nothing.
    const bool journaled = oldSize == 0 || target.journal->write(before, file, target.info).ok();
    const WriteStrategy strategy = journaled ? WriteStrategy::InPlaceJournaled : WriteStrategy::InPlaceWhole;
    // The journal goes only once the old content is back on disk; until then every copy reads the journal.
    const auto fail = [&](const FileApi::Status &status, const char *step) {
        if (restore(file, before) && journaled && oldSize > 0)
            target.journal->clear();
        return failed(strategy, status, step);
    };
    FileApi::Status status;
    bool reserved = newSize <= oldSize;
    // Not in user space, where smbnetfs answers it with EIO and then fails the mount for a while; the tail
    // written first fails on a full disk all the same.
    if (!reserved && !target.medium.userSpace) {
        status = FileApi::reserve(file, newSize);
        reserved = status.ok();
        if (!reserved && status.fault != FileApi::Fault::Unsupported)
            return fail(status, "reserving room");
    }
    if (journaled || reserved) {
        // Without a journal nothing could undo a write cut short, so the whole content goes in with one
        // write, which a kill splits only between pages. A shorter one is padded with blanks to the old
        // length until the cut: a kill before the cut leaves a line of blanks, which every reader passes over.
        QByteArray whole = after;
        if (!journaled && newSize < oldSize)
            whole.append(qsizetype(oldSize - newSize), ' ');
        if (!(status = FileApi::writeAt(file, whole.constData(), whole.size(), 0)))
            return fail(status, "writing in place");
    } else {
        // No room could be reserved: the tail first, so that a full disk fails before an old byte changes.
        if (!(status = FileApi::writeAt(file, after.constData() + oldSize, newSize - oldSize, oldSize)) ||
            !(status = FileApi::writeAt(file, after.constData(), oldSize, 0)))
            return fail(status, "writing in place");
    }
    if (newSize < oldSize && !(status = FileApi::truncate(file, newSize)))
        return fail(status, "cutting to length");
    if (!(status = FileApi::sync(file)))
        return fail(status, "syncing");
    if (journaled && oldSize > 0 && !(status = target.journal->clear()))
        return fail(status, "removing the journal");
    return WriteResult{true, strategy, {}, ""};
}

} // namespace

const char *nameOf(WriteStrategy strategy)
{
    switch (strategy) {
    case WriteStrategy::ReplaceByRename:
        return "ReplaceByRename";
    case WriteStrategy::InPlaceJournaled:
        return "InPlaceJournaled";
    case WriteStrategy::InPlaceWhole:
        return "InPlaceWhole";
    }
    return "";
}

WriteStrategy preferredStrategy(const WriteTarget &target)
{
    if (target.medium.renameReplaces && target.info.links == 1 && FileApi::mayReplaceIn(target.folder, target.info))
        return WriteStrategy::ReplaceByRename;
    return WriteStrategy::InPlaceJournaled;
}

WriteResult writeFile(WriteTarget &target, const QByteArray &before, const QByteArray &after)
{
    if (preferredStrategy(target) == WriteStrategy::ReplaceByRename)
        if (std::optional<WriteResult> result = replaceByRename(target, after))
            return *result;
    return writeInPlace(target, before, after);
}
