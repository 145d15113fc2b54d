// The integer conversion of ReadInteger, against a plain reference written from the rules: blanks, an
// optional sign, then "$" and hexadecimal digits or decimal digits, nothing after.
#include "fuzz/fuzzcheck.h"
#include "platform/core/integerconversion.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

std::optional<qint32> reference(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    int sign = 1;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        sign = text[i] == u'-' ? -1 : 1;
        ++i;
    }
    const bool hex = i < text.size() && text[i] == u'$';
    const QString digits = text.mid(hex ? i + 1 : i);
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        const bool ok = hex ? QStringLiteral("0123456789abcdefABCDEF").contains(c) : (c >= u'0' && c <= u'9');
        if (!ok)
            return std::nullopt;
    }
    // Leading zeros carry no bits; after them at most 8 hexadecimal or 10 decimal digits can fit.
    QString significant = digits;
    while (significant.size() > 1 && significant.front() == u'0')
        significant.remove(0, 1);
    if (significant.size() > (hex ? 8 : 10))
        return std::nullopt;
    bool ok = false;
    const qint64 magnitude = significant.toLongLong(&ok, hex ? 16 : 10);
    FUZZ_CHECK(ok);
    if (hex) {
        // The bit pattern of a signed 32-bit integer; a minus negates it, wrapping as 32 bits do.
        const qint64 pattern = magnitude >= 0x80000000LL ? magnitude - 0x100000000LL : magnitude;
        qint64 result = sign * pattern;
        if (result > 0x7FFFFFFFLL)
            result -= 0x100000000LL;
        return qint32(result);
    }
    const qint64 result = sign * magnitude;
    if (result < -0x80000000LL || result > 0x7FFFFFFFLL)
        return std::nullopt;
    return qint32(result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<qint32> got = convertInteger(text);
    const std::optional<qint32> expected = reference(text);
    if (got != expected) {
        std::fprintf(stderr, "convertInteger(\"%s\") = %s, expected %s\n", qUtf8Printable(text),
                     got ? qUtf8Printable(QString::number(*got)) : "none",
                     expected ? qUtf8Printable(QString::number(*expected)) : "none");
        std::abort();
    }
    // What WriteInteger writes reads back as the same number.
    if (got)
        FUZZ_CHECK(convertInteger(QString::number(*got)) == got);
    return 0;
}
