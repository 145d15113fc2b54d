#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "main/Unit1.h"
#include "platform/core/random.h"
#include "platform/spinedit.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"
#include "settings/Unit2.h"
#include "settings/Unit4.h"
#include "settings/Unit6.h"
#include "settings/Unit7.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// A key goes where the keyboard sends it: an open menu, else the focused control, else the active window.
QWidget *keyTarget()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget *focused = QApplication::focusWidget())
        return focused;
    return QApplication::activeWindow();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = keyTarget();
    QVERIFY2(target, "no window takes the keyboard");
    QTest::keyClick(target, key, modifiers);
}

void type(const QString &text)
{
    for (QChar c : text) {
        if (c == u'\n') {
            press(Qt::Key_Return);
        } else {
            QWidget *target = keyTarget();
            QVERIFY(target);
            QTest::keyClicks(target, QString(c));
        }
    }
}

bool focusIn(QWidget *window, QWidget *control)
{
    return QApplication::activeWindow() == window && QApplication::focusWidget() == control;
}

// When a window goes away, the window manager activates the window below it: the main window (under
// openbox the end-to-end test and a run by hand show it). The offscreen platform has no window manager, so
// it is done here.
void windowManagerActivatesMain()
{
    QWidget *active = QApplication::activeWindow();
    if (!active || active->isHidden())
        Form1->activateWindow();
}

} // namespace

