#pragma once

#include "platform/core/clock.h"
#include "platform/core/exception.h"

#include <QString>

// The process-wide text form of dates and times. The main window fixes it at creation.
struct FormatSettings {
    QChar dateSeparator = QLatin1Char('/');
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
};

FormatSettings &formatSettings();

// "'%s' is not a valid date and time"
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The date by the date format and, when the time of day has whole seconds, a blank and the time.
QString DateTimeToStr(TDateTime value);

// The time of day by the time format; a value below zero gets a minus sign before its magnitude.
QString TimeToStr(TDateTime value);

// Reads "day-month[-year] [hours:minutes[:seconds] [AM|PM]]" in the order the date format gives.
TDateTime StrToDateTime(const QString &text);

// A date and time of day as a date-time value; the date must be valid.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
