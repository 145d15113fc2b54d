/*
 * Gives the local time as a day count, from a replacement clock when one is set.
 */
#include "platform/core/clock.h"

#include <QDateTime>

namespace {

std::function<TDateTime()> &clockOverride()
{
    static std::function<TDateTime()> clock;
    return clock;
}

TDateTime systemNow()
{
    static const QDate epoch(1899, 12, 30);
    const QDateTime now = QDateTime::currentDateTime();
    // 31-12-1899 at 06:00 gives 1 + 21600000 / 86400000 = 1.25.
    return double(epoch.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

TDateTime Now()
{
    const auto &clock = clockOverride();
    return clock ? clock() : systemNow();
}

void setClockForTesting(std::function<TDateTime()> clock)
{
    clockOverride() = std::move(clock);
}
