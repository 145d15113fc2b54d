#pragma once

#include "platform/core/fileapi.h"
#include "platform/core/journal.h"

#include <QByteArray>

// The ways a new content goes into the settings file, each keeping the file what it is. RELIABILITY.md
// names them the same way.
enum class WriteStrategy {
    // A new file, made the same as the old in owner, group, mode, ACL and attributes, renamed over it:
    // old or new, never half. Only where the folder lets this user replace the file, the file has no
    // other name, and the file system renames over an open file soundly (not a share in user space, where
    // a server lost between the client's own rename of the open file and ours leaves no file; not the
    // kernel's SMB client, which deletes the file instead).
    ReplaceByRename,
    // The file itself written over, behind the journal: everywhere else.
    InPlaceJournaled,
    // The same where no journal can be kept (a folder that can't be written): the whole content in one
    // write, a longer file given its room first.
    InPlaceWhole,
};

const char *nameOf(WriteStrategy strategy);

// The file that is written, as the lock's holder has it open.
struct WriteTarget {
    QByteArray path; // every link followed
    QByteArray folder;
    FileApi::Handle *file; // replaced by the new file's handle after a rename
    FileApi::Info info;
    FileApi::Medium medium;
    const Journal *journal;
};

struct WriteResult {
    bool done = false;
    WriteStrategy strategy = WriteStrategy::InPlaceJournaled;
    FileApi::Status status; // the failing call, when not done
    const char *step = "";
};

// The strategy that a write to `target` starts with; it falls back to writing in place when the new
// file can't be made the same as the old.
WriteStrategy preferredStrategy(const WriteTarget &target);

// Puts `after` into the file, which holds `before` now. Not done leaves `before` there, byte for byte and
// at its length, or, where even putting it back failed, a whole journal that every copy reads instead.
WriteResult writeFile(WriteTarget &target, const QByteArray &before, const QByteArray &after);
