/*
 * Checks the rules of a draw one function at a time, mostly with tables of inputs and expected
 * results, and then runs the draw window itself many times to see whether its outcomes are even.
 * The random generator and the format settings are shared by the whole process. Each slot that
 * draws random numbers therefore sets its own seed first, so it does not depend on which slots ran
 * before it. The date and time formats are set once, before the first test.
 */
#include "draw/Unit3.h"
#include "draw/core/drawrules.h"
#include "main/core/drawgate.h"
#include "platform/core/datetime.h"
#include "platform/core/random.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <array>

using namespace DrawRules;

class TestDrawRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A reference, so these assignments change the settings that later slots see. The times
        // expected in coolDown_data, such as 00:14:59, are written in this hh:nn:ss form.
        FormatSettings &format = formatSettings();
        format.dateSeparator = QLatin1Char('-');
        format.shortDateFormat = QStringLiteral("dd-mm-yyyy");
        format.longTimeFormat = QStringLiteral("hh:nn:ss");
    }

    void advanceWrapsAround_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("next");
        QTest::newRow("one further") << 0 << 3 << 1;
        QTest::newRow("after the last") << 2 << 3 << 0;
        QTest::newRow("a single entry stays") << 0 << 1 << 0;
        // An index out of range restarts at 0. A plain (index + 1) % count would give 8 % 3 = 2
        // and fail here.
        QTest::newRow("beyond the list") << 7 << 3 << 0;
        QTest::newRow("past 16 bits") << 32767 << 40000 << 32768;
        QTest::newRow("after the last of 70,000") << 69999 << 70000 << 0;
    }
    void advanceWrapsAround()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(int, next);
        QCOMPARE(nextIndex(index, count), next);
    }

    // Lists longer than 16 bits can count draw over their whole length, evenly.
    void randomCoversTheWholeRange_data()
    {
        QTest::addColumn<quint32>("n");
        QTest::newRow("65,535") << 65535u;
        QTest::newRow("40,000") << 40000u;
        QTest::newRow("70,000") << 70000u;
        QTest::newRow("1,000,000") << 1000000u;
    }
    void randomCoversTheWholeRange()
    {
        QFETCH(quint32, n);
        setRandSeed(12345);
        constexpr int Draws = 40000;
        int quarters[4] = {};
        quint32 highest = 0;
        for (int i = 0; i < Draws; ++i) {
            const quint32 r = Random(n);
            QVERIFY(r < n);
            highest = std::max(highest, r);
            // Maps r to its quarter of the range: with n = 40000, r = 39999 gives 159996 / 40000 =
            // 3. The check that r < n comes first because it keeps this index below 4.
            ++quarters[quint64(r) * 4 / n];
        }
        // The highest draw must reach the top hundredth: for n = 70000 at least 69299, which a
        // result cut to 16 bits (at most 65535) cannot.
        QVERIFY2(highest >= n - 1 - n / 100, qPrintable(QString::number(highest)));
        // An even spread puts about 10000 draws in each quarter; more than 8000 and fewer than
        // 12000 are accepted.
        for (int count : quarters)
            QVERIFY2(count > Draws / 5 && count < Draws * 3 / 10, qPrintable(QString::number(count)));
    }

    // Many seeds through the real growth: every stepping starts at 1, ends at 150..167 and takes 9 ticks
    // or more, and the increments cover 0..18.
    void intervalSequenceStaysWithinBounds()
    {
        int shortest = INT_MAX;
        quint16 highestStop = 0;
        std::array<int, 19> increments{};
        for (quint32 seed = 0; seed < 20000; ++seed) {
            // The unsigned product wraps at 32 bits. The factor is odd, so different seeds stay
            // different.
            setRandSeed(seed * 2654435761u);
            quint16 interval = 1;
            int ticks = 0;
            for (;;) {
                const quint16 r = intervalIncrement();
                // Must come before the count below, since increments has places for 0 to 18 only.
                QVERIFY2(r <= 18, qPrintable(QString::number(r)));
                ++increments[r];
                const quint16 before = interval;
                interval = nextInterval(interval, r);
                QCOMPARE(interval, quint16(before + r));
                ++ticks;
                if (steppingStops(interval))
                    break;
                // Stepping goes on only below 150, so the last increment can end it at 149 + 18 =
                // 167 at most.
                QVERIFY(interval < 150);
            }
            QVERIFY(interval >= 150 && interval <= 167);
            shortest = qMin(shortest, ticks);
            highestStop = qMax(highestStop, interval);
        }
        // Eight of the largest increments reach only 1 + 8 * 18 = 145, so a ninth tick is needed.
        QVERIFY2(shortest >= 9, qPrintable(QString::number(shortest)));
        for (int r = 0; r < 18; ++r)
            QVERIFY2(increments[r] > increments[r + 1],
                     qPrintable(QString::number(r))); // smaller is likelier
        // Some steppings must end past 150, which shows that the interval is not cut back to the
        // limit.
        QVERIFY(highestStop > 150);
    }

    void stopsAtExactly150()
    {
        QVERIFY(!steppingStops(149));
        QVERIFY(steppingStops(150));
        QVERIFY(steppingStops(167));
    }

    void skipRefusal_data()
    {
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        QTest::newRow("below the count") << 1 << 2 << false;
        QTest::newRow("equal to the count") << 2 << 2 << true;
        QTest::newRow("above the count") << 3 << 2 << true;
        QTest::newRow("one entry, skip 1") << 1 << 1 << true;
        // The refusal depends on the count alone: skipping 5 of 6 still leaves one entry to
        // choose.
        QTest::newRow("above 3, below the count") << 5 << 6 << false;
    }
    void skipRefusal()
    {
        QFETCH(int, skip);
        QFETCH(int, count);
        QFETCH(bool, refused);
        QCOMPARE(skipRefused(skip, count), refused);
    }

    void recentNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<bool>("passedOver");
        QTest::newRow("exact match") << "Jan" << QStringList{"Piet", "Jan"} << true;
        QTest::newRow("letter case differs") << "jan" << QStringList{"Jan"} << false;
        QTest::newRow("longer name") << "Jan " << QStringList{"Jan"} << false;
        QTest::newRow("empty entry, missing key") << "" << QStringList{""} << true;
        QTest::newRow("empty entry, filled history") << "" << QStringList{"Jan", "Piet"} << false;
        QTest::newRow("key 4 is compared too") << "Kees" << QStringList{"A", "B", "C", "Kees"} << true;
        QTest::newRow("rule off reads nothing") << "Jan" << QStringList{} << false;
    }
    void recentNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, recent);
        QFETCH(bool, passedOver);
        QCOMPARE(isRecent(name, recent), passedOver);
    }

    // The end of a skip rule that cannot choose: only once every entry has been passed over.
    void noAcceptableEntry()
    {
        // Only different entries within 0..2 count. The four calls before the second check add
        // just entry 1, where a plain tally of calls would already have passed 3.
        PassedOver passed(3);
        QVERIFY(!passed.everyEntry());
        passed.add(1);
        passed.add(1);  // the user picked the same entry again
        passed.add(-1); // nothing selected
        passed.add(7);
        QVERIFY(!passed.everyEntry());
        passed.add(2);
        QVERIFY(!passed.everyEntry());
        passed.add(0);
        QVERIFY(passed.everyEntry());
    }

    void coolDown_data()
    {
        QTest::addColumn<double>("now");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("shown");
        // Times are in days, so 1.0 / 1440 is a minute and 1.0 / 86400 a second.
        const double last = EncodeDateTime(1998, 10, 25, 14, 0, 0);
        // Ten milliseconds short of the wait still refuses, and the text drops the fraction
        // instead of rounding up to 00:15:00.
        QTest::newRow("14:14:59.99") << EncodeDateTime(1998, 10, 25, 14, 14, 59, 990) << 15 << true << "00:14:59";
        QTest::newRow("14:15:00.01") << EncodeDateTime(1998, 10, 25, 14, 15, 0, 10) << 15 << false << "00:15:00";
        // A day and 30 minutes is 1470 minutes, below 1500, so the refusal counts the day that the
        // text omits.
        QTest::newRow("whole days are not shown") << last + 1.0 + 30.0 / 1440 << 1500 << true << "00:30:00";
        QTest::newRow("waiting 0") << last + 1.0 / 86400 << 0 << false << "00:00:01";
        QTest::newRow("waiting below 0") << last << -5 << false << "00:00:00";
        // An elapsed time of -60 minutes is below even a wait of 0, so it refuses.
        QTest::newRow("stamp in the future, waiting 0") << last - 1.0 / 24 << 0 << true << "-01:00:00";
    }
    void coolDown()
    {
        QFETCH(double, now);
        QFETCH(int, waiting);
        QFETCH(bool, refused);
        QFETCH(QString, shown);
        // The same moment as last in the data function; change both together.
        const double elapsed = now - EncodeDateTime(1998, 10, 25, 14, 0, 0);
        QCOMPARE(coolingDown(elapsed, waiting), refused);
        QCOMPARE(coolDownMessage(waiting, elapsed),
                 QStringLiteral("U moet minimaal %1 minuten wachten voordat u weer kunt zoppeldrinken.\r\n"
                                "Het is pas %2 geleden dat iemand is aangewezen om zoppel te halen")
                     .arg(waiting)
                     .arg(shown));
    }

    // With the skip rule off the chosen entry is uniform. The draws go through the draw window's own start
    // and stepping, with a fixed seed, so the outcome is the same at every run.
    void choiceIsUniform()
    {
        constexpr int entries = 7;
        constexpr int draws = 7000;
        TForm3 form;
        for (int i = 0; i < entries; ++i)
            form.ListBox1->addItem(QString::number(i));
        // Seeded once, ahead of the loop: seeding per draw would start each one from the same
        // numbers.
        setRandSeed(20261222);
        std::array<int, entries> chosen{};
        for (int draw = 0; draw < draws; ++draw) {
            form.FormShow();
            // With the timer stopped, the loop below does the stepping without waiting out the
            // intervals.
            form.Timer1->stop();
            while (!form.Step()) {
            }
            QCOMPARE(form.ListBox1->currentRow(), int(Ongelukkige));
            ++chosen[Ongelukkige];
        }
        // 1000 per entry. One entry at 1110 and another at 890 add 12.1 each, and that 24.2 alone
        // would fail the limit below.
        const double expected = double(draws) / entries;
        double chiSquare = 0;
        for (int count : chosen)
            chiSquare += (count - expected) * (count - expected) / expected;
        // 6 degrees of freedom: 22.46 is exceeded by chance once in a thousand.
        QVERIFY2(chiSquare < 22.46, qPrintable(QString::number(chiSquare)));
    }
};

// TForm3 holds widgets, which need the QApplication this macro creates.
QTEST_MAIN(TestDrawRules)
#include "tst_drawrules.moc"
