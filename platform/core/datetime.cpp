#include "platform/core/datetime.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr qint64 MsecsPerDay = 86400000;
// 30-12-1899, as a constant: a date computed at start-up could be read before it exists by another
// file-scope initialiser (static initialisation order).
constexpr QDate Epoch = QDate::fromJulianDay(2415019);

// The separator is always a colon: the stamp "01-01-1980 00:00:00" that the main window writes must read
// back on every system, whatever its regional setting.
constexpr QChar TimeSeparator = u':';

struct Parts {
    QDate date;
    int msecOfDay = 0;
};

// Rounds to the millisecond; a negative value has its date towards zero and the time of day of its
// fraction's magnitude.
Parts decode(TDateTime value)
{
    double total = std::round(value * double(MsecsPerDay));
    if (!std::isfinite(total))
        total = 0;
    // Beyond the calendar's range there is no date to write; clamp instead of overflowing.
    const double limit = 3.0e6 * double(MsecsPerDay);
    const qint64 msecs = qint64(std::clamp(total, -limit, limit));
    const qint64 magnitude = msecs < 0 ? -msecs : msecs;
    const qint64 days = magnitude / MsecsPerDay;
    return {Epoch.addDays(msecs < 0 ? -days : days), int(magnitude % MsecsPerDay)};
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// Writes a format of the fields d, m, yy, h, n and s (one letter: no leading zero; doubled: two digits;
// yyyy: four), "/" as the date separator, ":" as the time separator and every other character as it is.
QString formatDateTime(const QString &format, const Parts &parts)
{
    const QDate date = parts.date;
    const int secs = parts.msecOfDay / 1000;
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i).toLower();
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == c)
            ++run;
        auto field = [&](int value) { out += run >= 2 ? twoDigits(value) : QString::number(value); };
        switch (c.unicode()) {
        case u'd':
            field(date.day());
            break;
        case u'm':
            field(date.month());
            break;
        case u'y':
            out += run >= 3 ? QString::number(date.year()).rightJustified(4, QLatin1Char('0'))
                            : twoDigits(date.year() % 100);
            break;
        case u'h':
            field(secs / 3600);
            break;
        case u'n':
            field(secs / 60 % 60);
            break;
        case u's':
            field(secs % 60);
            break;
        case u'/':
            out += QString(run, formatSettings().dateSeparator);
            break;
        case u':':
            out += QString(run, TimeSeparator);
            break;
        default:
            out += format.mid(i, run);
            break;
        }
        i += run;
    }
    return out;
}

// A reader over the text: numbers, separators and blanks, as the conversion expects them.
class Scanner {
public:
    explicit Scanner(const QString &text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos) == u' ')
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }

    // A run of digits, stopping after the digit that brings it to 1000 or more.
    std::optional<int> number()
    {
        skipBlanks();
        int value = 0;
        qsizetype start = m_pos;
        while (m_pos < m_text.size() && value < 1000 && m_text.at(m_pos) >= u'0' && m_text.at(m_pos) <= u'9')
            value = value * 10 + (m_text.at(m_pos++).unicode() - u'0');
        if (m_pos == start)
            return std::nullopt;
        return value;
    }

    bool separator(QChar sep)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text.at(m_pos) == sep) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool marker(QLatin1String word)
    {
        skipBlanks();
        if (m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) == 0) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
};

enum class DateOrder { DMY, MDY, YMD };

DateOrder dateOrder()
{
    for (QChar c : formatSettings().shortDateFormat) {
        switch (c.toLower().unicode()) {
        case u'd':
            return DateOrder::DMY;
        case u'm':
            return DateOrder::MDY;
        case u'y':
            return DateOrder::YMD;
        default:
            break;
        }
    }
    return DateOrder::DMY;
}

std::optional<QDate> scanDate(Scanner &in)
{
    const QChar sep = formatSettings().dateSeparator;
    const auto first = in.number();
    if (!first || !in.separator(sep))
        return std::nullopt;
    const auto second = in.number();
    if (!second)
        return std::nullopt;
    std::optional<int> third;
    if (in.separator(sep)) {
        third = in.number();
        if (!third)
            return std::nullopt;
    }

    int day = 0, month = 0, year = 0;
    if (!third) {
        year = Epoch.addDays(qint64(std::floor(Now()))).year();
        if (dateOrder() == DateOrder::MDY) {
            month = *first;
            day = *second;
        } else {
            day = *first;
            month = *second;
        }
    } else {
        switch (dateOrder()) {
        case DateOrder::DMY:
            day = *first, month = *second, year = *third;
            break;
        case DateOrder::MDY:
            month = *first, day = *second, year = *third;
            break;
        case DateOrder::YMD:
            year = *first, month = *second, day = *third;
            break;
        }
        if (year < 100)
            year += 1900;
    }
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

std::optional<int> scanTime(Scanner &in)
{
    auto hour = in.number();
    if (!hour || !in.separator(TimeSeparator))
        return std::nullopt;
    const auto minute = in.number();
    if (!minute)
        return std::nullopt;
    int second = 0;
    if (in.separator(TimeSeparator)) {
        const auto s = in.number();
        if (!s)
            return std::nullopt;
        second = *s;
    }
    const bool am = in.marker(QLatin1String("AM"));
    const bool pm = !am && in.marker(QLatin1String("PM"));
    if (am || pm) {
        if (*hour < 1 || *hour > 12)
            return std::nullopt;
        *hour = *hour % 12 + (pm ? 12 : 0);
    }
    if (*hour > 23 || *minute > 59 || second > 59)
        return std::nullopt;
    return (*hour * 3600 + *minute * 60 + second) * 1000;
}

TDateTime compose(const QDate &date, int msecOfDay)
{
    const double days = double(Epoch.daysTo(date));
    const double time = msecOfDay / double(MsecsPerDay);
    // Before the epoch the time of day counts away from zero, as decode() reads it.
    return days < 0 ? days - time : days + time;
}

} // namespace

FormatSettings &formatSettings()
{
    static FormatSettings settings;
    return settings;
}

QString DateTimeToStr(TDateTime value)
{
    const Parts parts = decode(value);
    QString text = formatDateTime(formatSettings().shortDateFormat, parts);
    if (parts.msecOfDay / 1000 != 0)
        text += QLatin1Char(' ') + formatDateTime(formatSettings().longTimeFormat, parts);
    return text;
}

QString TimeToStr(TDateTime value)
{
    if (value < 0)
        return QLatin1Char('-') + TimeToStr(-value);
    return formatDateTime(formatSettings().longTimeFormat, decode(value));
}

TDateTime StrToDateTime(const QString &text)
{
    Scanner in(text);
    const auto date = scanDate(in);
    if (date) {
        in.skipBlanks();
        if (in.atEnd())
            return compose(*date, 0);
        if (const auto time = scanTime(in))
            return compose(*date, *time);
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return compose(QDate(year, month, day), ((hour * 60 + minute) * 60 + second) * 1000 + msec);
}
