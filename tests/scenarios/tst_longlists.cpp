// Lists longer than a 16-bit counter holds, drawn through the real windows: the outcome is spread over the
// whole list, every outcome is one of the names, and the skip rule's search ends.
#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "main/Unit1.h"
#include "platform/core/datetime.h"
#include "platform/core/random.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <random>

namespace {

const TDateTime firstDrawMoment = EncodeDateTime(2026, 12, 22, 10, 30, 0);

// A draw that has not ended after this long is stuck; the search of the skip rule is then let go by
// turning the rule off in the file, so that the test fails instead of hanging.
constexpr qint64 StuckAfterMsecs = 30000;

QStringList makeNames(int count)
{
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("Naam %1").arg(i, 5, 10, QLatin1Char('0')));
    return names;
}

// Plays the user during the draws: dismisses the result window after its ten blinks, noting the name it
// announced.
class DrawDriver : public QObject {
public:
    explicit DrawDriver(QString settingsPath) : m_settingsPath(std::move(settingsPath))
    {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &DrawDriver::look);
        m_poll.start();
    }

    // One draw from the gate to the main window; the name announced, or a null string when there was none.
    QString draw()
    {
        m_announced = QString();
        m_started.start();
        Form1->Button1->click();
        return m_announced;
    }

    bool stuck = false;

private:
    void look()
    {
        if (!m_dismissing && Form5->isInModalShow() && Form5->isVisible()) {
            m_dismissing = true;
            m_announced = Form5->Label1->caption();
            for (int tick = 0; tick < 10; ++tick)
                Form5->Timer1Timer();
            Form5->Button1->click();
            m_dismissing = false;
        }
        if (!stuck && m_started.isValid() && m_started.hasExpired(StuckAfterMsecs) && Form3->isVisible()) {
            stuck = true;
            TIniFile(m_settingsPath).WriteInteger(Settings::Instellingen, Settings::BeurtenOverslaan, 0);
        }
    }

    QString m_settingsPath;
    QTimer m_poll;
    QElapsedTimer m_started;
    QString m_announced;
    bool m_dismissing = false;
};

} // namespace

class TestLongLists : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> program;
    FastDraw fast;
    std::unique_ptr<DrawDriver> driver;
    QStringList names;
    int moment = 0;

    void startWith(int count)
    {
        program->settings.write("[Info]\r\nHelp=0\r\n");
        program->start();
        names = makeNames(count);
        Form1->Memo1->setPlainText(names.join(QLatin1Char('\n')));
    }

    // A day further for every draw, so that the cool-down never refuses one.
    QString drawWithSeed(quint32 seed)
    {
        program->settings.setNow(firstDrawMoment + moment++);
        setRandSeed(seed);
        return driver->draw();
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->create();
        driver = std::make_unique<DrawDriver>(program->settings.path());
    }

    void cleanup()
    {
        driver.reset();
        program.reset();
    }

    void outcomeSpreadsOverTheWholeList_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("draws");
        // Enough draws that a fair draw reaches beyond entry 32,767 with near certainty: 18 % of the entries
        // of 40,000 lie there, more than half of 70,000.
        QTest::newRow("40,000 names") << 40000 << 24;
        QTest::newRow("70,000 names") << 70000 << 10;
    }

    void outcomeSpreadsOverTheWholeList()
    {
        QFETCH(int, count);
        QFETCH(int, draws);
        startWith(count);

        // Seeds far apart: nearby seeds start the generator's sequence at nearby places.
        std::mt19937 seeds(2026);
        QList<int> outcomes;
        for (int d = 0; d < draws; ++d) {
            const QString name = drawWithSeed(quint32(seeds()));
            QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("draw %1 announced no name").arg(d)));
            const int index = int(names.indexOf(name));
            QVERIFY2(index >= 0,
                     qPrintable(QStringLiteral("draw %1 announced '%2', not a name of the list").arg(d).arg(name)));
            outcomes.append(index);
        }
        QVERIFY(program->dialogs.messages.isEmpty());
        QVERIFY(program->dialogs.errors.isEmpty());
        QCOMPARE(Form1->Memo1->lines().size(), qsizetype(count));

        std::sort(outcomes.begin(), outcomes.end());
        QStringList text;
        for (int index : outcomes)
            text.append(QString::number(index));
        const QByteArray seen = "outcomes " + text.join(QLatin1Char(' ')).toLatin1();
        qInfo("%d names, %d draws: %s", count, draws, seen.constData());
        QVERIFY2(outcomes.first() < count / 2, seen.constData());
        QVERIFY2(outcomes.last() >= count / 2, seen.constData());
        QVERIFY2(outcomes.last() > 32767, seen.constData());
    }

    // The skip rule on, and in the history the very name the stepping reaches: it is passed over for the
    // next one, and the draw ends.
    void skipRuleEnds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("40,000 names") << 40000 << 4711u;
        QTest::newRow("70,000 names") << 70000 << 4711u;
    }

    void skipRuleEnds()
    {
        QFETCH(int, count);
        QFETCH(quint32, seed);
        startWith(count);
        const QString reached = drawWithSeed(seed);
        const int index = int(names.indexOf(reached));
        QVERIFY2(index >= 0,
                 qPrintable(QStringLiteral("the draw announced '%1', not a name of the list").arg(reached)));

        TIniFile ini(program->settings.path());
        ini.WriteInteger(Settings::Instellingen, Settings::BeurtenOverslaan, 1);
        ini.WriteString(Settings::SlachtOffers, QStringLiteral("1"), reached);
        const QString chosen = drawWithSeed(seed);
        QVERIFY2(!driver->stuck, "the skip rule's search did not end");
        qInfo("%d names: the stepping reached entry %d, the skip rule passed over it to the next one", count, index);
        QCOMPARE(chosen, names[(index + 1) % count]);
        QCOMPARE(ini.ReadString(Settings::SlachtOffers, QStringLiteral("1"), QString()), chosen);
        QCOMPARE(ini.ReadString(Settings::SlachtOffers, QStringLiteral("2"), QString()), reached);
        QVERIFY(program->dialogs.messages.isEmpty());
        QVERIFY(Form1->isVisible());
        QVERIFY(Form3->isHidden());
    }
};

QTEST_MAIN(TestLongLists)
#include "tst_longlists.moc"
