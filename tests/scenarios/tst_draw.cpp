#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "draw/core/drawrules.h"
#include "main/Unit1.h"
#include "platform/core/datetime.h"
#include "platform/core/random.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace DrawRules;

namespace {

const TDateTime drawMoment = EncodeDateTime(2026, 12, 22, 10, 30, 0);

// The entry a draw of `count` entries ends on for a seed, worked out with the same rules the window uses.
int steppedTo(quint32 seed, int count)
{
    setRandSeed(seed);
    qint32 index = qint32(Random(quint32(count)));
    quint16 interval = 1;
    do {
        index = nextIndex(index, count);
        interval = nextInterval(interval, intervalIncrement());
    } while (!steppingStops(interval));
    return index;
}

// Plays the user during a draw: it looks at the windows at every pass of the event loop, also from inside the
// modal loops and the pauses, and acts once at each moment a test asks for. Every state it waits for lasts at
// least one pass, however fast the draw runs.
class Autopilot : public QObject {
public:
    Autopilot()
    {
        m_poll.setInterval(0);
        connect(&m_poll, &QTimer::timeout, this, &Autopilot::look);
        m_poll.start();
    }

    std::function<void()> whileStepping; // the draw window is stepping
    std::function<void()> duringPause;   // the stepping has stopped, the last tick pauses
    bool dismissResult = true;           // ten blinks, then the button

    QStringList announced;
    QList<bool> buttonEnabledAtShow;
    QList<bool> repeatLabelShown;
    QList<int> blinkWaits; // how long the result window's timer waits

private:
    void look()
    {
        if (whileStepping && Form3->isVisible() && Form3->Timer1->isActive()) {
            auto act = std::exchange(whileStepping, nullptr);
            act();
        }
        if (duringPause && !Form3->Timer1->isActive() && Form3->interval() >= StopInterval && !Form5->isVisible()) {
            auto act = std::exchange(duringPause, nullptr);
            act();
        }
        if (dismissResult && Form5->isInModalShow() && Form5->isVisible() && !m_dismissing) {
            m_dismissing = true;
            announced.append(Form5->Label1->caption());
            buttonEnabledAtShow.append(Form5->Button1->isEnabled());
            repeatLabelShown.append(!Form5->Label2->isHidden());
            blinkWaits.append(Form5->Timer1->interval());
            for (int tick = 0; tick < 10; ++tick)
                Form5->Timer1Timer();
            QTest::keyClick(Form5, Qt::Key_Return);
            m_dismissing = false;
        }
    }

    QTimer m_poll;
    bool m_dismissing = false;
};

} // namespace