// The whole program driven by keys alone, the way someone without a mouse uses it. A modal window runs
// in a loop of its own inside the key that opened it, so what the user does there is armed beforehand.
class TestKeyboard : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

    // Runs `act` once `window` has become the active window, from whatever loop is running then.
    void whenActive(QWidget *window, std::function<void()> act)
    {
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, window, act = std::move(act)] {
            if (QApplication::activeWindow() != window || QApplication::activePopupWidget())
                return;
            poll->stop();
            poll->deleteLater();
            act();
        });
        poll->start();
    }

    QString value(const char *section, const char *key) const
    {
        return TIniFile(program->settings.path())
            .ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    }

    // Started with names in the file and without the help window; the draw button has the focus.
    void startWithNames()
    {
        program->settings.write("[Deelnemers]\r\nAnna=Anna\r\nBram=Bram\r\n[Info]\r\nHelp=0\r\n");
        program->start();
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));
    }

    // Enter on the draw button; Enter on the result window does nothing until its button can be used.
    void drawByEnter(QString &announced)
    {
        bool ignoredWhileDisabled = false;
        whenActive(Form5, [&] {
            announced = Form5->Label1->caption();
            press(Qt::Key_Return);
            ignoredWhileDisabled = Form5->isVisible();
            for (int tick = 0; tick < 10; ++tick)
                Form5->Timer1Timer();
            press(Qt::Key_Return);
        });
        press(Qt::Key_Return); // returns when the draw is over
        QVERIFY(ignoredWhileDisabled);
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->create();
        setRandSeed(2024);
    }
    void cleanup()
    {
        // A step that never came (a failed test) must not act in the next test.
        qDeleteAll(findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
        program.reset();
    }

    // First start: type the names, draw, see the result, repeat it with F10 and with the repeat button.
    void namesDrawAndRepeat()
    {
        program->start();
        QVERIFY(Form7->isVisible()); // no file yet: the help window opens, the main window keeps the keys
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));

        press(Qt::Key_Tab);
        QVERIFY(focusIn(Form1, Form1->Memo1));
        type(QStringLiteral("Anna\nBram\nCor"));
        QCOMPARE(Form1->Label6->caption(), QStringLiteral("3"));
        press(Qt::Key_Tab); // the repeat button is still disabled: round to the draw button
        QVERIFY(focusIn(Form1, Form1->Button1));

        QString chosen;
        drawByEnter(chosen);
        QVERIFY((QStringList{"Anna", "Bram", "Cor"}).contains(chosen));
        QCOMPARE(value("SlachtOffers", "1"), QStringLiteral("<none>"));
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));
        QCOMPARE(Form1->Memo1->lines(), (QStringList{"Anna", "Bram", "Cor"}));

        // F10 repeats, and the button dismisses it at once.
        QString repeated;
        whenActive(Form5, [&] {
            repeated = Form5->Label2->isVisible() ? Form5->Label1->caption() : QString();
            press(Qt::Key_Return);
        });
        press(Qt::Key_F10);
        QCOMPARE(repeated, chosen);
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));

        // Now Tab reaches the repeat button, and Space on it repeats too.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QVERIFY(focusIn(Form1, Form1->Button5));
        repeated.clear();
        whenActive(Form5, [&] {
            repeated = Form5->Label1->caption();
            press(Qt::Key_Return);
        });
        press(Qt::Key_Space);
        QCOMPARE(repeated, chosen);
        QTRY_VERIFY(focusIn(Form1, Form1->Button5));
        press(Qt::Key_Tab);
        QVERIFY(focusIn(Form1, Form1->Button1));
    }

    void emptyListByEnter()
    {
        program->settings.write("[Info]\r\nHelp=0\r\n");
        program->start();
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));
        press(Qt::Key_Return);
        QCOMPARE(program->dialogs.messages,
                 QStringList{"Er zijn geen kandidaten ingevuld.\r\nHaal maar zoppel voor uzelf."});
    }

    // F1 brings the help window with the keys; Tab, Space and Enter on "Sluiten" save the flag.
    void help()
    {
        startWithNames();
        press(Qt::Key_F1);
        QTRY_VERIFY(focusIn(Form7, Form7->Button1));
        press(Qt::Key_Tab);
        QVERIFY(focusIn(Form7, Form7->CheckBox1));
        QVERIFY(!Form7->CheckBox1->isChecked()); // from the file
        press(Qt::Key_Space);
        QVERIFY(Form7->CheckBox1->isChecked());
        press(Qt::Key_Escape); // does not close it
        QVERIFY(Form7->isVisible());
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(focusIn(Form7, Form7->Button1));
        press(Qt::Key_Return);
        QVERIFY(Form7->isHidden());
        QCOMPARE(value("Info", "Help"), QStringLiteral("1"));
        windowManagerActivatesMain();
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));
    }

    // F2 and the Help menu's access key open the information windows; closing them gives the keys back.
    void aboutAndListing()
    {
        startWithNames();
        bool aboutActive = false;
        whenActive(Form2, [&] {
            aboutActive = true;
            Form2->close(); // Alt+F4 is the window manager's
        });
        press(Qt::Key_F2);
        QVERIFY(aboutActive);
        windowManagerActivatesMain();
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));

        bool listingFocused = false;
        whenActive(Form4, [&] {
            listingFocused = QApplication::focusWidget() == Form4->Memo1;
            press(Qt::Key_End, Qt::ControlModifier);
            Form4->close();
        });
        press(Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() == Form1->Help1);
        press(Qt::Key_Down); // from "Over . . ." past the separator
        press(Qt::Key_Return);
        QVERIFY(listingFocused);
        windowManagerActivatesMain();
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));
    }

    // Alt+I and Enter open the settings; Tab between the controls, Up and Down in the spin edits, Enter saves.
    void settings()
    {
        startWithNames();
        QStringList order;
        whenActive(Form6, [&] {
            order << QApplication::focusWidget()->objectName();
            press(Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
            press(Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
            press(Qt::Key_Up);
            press(Qt::Key_Up);
            press(Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
            press(Qt::Key_Up);
            press(Qt::Key_Up);
            press(Qt::Key_Down);
            press(Qt::Key_Up);
            press(Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
            press(Qt::Key_Return);
        });
        press(Qt::Key_I, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() == Form1->Opties1);
        press(Qt::Key_Return);
        QCOMPARE(order, (QStringList{"Button1", "Button2", "SpinEdit1", "SpinEdit2", "Button1"}));
        QVERIFY(Form6->isHidden());
        QCOMPARE(value("Instellingen", "Beurten overslaan"), QStringLiteral("2"));
        QCOMPARE(value("Instellingen", "Wachttijd"), QStringLiteral("17"));
        windowManagerActivatesMain();
        QTRY_VERIFY(focusIn(Form1, Form1->Button1));
    }

    // Alt+F and Q end the program, saving the names.
    void quit()
    {
        startWithNames();
        press(Qt::Key_Tab);
        press(Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("Cor"));
        press(Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() == Form1->File1);
        press(Qt::Key_Q);
        QVERIFY(Form1->isHidden());
        QCOMPARE(program->settings.text(),
                 QStringLiteral("[Info]\nHelp=0\n[Deelnemers]\nAnna=Anna\nBram=Bram\nCor=Cor\n"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
