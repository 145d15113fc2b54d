/*
 * Checks the conversions between day-count values and text in both directions, under one known
 * format and one fixed clock. Both are shared state that initTestCase() sets before the other
 * tests run, and the conversions read them. The tests are tables of rows: each _data() function
 * lists inputs with the expected result, and the function of the same name runs once per row.
 * mainWindowSetsTheFormat() is the exception: it throws the shared format away and counts on
 * building the main window to bring it back for the tests after it.
 */
#include "main/Unit1.h"
#include "platform/core/datetime.h"

#include <QTest>

// The text form the main window fixes at creation, without building the window.
static void useProgramFormat()
{
    // A reference to the settings the whole process shares, so these values hold for every later
    // conversion until something assigns them again.
    FormatSettings &format = formatSettings();
    format.dateSeparator = QLatin1Char('-');
    format.shortDateFormat = QStringLiteral("dd-mm-yyyy");
    format.longTimeFormat = QStringLiteral("hh:nn:ss");
}

// Computed before main(), in whatever order the initialisers of the files run: the epoch must already be
// there.
static const TDateTime BeforeMain = EncodeDateTime(2026, 12, 22, 10, 30, 0);

class TestDateTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useProgramFormat();
        // A fixed "now" for texts without a year.
        setClockForTesting([] { return EncodeDateTime(2026, 12, 22, 9, 0, 0); });
    }

    // Only the value is made before main(). The text is made here, after initTestCase() has set
    // the dashes.
    void dateComputedBeforeMainIsRight() { QCOMPARE(DateTimeToStr(BeforeMain), QStringLiteral("22-12-2026 10:30:00")); }

    void mainWindowSetsTheFormat()
    {
        // Back to the defaults first, else the values from useProgramFormat() would pass the
        // checks below even if the window set nothing. The slashes in the next line prove that the
        // reset worked.
        formatSettings() = FormatSettings();
        QCOMPARE(DateTimeToStr(EncodeDateTime(1998, 10, 25, 14, 3, 7)), QStringLiteral("25/10/1998 14:03:07"));
        TForm1 form;
        QCOMPARE(formatSettings().dateSeparator, QLatin1Char('-'));
        QCOMPARE(formatSettings().shortDateFormat, QStringLiteral("dd-mm-yyyy"));
        QCOMPARE(formatSettings().longTimeFormat, QStringLiteral("hh:nn:ss"));
        QCOMPARE(DateTimeToStr(EncodeDateTime(1998, 10, 25, 14, 3, 7)), QStringLiteral("25-10-1998 14:03:07"));
    }

    void dateTimeToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        const double stamp = EncodeDateTime(1998, 10, 25, 14, 3, 7);
        QTest::newRow("date and time") << stamp << "25-10-1998 14:03:07";
        // A second is 1/86400 of a day. The value is rounded to milliseconds first and then cut to
        // seconds: 0.9 s stays 900 ms and the text keeps :07, while 0.9996 s becomes 1000 ms and
        // carries to :08.
        QTest::newRow("below a second is dropped") << stamp + 0.9 / 86400 << "25-10-1998 14:03:07";
        QTest::newRow("rounds to the millisecond") << stamp + 0.9996 / 86400 << "25-10-1998 14:03:08";
        QTest::newRow("midnight writes the date alone") << EncodeDateTime(1998, 10, 25, 0, 0, 0) << "25-10-1998";
        // The time is left out when hours, minutes and seconds are all zero, so 999 ms past
        // midnight still counts as midnight.
        QTest::newRow("under a second after midnight") << EncodeDateTime(1998, 10, 25, 0, 0, 0, 999) << "25-10-1998";
        QTest::newRow("epoch") << 0.0 << "30-12-1899";
        QTest::newRow("leading zeros") << EncodeDateTime(2001, 2, 3, 4, 5, 6) << "03-02-2001 04:05:06";
        // Values before day 0 still show a time that counts forward from midnight: 06:00, not
        // 18:00.
        QTest::newRow("before the epoch") << EncodeDateTime(1899, 12, 29, 6, 0, 0) << "29-12-1899 06:00:00";
    }
    void dateTimeToText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(DateTimeToStr(value), text);
    }

    void timeToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The value is a length in days: 0.01 day is 864 s, which is 14 min 24 s. Parts of a
        // second are cut, not rounded, so 30.7 s gives 30 and 59.99 s gives 59.
        QTest::newRow("0.01 day") << 0.01 << "00:14:24";
        QTest::newRow("5 min 30.7 s") << (5 * 60 + 30.7) / 86400 << "00:05:30";
        QTest::newRow("1 day 2 hours: whole days not shown") << 1 + 2 / 24.0 << "02:00:00";
        QTest::newRow("24 h 30 min") << 1 + 30 / 1440.0 << "00:30:00";
        QTest::newRow("14:59.99") << (14 * 60 + 59.99) / 86400 << "00:14:59";
        QTest::newRow("zero") << 0.0 << "00:00:00";
        QTest::newRow("negative: a stamp in the future") << -(2 * 60 + 5) / 86400.0 << "-00:02:05";
        // The whole day is dropped but the sign stays: -1.125 days leaves 0.125 day, or 3 hours,
        // behind a minus.
        QTest::newRow("negative, more than a day") << -(1 + 3 / 24.0) << "-03:00:00";
        QTest::newRow("not a number") << std::nan("") << "00:00:00";
    }
    void timeToText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TimeToStr(value), text);
    }

    void textToDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("reset stamp") << "01-01-1980 00:00:00" << EncodeDateTime(1980, 1, 1, 0, 0, 0);
        // A year below 100 lands in the 1900s even though the clock stands in 2026: 80 is read as
        // 1980. The value counts and not the number of digits, so 0001 further down gives 1901.
        QTest::newRow("short forms") << "1-1-80 0:0" << EncodeDateTime(1980, 1, 1, 0, 0, 0);
        QTest::newRow("date alone is midnight") << "25-10-1998" << EncodeDateTime(1998, 10, 25, 0, 0, 0);
        QTest::newRow("stamp") << "25-10-1998 14:03:07" << EncodeDateTime(1998, 10, 25, 14, 3, 7);
        QTest::newRow("blanks before parts")
            << " 25 - 10 - 1998  14 : 03 : 07" << EncodeDateTime(1998, 10, 25, 14, 3, 7);
        QTest::newRow("no seconds") << "25-10-1998 14:03" << EncodeDateTime(1998, 10, 25, 14, 3, 0);
        // Day and month alone take their year from the clock that initTestCase() fixed, so the
        // expected value does not change with the real date.
        QTest::newRow("two numbers take this year") << "25-10" << EncodeDateTime(2026, 10, 25, 0, 0, 0);
        QTest::newRow("PM") << "25-10-1998 2:03 pm" << EncodeDateTime(1998, 10, 25, 14, 3, 0);
        QTest::newRow("12 AM is midnight") << "25-10-1998 12:00:00 AM" << EncodeDateTime(1998, 10, 25, 0, 0, 0);
        QTest::newRow("12 PM is noon") << "25-10-1998 12:00 PM" << EncodeDateTime(1998, 10, 25, 12, 0, 0);
        // Whatever follows the seconds is dropped, the milliseconds included. Text stuck to the
        // date itself is an error, as a row of unreadableText_data() shows.
        QTest::newRow("trailing text ignored") << "25-10-1998 14:03:07.123 x" << EncodeDateTime(1998, 10, 25, 14, 3, 7);
        QTest::newRow("leap day") << "29-02-2000" << EncodeDateTime(2000, 2, 29, 0, 0, 0);
        QTest::newRow("year 1") << "01-01-0001" << EncodeDateTime(1901, 1, 1, 0, 0, 0);
        QTest::newRow("year 9999") << "31-12-9999 23:59:59" << EncodeDateTime(9999, 12, 31, 23, 59, 59);
        QTest::newRow("before the epoch") << "29-12-1899 06:00:00" << EncodeDateTime(1899, 12, 29, 6, 0, 0);
    }
    void textToDateTime()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE on doubles allows a relative difference of about one in 10^12. For a 1998 date,
        // some 36000 days, that is a few milliseconds, so a part read wrong by one second still
        // fails.
        QCOMPARE(StrToDateTime(text), value);
    }

    void unreadableText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no such day") << "31-02-1999 10:00:00";
        QTest::newRow("no such hour") << "25-10-1998 24:00:00";
        QTest::newRow("minute 60") << "25-10-1998 10:60";
        // The slash is the separator of the default settings, but the format in force has a dash,
        // and no other one is accepted.
        QTest::newRow("wrong separator") << "25/10/1998";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("one number") << "25";
        // A separator promises another number: "25-10" is readable, "25-10-" is not. The same goes
        // for "14:03" and "14:03:".
        QTest::newRow("separator without year") << "25-10-";
        QTest::newRow("hours without minutes") << "25-10-1998 14";
        QTest::newRow("separator without seconds") << "25-10-1998 14:03:";
        QTest::newRow("junk after date") << "25-10-1998x";
        // With AM or PM the hour must lie between 1 and 12. Without them 0 is a valid hour, as
        // "1-1-80 0:0" shows.
        QTest::newRow("13 PM") << "25-10-1998 13:00 PM";
        QTest::newRow("0 AM") << "25-10-1998 0:00 AM";
        QTest::newRow("five-digit year stops at 1000") << "25-10-19980";
        QTest::newRow("year 10000 is out of range") << "01-01-10000";
        QTest::newRow("month 13") << "01-13-1998";
        QTest::newRow("day 0") << "00-10-1998";
    }
    void unreadableText()
    {
        QFETCH(QString, text);
        try {
            StrToDateTime(text);
            QFAIL("no conversion error");
        } catch (const EConvertError &e) {
            // The message quotes the input as it was given, blanks included, so the row of three
            // blanks expects them between the quotes.
            QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid date and time").arg(text));
        }
    }

    void roundTrip()
    {
        // Whole seconds only, since the text keeps nothing smaller. The 1980 value goes through
        // the form without a time, and the 1850 one is negative.
        for (double v : {EncodeDateTime(1998, 10, 25, 14, 3, 7), EncodeDateTime(2026, 1, 1, 0, 0, 1),
                         EncodeDateTime(1980, 1, 1, 0, 0, 0), EncodeDateTime(1850, 6, 1, 12, 0, 0)})
            QCOMPARE(StrToDateTime(DateTimeToStr(v)), v);
    }
};

QTEST_MAIN(TestDateTime)
#include "tst_datetime.moc"
