#pragma once

#include <QByteArray>
#include <QString>

// A file name as the system has it, and as a QString.
// POSIX: file names are bytes; Qt's own conversion turns bytes that are not UTF-8 into U+FFFD, which no
// longer names the file. These carry each such byte through a QString as the lone surrogate
// U+DC80 + (byte - 0x80) and back, so any path round-trips exactly.
// Windows: file names are UTF-16, which a QString holds as it is. Their bytes are UTF-8, a lone surrogate
// as its own three-byte sequence (WTF-8), so any name round-trips exactly from QString to bytes and back;
// bytes that are no such sequence name no file and decode as U+FFFD.
QString decodePath(const QByteArray &bytes);
QByteArray encodePath(const QString &path);
