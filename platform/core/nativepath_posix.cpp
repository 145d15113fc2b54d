/*
 * Walks a name's bytes one UTF-8 sequence at a time on the way in, and the QString's units on the
 * way out. Bytes that belong to no well-formed sequence travel singly as low surrogates;
 * encodePath turns those back and converts the text between them in runs.
 */
#include "platform/core/nativepath.h"

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `i`, or 0. Surrogates are not well formed, so an escaped
// byte can never be mistaken for text.
qsizetype sequenceLength(const QByteArray &bytes, qsizetype i)
{
    // Past the end this reads as 0, which is no continuation byte, so a sequence cut short fails
    // the checks below.
    const auto at = [&](qsizetype k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0; };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    unsigned char low = 0x80, high = 0xBF;
    qsizetype length = 0;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // The second byte's range excludes overlong forms after E0 and F0, surrogates after ED and
        // code points beyond U+10FFFF after F4.
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else
        return 0;
    const unsigned char second = at(i + 1);
    if (second < low || second > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k)
        if (!isContinuation(at(i + k)))
            return 0;
    return length;
}

} // namespace

QString decodePath(const QByteArray &bytes)
{
    QString path;
    path.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = sequenceLength(bytes, i);
        if (length == 0) {
            // One byte only: 0xE9 becomes U+DCE9, and the next byte is judged afresh.
            path.append(QChar(char16_t(EscapeBase + static_cast<unsigned char>(bytes[i]))));
            ++i;
        } else {
            path.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        }
    }
    return path;
}

QByteArray encodePath(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) { bytes += QStringView(path).mid(runStart, end - runStart).toUtf8(); };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        // A real pair is stepped over whole: in U+1F4A9 (D83D DCA9) the low half would otherwise
        // pass for the escaped byte 0xA9.
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
            flush(i);
            bytes += char(c - EscapeBase);
            runStart = i + 1;
        }
    }
    flush(path.size());
    return bytes;
}
