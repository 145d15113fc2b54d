#pragma once

#include "platform/core/fileapi.h"

#include <QByteArray>

// The undo journal of an in-place write, `zoppel.ini.journal` beside the file: the file's content before
// the write, whole, so that a write cut short by a kill, a crash or a lost server is rolled back by the
// next copy, and so that a reader meanwhile reads what the file was. Its name is in a folder that
// colleagues share, so nothing found there is followed, opened when it is not a plain file, or believed
// unless its owner may write the settings file itself.
class Journal {
public:
    enum class State {
        Absent,
        Whole,     // a journal to believe: before() holds the file's old content
        Partial,   // cut short while it was written, or emptied: the file was not yet touched
        Untrusted, // not a plain file, or made by someone who may not write the settings file
    };

    struct Found {
        State state = State::Absent;
        QByteArray before;
        FileApi::Info info; // what the name was, to see whether it changed
    };

    // `filePath` is the real settings file, every link followed.
    Journal(const QByteArray &filePath, const FileApi::Medium &medium);

    const QByteArray &path() const { return m_path; }

    // Only whether a name is there and which file it is: the cheap look before and after a read.
    FileApi::Info look() const;
    // What is there, read and judged against the settings file. An untrusted one is named on stderr.
    Found inspect(const FileApi::Handle &file, const FileApi::Info &fileInfo) const;

    // Keeps `before` beside the file, synced. Fails where none can be kept: then the write goes ahead without.
    FileApi::Status write(const QByteArray &before, const FileApi::Handle &file, const FileApi::Info &fileInfo) const;
    // Takes the journal away once the file holds what it must; where the folder won't let it go (another
    // user's journal in a sticky folder), it is emptied, which no reader believes.
    FileApi::Status clear() const;

private:
    FileApi::Status syncFolder() const;

    QByteArray m_path;
    QByteArray m_folder;
    FileApi::Medium m_medium;
};
