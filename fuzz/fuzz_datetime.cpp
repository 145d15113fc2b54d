// Text to date-time with the text form the main window sets: any text gives a value or the conversion
// error, and a value read back from its own text is the same value.
#include "fuzz/fuzzcheck.h"
#include "platform/core/datetime.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void useProgramFormat()
{
    FormatSettings &format = formatSettings();
    format.dateSeparator = QLatin1Char('-');
    format.shortDateFormat = QStringLiteral("dd-mm-yyyy");
    format.longTimeFormat = QStringLiteral("hh:nn:ss");
    // A fixed "now" for texts without a year, so that every run reads alike.
    setClockForTesting([] { return EncodeDateTime(2026, 12, 22, 9, 0, 0); });
}

// The calendar's range, 1-1-0001 (whose time of day counts away from zero) to 31-12-9999 23:59:59.
constexpr double Earliest = -693594.0;
constexpr double Latest = 2958465.0 + 86399.0 / 86400.0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool ready = (useProgramFormat(), true);
    Q_UNUSED(ready);

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TDateTime value = 0;
    try {
        value = StrToDateTime(text);
    } catch (const EConvertError &error) {
        FUZZ_CHECK(error.message() == QLatin1Char('\'') + text + QLatin1String("' is not a valid date and time"));
        return 0;
    }
    FUZZ_CHECK(std::isfinite(value));
    FUZZ_CHECK(value >= Earliest && value <= Latest);

    // Whole seconds only, so the text form holds the whole value.
    const QString written = DateTimeToStr(value);
    FUZZ_CHECK(StrToDateTime(written) == value);
    FUZZ_CHECK(DateTimeToStr(StrToDateTime(written)) == written);
    return 0;
}
