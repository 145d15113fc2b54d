#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes; Qt's own conversion turns bytes that are not UTF-8 into U+FFFD, which no longer
// names the file. These carry each such byte through a QString as the lone surrogate U+DC80 + (byte - 0x80)
// and back, so any path round-trips exactly.
QString decodePath(const QByteArray &bytes);
QByteArray encodePath(const QString &path);
