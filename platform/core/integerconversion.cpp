/*
 * Reads a number in one pass from left to right and gives up at the first character or size that
 * does not fit.
 */
#include "platform/core/integerconversion.h"

namespace {

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<qint32> convertInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i >= text.size())
        return std::nullopt;

    quint32 magnitude = 0;
    if (text[i] == u'$') {
        if (++i >= text.size())
            return std::nullopt;
        for (; i < text.size(); ++i) {
            const int digit = hexDigit(text[i].unicode());
            // Tested before the shift, which would push out the top four bits. "$FFFFFFFF" still
            // passes and becomes -1.
            if (digit < 0 || magnitude > 0x0FFFFFFFu)
                return std::nullopt;
            magnitude = magnitude << 4 | quint32(digit);
        }
    } else {
        quint64 value = 0;
        for (; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
            // Stopping here keeps the 64-bit value from overflowing, however many digits follow.
            if (value > 2147483648ull)
                return std::nullopt;
        }
        // This magnitude exists only below zero: "-2147483648" is accepted, the same digits
        // without the sign are not.
        if (value == 2147483648ull && !negative)
            return std::nullopt;
        magnitude = quint32(value);
    }
    // Two's complement: negating the bit pattern of a hexadecimal number is well defined in unsigned.
    return qint32(negative ? 0u - magnitude : magnitude);
}