class TestDraw : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> program;
    std::optional<FastDraw> fast;

    void startWith(const QByteArray &ini, const QString &names)
    {
        program->settings.write(ini);
        program->start();
        if (!names.isNull())
            Form1->Memo1->setPlainText(names);
    }

    QString value(const QString &section, const QString &key)
    {
        return TIniFile(program->settings.path()).ReadString(section, key, QStringLiteral("<none>"));
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->create();
        program->settings.setNow(drawMoment);
        fast.emplace();
    }
    void cleanup()
    {
        program.reset();
        fast.reset();
    }

    void emptyListIsRefused()
    {
        startWith("[Info]\r\nHelp=0\r\n", QString());
        const QByteArray before = program->settings.bytes();
        Form1->Button1->click();
        QCOMPARE(program->dialogs.messages,
                 QStringList{"Er zijn geen kandidaten ingevuld.\r\nHaal maar zoppel voor uzelf."});
        QCOMPARE(program->settings.bytes(), before);
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form1->Button5->isEnabled());
    }

    // Gate, draw, result window and back to the main window, with the skip rule on and no history yet. Once
    // at the program's own times, where the timers wait what the stepping and the blinking say.
    void wholeDraw_data()
    {
        QTest::addColumn<bool>("givenTimes");
        QTest::newRow("as fast as the machine allows") << false;
        QTest::newRow("at the given times") << true;
    }
    void wholeDraw()
    {
        QFETCH(bool, givenTimes);
        if (givenTimes)
            fast.reset();
        startWith("[Info]\r\nHelp=0\r\n[Instellingen]\r\nBeurten overslaan=1\r\n", "Anna\nBart\nCor\nDirk\n");
        const QStringList names{"Anna", "Bart", "Cor", "Dirk"};
        const QString expected = names[steppedTo(4711, 4)];
        setRandSeed(4711);
        Autopilot pilot;
        bool mainHidden = false;
        QList<int> stepWaits;
        pilot.whileStepping = [&] {
            mainHidden = Form1->isHidden();
            stepWaits = {Form3->Timer1->interval(), Form3->interval()};
        };

        Form1->Button1->click();

        QVERIFY(program->dialogs.messages.isEmpty());
        QVERIFY(mainHidden);
        QCOMPARE(stepWaits.size(), 2);
        if (givenTimes) {
            QCOMPARE(stepWaits[0], stepWaits[1]);
            QCOMPARE(pilot.blinkWaits, QList<int>{500});
        }
        QCOMPARE(pilot.announced, QStringList{expected});
        QCOMPARE(pilot.buttonEnabledAtShow, QList<bool>{false});
        QCOMPARE(pilot.repeatLabelShown, QList<bool>{false});
        QVERIFY(Form1->isVisible());
        QVERIFY(Form3->isHidden());
        QVERIFY(Form5->isHidden());
        QVERIFY(!Form5->Timer1->isActive());
        QCOMPARE(Form3->interval(), quint16(1));
        QVERIFY(Form1->Button5->isEnabled());
        QVERIFY(Form1->MnuHerhaalUitkomst->isEnabled());
        QCOMPARE(value("Info", "Run"), DateTimeToStr(drawMoment));
        QCOMPARE(TIniFile(program->settings.path()).ReadString("Deelnemers", "Cor", {}), QStringLiteral("Cor"));
        QCOMPARE(Form1->Memo1->lines(), names); // reloaded from the file by the main window's show
        QCOMPARE(value("SlachtOffers", "1"), expected);
        QCOMPARE(value("SlachtOffers", "2"), QString());
        QCOMPARE(value("SlachtOffers", "3"), QString());
    }

    void ruleOffLeavesTheHistory()
    {
        startWith("[Info]\r\nHelp=0\r\n[SlachtOffers]\r\n1=Oud\r\n", "Anna\nBart\n");
        setRandSeed(1);
        Autopilot pilot;
        Form1->Button1->click();
        QCOMPARE(pilot.announced.size(), 1);
        QCOMPARE(value("SlachtOffers", "1"), QStringLiteral("Oud"));
        QCOMPARE(value("SlachtOffers", "2"), QStringLiteral("<none>"));
    }

    void coolDownRefusal_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<double>("now");
        QTest::addColumn<QString>("message");
        const QString text = QStringLiteral("U moet minimaal %1 minuten wachten voordat u weer kunt zoppeldrinken.\r\n"
                                            "Het is pas %2 geleden dat iemand is aangewezen om zoppel te halen");
        QTest::newRow("a second before the end")
            << QByteArray("[Info]\r\nRun=25-10-1998 14:00:00\r\n") << EncodeDateTime(1998, 10, 25, 14, 14, 59, 990)
            << text.arg(15).arg("00:14:59");
        QTest::newRow("waiting time in hexadecimal")
            << QByteArray("[Info]\r\nRun=25-10-1998 14:00:00\r\n[Instellingen]\r\nWachttijd=0x1E\r\n")
            << EncodeDateTime(1998, 10, 25, 14, 20, 0) << text.arg(30).arg("00:20:00");
        QTest::newRow("more than a day")
            << QByteArray("[Info]\r\nRun=25-10-1998 14:00:00\r\n[Instellingen]\r\nWachttijd=1500\r\n")
            << EncodeDateTime(1998, 10, 26, 14, 30, 0) << text.arg(1500).arg("00:30:00");
        QTest::newRow("stamp in the future")
            << QByteArray("[Info]\r\nRun=25-10-1998 14:00:00\r\n[Instellingen]\r\nWachttijd=0\r\n")
            << EncodeDateTime(1998, 10, 25, 13, 0, 0) << text.arg(0).arg("-01:00:00");
    }
    void coolDownRefusal()
    {
        QFETCH(QByteArray, ini);
        QFETCH(double, now);
        QFETCH(QString, message);
        startWith("[Deelnemers]\r\nAnna=Anna\r\n" + ini + "[Help]\r\n", "Bart\n");
        program->settings.setNow(now);
        const QByteArray before = program->settings.bytes();
        Form1->Button1->click();
        QCOMPARE(program->dialogs.messages, QStringList{message});
        QCOMPARE(program->settings.bytes(), before); // neither a stamp nor the typed names
        QVERIFY(Form1->isVisible());
        QVERIFY(Form3->isHidden());
        QVERIFY(!Form1->Button5->isEnabled());
    }

    void unreadableStampIsAnError()
    {
        startWith("[Info]\r\nHelp=0\r\nRun=gisteren\r\n", "Anna\n");
        const QByteArray before = program->settings.bytes();
        Form1->Button1->click();
        QCOMPARE(program->dialogs.errors, QStringList{"'gisteren' is not a valid date and time."});
        QCOMPARE(program->settings.bytes(), before);
        QVERIFY(Form1->isVisible());
    }

    // Skip value 2 with two entries: refused after the stepping; the main window is back, the stamp stays.
    void skipRefusal()
    {
        startWith("[Info]\r\nHelp=0\r\n[Instellingen]\r\nBeurten overslaan=2\r\n[SlachtOffers]\r\n1=Anna\r\n",
                  "Anna\nBart\n");
        Autopilot pilot;
        Form1->Button1->click();
        QCOMPARE(program->dialogs.messages,
                 QStringList{"Aantal beurten overslaan overtreft / is gelijk aan het aantal deelnemers.\r\n"
                             "Pas uw instellingen aan."});
        QVERIFY(pilot.announced.isEmpty());
        QVERIFY(Form1->isVisible());
        QVERIFY(Form3->isHidden());
        QCOMPARE(value("Info", "Run"), DateTimeToStr(drawMoment));
        QCOMPARE(value("SlachtOffers", "1"), QStringLiteral("Anna"));
        QCOMPARE(value("SlachtOffers", "2"), QStringLiteral("<none>"));
        // The stamp starts a cool-down even though no one was chosen.
        program->dialogs.messages.clear();
        Form1->Button1->click();
        QCOMPARE(program->dialogs.messages.size(), 1);
        QVERIFY(program->dialogs.messages[0].startsWith("U moet minimaal 15 minuten"));
    }

    // Every entry equals a recent name: after one round of the list the draw ends with a message.
    void noAcceptableEntryEnds()
    {
        startWith("[Info]\r\nHelp=0\r\n[Instellingen]\r\nBeurten overslaan=2\r\n[SlachtOffers]\r\n1=Jan\r\n",
                  "Jan\n\nJan\n");
        Autopilot pilot;
        Form1->Button1->click();
        QCOMPARE(program->dialogs.messages, QStringList{noAcceptableEntryMessage()});
        QVERIFY(pilot.announced.isEmpty());
        QVERIFY(Form1->isVisible());
        QVERIFY(Form3->isHidden());
        QCOMPARE(value("SlachtOffers", "1"), QStringLiteral("Jan"));
        QCOMPARE(value("SlachtOffers", "2"), QStringLiteral("<none>"));
        QCOMPARE(value("SlachtOffers", "3"), QStringLiteral("<none>"));
    }

    // The user closes the draw window while it steps: it hides, the gate returns, and the draw runs on.
    void closeWhileStepping()
    {
        startWith("[Info]\r\nHelp=0\r\n[Instellingen]\r\nBeurten overslaan=1\r\n", "Anna\nBart\nCor\n");
        const QString expected = QStringList{"Anna", "Bart", "Cor"}[steppedTo(99, 3)];
        setRandSeed(99);
        Autopilot pilot;
        pilot.whileStepping = [] { Form3->close(); };
        Form1->Button1->click();
        QVERIFY(Form3->isHidden());
        QVERIFY(Form1->isHidden()); // no window until the result window
        QVERIFY(Form3->Timer1->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(pilot.announced, QStringList{expected}, 15000);
        QTRY_VERIFY(Form1->isVisible());
        QVERIFY(Form3->isHidden());
        QCOMPARE(value("SlachtOffers", "1"), expected);
    }

    // A close during the last tick's pause waits until the tick has finished.
    void closeDuringPause()
    {
        startWith("[Info]\r\nHelp=0\r\n", "Anna\nBart\n");
        Autopilot pilot;
        bool stillShown = false;
        pilot.duringPause = [&] {
            Form3->close();
            stillShown = Form3->isVisible();
        };
        Form1->Button1->click();
        QVERIFY(stillShown);
        QCOMPARE(pilot.announced.size(), 1);
        QVERIFY(Form3->isHidden());
        QVERIFY(Form1->isVisible());
    }

    // A selection the user makes during the pause is what the skip test, the history and the result use; a
    // further advance goes on from where the stepping stopped.
    void selectionDuringPause_data()
    {
        QTest::addColumn<int>("offset"); // the user's pick, counted on from where the stepping stopped
        QTest::addColumn<bool>("pickIsRecent");
        QTest::addColumn<int>("chosenOffset");
        QTest::newRow("an acceptable pick is chosen") << 2 << false << 2;
        QTest::newRow("a recent pick moves on from the stepping") << 3 << true << 1;
    }
    void selectionDuringPause()
    {
        QFETCH(int, offset);
        QFETCH(bool, pickIsRecent);
        QFETCH(int, chosenOffset);
        const QStringList names{"Anna", "Bart", "Cor", "Dirk", "Eva"};
        const int stopped = steppedTo(12345, 5);
        const QString pick = names[(stopped + offset) % 5];
        const QByteArray recent = pickIsRecent ? pick.toUtf8() : QByteArray("Niemand");
        startWith("[Info]\r\nHelp=0\r\n[Instellingen]\r\nBeurten overslaan=1\r\n[SlachtOffers]\r\n1=" + recent + "\r\n",
                  names.join('\n'));
        setRandSeed(12345);
        Autopilot pilot;
        pilot.duringPause = [&] { Form3->ListBox1->setCurrentRow((Ongelukkige + offset) % 5); };
        Form1->Button1->click();
        const QString chosen = names[(stopped + chosenOffset) % 5];
        QCOMPARE(pilot.announced, QStringList{chosen});
        QCOMPARE(value("SlachtOffers", "1"), chosen);
        QCOMPARE(value("SlachtOffers", "2"), QString::fromUtf8(recent));
    }

    // After the history write fails and its error has been shown, the main window comes back.
    void failedHistoryWrite()
    {
        startWith("[Info]\r\nHelp=0\r\n[Instellingen]\r\nBeurten overslaan=1\r\n", "Anna\nBart\n");
        Autopilot pilot;
        std::unique_ptr<ImmutableFile> locked;
        pilot.duringPause = [&] { locked = std::make_unique<ImmutableFile>(program->settings.path()); };
        Form1->Button1->click();
        if (!locked->ok())
            QSKIP("this file system cannot make a file immutable");
        locked.reset();
        QCOMPARE(program->dialogs.errors.size(), 1);
        QVERIFY(program->dialogs.errors[0].startsWith("Unable to write to "));
        QVERIFY(pilot.announced.isEmpty());
        QVERIFY(Form1->isVisible());
        QVERIFY(Form3->isHidden());
        QCOMPARE(value("SlachtOffers", "1"), QStringLiteral("<none>"));
    }

    // The repeat commands show the result window as a repeat: empty and waiting before any draw, the last
    // name and at once dismissable after one.
    void repeatBeforeAndAfterADraw()
    {
        startWith("[Info]\r\nHelp=0\r\n", "Anna\n");
        Autopilot pilot;
        Form1->Button5Click();
        QCOMPARE(pilot.announced, QStringList{QString()});
        QCOMPARE(pilot.buttonEnabledAtShow, QList<bool>{false});
        QCOMPARE(pilot.repeatLabelShown, QList<bool>{true});
        QVERIFY(Form5->Label2->isHidden());

        Form1->Button1->click();
        QCOMPARE(pilot.announced.last(), QStringLiteral("Anna"));
        Form1->MnuHerhaalUitkomst->trigger();
        QCOMPARE(pilot.announced, (QStringList{QString(), "Anna", "Anna"}));
        QCOMPARE(pilot.buttonEnabledAtShow.last(), true);
        QCOMPARE(pilot.repeatLabelShown.last(), true);
        QVERIFY(Form5->Label2->isHidden());
        QVERIFY(Form1->isVisible());
    }

    // The blinking: the name toggles at every tick, the button waits ten, the counter wraps without effect,
    // and Enter only works on an enabled button.
    void resultWindowBlinks()
    {
        startWith("[Info]\r\nHelp=0\r\n", QString());
        Form5->Label1->setCaption(QStringLiteral("<b>Anna</b>"));
        // Read inside the modal show, compared after it: a failed check must not leave the window open.
        struct Seen {
            bool fullScreen = false;
            QRect geometry, screen, name;
            bool timerOn = false;
            int counterAtShow = -1;
            bool enterWhileDisabled = false;
            QList<bool> hiddenAfterTick, enabledBeforeTick;
            bool enabledAtTenth = false;
            int counterAt256 = -1;
            bool enabledAfterWrap = false;
        } seen;
        QTimer::singleShot(0, [&] {
            seen.fullScreen = Form5->isFullScreen();
            seen.geometry = Form5->geometry();
            seen.screen = Form5->screen()->geometry();
            seen.name = Form5->Label1->geometry();
            seen.timerOn = Form5->Timer1->isActive();
            seen.counterAtShow = Knipperteller;
            QTest::keyClick(Form5, Qt::Key_Return);
            seen.enterWhileDisabled = Form5->isVisible();
            for (int tick = 1; tick <= 10; ++tick) {
                seen.enabledBeforeTick.append(Form5->Button1->isEnabled());
                Form5->Timer1Timer();
                seen.hiddenAfterTick.append(Form5->Label1->isHidden());
            }
            seen.enabledAtTenth = Form5->Button1->isEnabled();
            for (int tick = 11; tick <= 256; ++tick)
                Form5->Timer1Timer();
            seen.counterAt256 = Knipperteller;
            seen.enabledAfterWrap = Form5->Button1->isEnabled();
            Form5->Timer1Timer(); // hidden now: the next show starts hidden
            QTest::keyClick(Form5, Qt::Key_Return);
            if (Form5->isVisible())
                Form5->Button1Click();
        });
        Form5->ShowModal();
        QVERIFY(seen.fullScreen);
        QCOMPARE(seen.geometry, seen.screen);
        QCOMPARE(seen.name, QRect(165, 65, seen.screen.width() - 165, seen.screen.height() - 65));
        QCOMPARE(Form5->Label1->text(), QStringLiteral("<b>Anna</b>"));
        QCOMPARE(Form5->Label1->textFormat(), Qt::PlainText);
        QVERIFY(seen.timerOn);
        QCOMPARE(seen.counterAtShow, 0);
        QVERIFY(seen.enterWhileDisabled);
        QCOMPARE(seen.enabledBeforeTick, QList<bool>(10, false));
        QCOMPARE(seen.hiddenAfterTick, (QList<bool>{true, false, true, false, true, false, true, false, true, false}));
        QVERIFY(seen.enabledAtTenth);
        QCOMPARE(seen.counterAt256, 0);
        QVERIFY(seen.enabledAfterWrap);
        QVERIFY(Form5->isHidden());
        QVERIFY(!Form5->Timer1->isActive());
        QVERIFY(Form5->Label1->isHidden());
        QVERIFY(Form1->isVisible());
    }
};

QTEST_MAIN(TestDraw)
#include "tst_draw.moc"
