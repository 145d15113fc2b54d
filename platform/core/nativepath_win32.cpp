/*
 * Converts between UTF-16 names and bytes by hand, since a lone surrogate has to survive as three
 * bytes. decodePath takes code points from sequenceAt and splits those above U+FFFF into pairs;
 * encodePath joins pairs again and has appendUtf8 write each code point.
 */
#include "platform/core/nativepath.h"

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The code point of the UTF-8 sequence at `i`, surrogates allowed as three-byte sequences, and its length;
// length 0 where the bytes are no such sequence.
std::pair<char32_t, qsizetype> sequenceAt(const QByteArray &bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0; };
    const unsigned char c = at(i);
    if (c < 0x80)
        return {c, 1};
    qsizetype length = 0;
    char32_t code = 0;
    // The narrowed ranges rule out overlong forms and code points beyond U+10FFFF. ED keeps the
    // full range, which is what lets D800 to DFFF through.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
        if (c == 0xE0)
            low = 0xA0;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else
        return {0, 0};
    const unsigned char second = at(i + 1);
    if (second < low || second > high)
        return {0, 0};
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, grows to 0x82 and ends as
    // 0x20AC.
    code = (code << 6) | (second & 0x3F);
    for (qsizetype k = 2; k < length; ++k) {
        if (!isContinuation(at(i + k)))
            return {0, 0};
        code = (code << 6) | (at(i + k) & 0x3F);
    }
    return {code, length};
}

// Expects a code point of at most U+10FFFF. Surrogates get no special case: U+D800 takes the
// three-byte branch and comes out as ED A0 80.
void appendUtf8(QByteArray &bytes, char32_t code)
{
    if (code < 0x80) {
        bytes += char(code);
    } else if (code < 0x800) {
        bytes += char(0xC0 | (code >> 6));
        bytes += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += char(0xE0 | (code >> 12));
        bytes += char(0x80 | ((code >> 6) & 0x3F));
        bytes += char(0x80 | (code & 0x3F));
    } else {
        bytes += char(0xF0 | (code >> 18));
        bytes += char(0x80 | ((code >> 12) & 0x3F));
        bytes += char(0x80 | ((code >> 6) & 0x3F));
        bytes += char(0x80 | (code & 0x3F));
    }
}

} // namespace

QString decodePath(const QByteArray &bytes)
{
    QString path;
    path.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto [code, length] = sequenceAt(bytes, i);
        if (length == 0) {
            path.append(QChar(Replacement));
            // Skips a single byte, so a valid sequence right after a bad byte is still found; each
            // bad byte yields its own U+FFFD.
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            path.append(QChar(QChar::highSurrogate(code)));
            path.append(QChar(QChar::lowSurrogate(code)));
        } else {
            path.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return path;
}

QByteArray encodePath(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        // A pair must become one four-byte sequence; written separately, its halves would give six
        // bytes.
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else {
            // Reached by a lone surrogate too, which is written as it stands.
            appendUtf8(bytes, c);
        }
    }
    return bytes;
}
