/*
 * Starts the program on a settings file of its own, works the main window as a user would, and
 * compares the list, the counter label and the text of the settings file with what is expected. A
 * test either writes the file before start() or lets the program begin without one, so the file
 * has to be ready before the window is shown. Closing the window saves the names, and restart()
 * then shows what is read back from that same file. The names pass through the file as lines of
 * the form name=name, which decides what a restart can return.
 */
#include "main/Unit1.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"
#include "settings/Unit7.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

// The main window as a user meets it: started, typed in, closed and started again.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

    // Only the program is torn down; the fixture stays, and with it the settings file, so the
    // second start reads what the first one left. Widgets are reached through Form1 again
    // afterwards instead of through pointers kept from before.
    void restart()
    {
        program->destroy();
        program->start();
    }
    QString counter() const { return Form1->Label6->text(); }
    void closeMainWindow() const { Form1->close(); }

private Q_SLOTS:
    // QTest runs init() and cleanup() around each data row as well as around each plain test, so
    // no row sees the settings file of another.
    void init() { program = std::make_unique<ProgramFixture>(); }
    void cleanup() { program.reset(); }

    void firstStartWithoutFile()
    {
        program->start();
        QCOMPARE(Form1->Memo1->toPlainText(), QString());
        QCOMPARE(counter(), QStringLiteral("0"));
        QVERIFY(Form7->isVisible());
        // Starting, and even opening the help window, must not create the settings file.
        QVERIFY(!program->settings.exists());
        QCOMPARE(QApplication::focusWidget(), Form1->Button1);
    }

    void layout()
    {
        program->start();
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Dorvik's Zoriduvuvu Programma"));
        QCOMPARE(Form1->clientArea->size(), QSize(468, 273));
        QCOMPARE(Form1->Memo1->geometry(), QRect(8, 24, 289, 189));
        // QRect::right() is x + width - 1, so the added 1 gives the true edge: the counter ends at
        // 295, two pixels short of the memo's edge at 8 + 289 = 297.
        QCOMPARE(Form1->Label6->geometry().right() + 1, 295);
        // 273 is the height of the client area checked above; neither button may start higher than
        // that.
        QVERIFY(Form1->Button1->y() >= 273 && Form1->Button5->y() >= 273);
        QVERIFY(!Form1->Button5->isEnabled());
        QVERIFY(!Form1->MnuHerhaalUitkomst->isEnabled());
        QCOMPARE(Form1->MnuHerhaalUitkomst->shortcut(), QKeySequence(Qt::Key_F10));
        QCOMPARE(Form1->About1->shortcut(), QKeySequence(Qt::Key_F2));
        QCOMPARE(Form1->Help2->shortcut(), QKeySequence(Qt::Key_F1));
        // Tab goes from the draw button to the list; the disabled repeat button is skipped.
        QCOMPARE(Form1->Button1->nextInFocusChain(), static_cast<QWidget *>(Form1->Memo1));
    }

    // The arrow of the menu bar's overflow button is read only when something asks for its pictures: they
    // are still the style's own.
    void menuOverflowArrowIsTheStyles()
    {
        program->start();
        // This is the object name Qt itself gives the button inside QMenuBar. Should Qt rename it,
        // the search returns null and the test stops at the check below.
        const auto *button = Form1->MainMenu1->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
        QVERIFY(button);
        const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
        QVERIFY(style);
        // Asked of the wrapped style, not of the proxy, so that a picture altered by the proxy
        // cannot appear on both sides of the comparison.
        const QIcon expected =
            style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, Form1->MainMenu1);
        QVERIFY(!expected.isNull());
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->icon().availableSizes(), expected.availableSizes());
        // QIcon and QPixmap have no equality to compare by, so the pictures are rendered at three
        // sizes and compared as images.
        for (const QSize size : {button->iconSize(), QSize(16, 16), QSize(32, 32)}) {
            QCOMPARE(button->icon().actualSize(size), expected.actualSize(size));
            QCOMPARE(button->icon().pixmap(size).toImage(), expected.pixmap(size).toImage());
        }
    }

    // The counter shows lines, not names: an empty line between two names counts, but a line break
    // at the very end opens no further line. "Anna\n\nBram" gives 3, "Anna\n" gives 1, and a lone
    // "\n" is one empty line, so 1.
    void counterFollowsTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("count");
        QTest::newRow("nothing") << ""
                                 << "0";
        QTest::newRow("one name") << "Anna"
                                  << "1";
        QTest::newRow("one name and a line break") << "Anna\n"
                                                   << "1";
        QTest::newRow("an empty line between names counts") << "Anna\n\nBram"
                                                            << "3";
        QTest::newRow("a lone line break") << "\n"
                                           << "1";
    }
    void counterFollowsTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, count);
        program->start();
        Form1->Memo1->setFocus();
        // Sent as single key events so that the counter is updated along the typing path; a line
        // break has to be the Return key, as a user would enter it.
        for (QChar c : typed) {
            if (c == u'\n')
                QTest::keyClick(Form1->Memo1, Qt::Key_Return);
            else
                QTest::keyClicks(Form1->Memo1, QString(c));
        }
        QCOMPARE(counter(), count);
    }

    // What comes back can differ from what was typed. Names that differ only in case share one
    // entry and the first spelling stays, so Anna and anna return as Anna. Of a line in the file
    // only the part before the first = is read as the name, so A=B returns as A.
    void namesComeBackAfterRestart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("back");
        QTest::newRow("order kept") << "Carla\nAnna\nBram" << QStringList{"Carla", "Anna", "Bram"};
        QTest::newRow("case variants") << "Anna\nanna\nBram" << QStringList{"Anna", "Bram"};
        QTest::newRow("name with =") << "A=B" << QStringList{"A"};
        QTest::newRow("markup stays text") << "<b>Bob</b>" << QStringList{"<b>Bob</b>"};
    }
    void namesComeBackAfterRestart()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, back);
        program->start();
        Form1->Memo1->setPlainText(typed);
        closeMainWindow();
        QVERIFY(program->settings.exists());
        restart();
        QCOMPARE(Form1->Memo1->lines(), back);
        // The counter must agree with the names that survived, not with those typed: three lines
        // with a case variant count as 2 after the restart.
        QCOMPARE(counter(), QString::number(back.size()));
    }

    // lines() gives the lines as displayed, so one long name that wraps yields two entries. Joined
    // without a separator they form the name again, which shows that the wrap drops no character.
    // Closing stores each part as a name of its own, and after the restart they stay two names.
    void longNameWrapsIntoTwoLines()
    {
        program->start();
        const QString name = QStringLiteral("Annemarie van der Berg-Hoogeveen tot Oostkapelle");
        Form1->Memo1->setPlainText(name);
        const QStringList lines = Form1->Memo1->lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.join(QString()), name);
        QCOMPARE(counter(), QStringLiteral("2"));
        closeMainWindow();
        QCOMPARE(program->settings.text(),
                 QStringLiteral("[Deelnemers]\n%1=%1\n%2=%2\n").arg(lines.at(0), lines.at(1)));
        restart();
        QCOMPARE(Form1->Memo1->lines(), lines);
    }

    void loadedNamesWrapAtTheFirstShow()
    {
        // Sixty wide letters without a space leave no word boundary to break at, so the field must
        // wrap inside the word.
        const QString name(60, u'w');
        program->settings.write(QStringLiteral("[Deelnemers]\r\n%1=%1\r\n[Info]\r\nHelp=0\r\n").arg(name).toUtf8());
        program->start();
        // Counted while the window was being shown must equal what the laid-out field displays.
        QVERIFY(Form1->Memo1->lineCount() >= 2);
        QCOMPARE(counter(), QString::number(Form1->Memo1->lineCount()));
        QVERIFY(!Form7->isVisible());
    }

    // The names read at the show are there as the show handler returns, before the event loop runs again:
    // counted, the cursor at the start, nothing to undo, the text unmodified. The same when the window comes
    // back after the user typed in it.
    void loadedListIsFresh_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("typedBefore");
        QTest::newRow("3 names") << 3 << false;
        QTest::newRow("3 names, shown again after typing") << 3 << true;
        QTest::newRow("50,000 names") << 50000 << false;
        QTest::newRow("50,000 names, shown again after typing") << 50000 << true;
    }
    void loadedListIsFresh()
    {
        QFETCH(int, count);
        QFETCH(bool, typedBefore);
        QByteArray file = "[Info]\r\nHelp=0\r\n[Deelnemers]\r\n";
        QStringList names;
        for (int i = 1; i <= count; ++i) {
            names.append(QStringLiteral("Deelnemer %1").arg(i));
            file += names.last().toUtf8() + '=' + names.last().toUtf8() + "\r\n";
        }
        program->settings.write(file);
        // create() and not start(), because the test calls show() itself and has to look at the
        // window directly after it.
        program->create();
        if (typedBefore) {
            Form1->show();
            QVERIFY(QTest::qWaitForWindowExposed(Form1));
            Form1->Memo1->setFocus();
            Form1->Memo1->moveCursor(QTextCursor::End);
            QTest::keyClicks(Form1->Memo1, QStringLiteral("Zeno"));
            // The loaded text ends in a line break, so Zeno begins a line of its own instead of
            // extending the last name: 3 names become 4.
            QCOMPARE(counter(), QString::number(count + 1));
            Form1->hide();
        }

        // Nothing may wait or process events between this call and the checks below; a wait would
        // let postponed loading finish and hide that the list was not ready when show() returned.
        Form1->show();

        QCOMPARE(counter(), QString::number(count));
        QCOMPARE(Form1->Label6->accessibleDescription(), QString::number(count));
        const TMemo *memo = Form1->Memo1;
        QCOMPARE(memo->textCursor().position(), 0);
        QVERIFY(!memo->textCursor().hasSelection());
        QVERIFY(!memo->document()->isUndoAvailable());
        QVERIFY(!memo->document()->isRedoAvailable());
        QVERIFY(!memo->document()->isModified());
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QCOMPARE(memo->lines(), names);
        QCOMPARE(memo->verticalScrollBar()->value(), 0);
    }

    void closingWithAnEmptyListErasesTheNames()
    {
        program->settings.write("[Deelnemers]\r\nAnna=Anna\r\n[Info]\r\nHelp=0\r\n");
        program->start();
        QCOMPARE(counter(), QStringLiteral("1"));
        Form1->Memo1->clear();
        closeMainWindow();
        // The whole section goes, heading included, while the entries of [Info] stay as they were.
        QCOMPARE(program->settings.text(), QStringLiteral("[Info]\nHelp=0\n"));
        restart();
        QCOMPARE(counter(), QStringLiteral("0"));
    }

    void webAddressEndsTheCoolDown()
    {
        program->start();
        QTest::mouseClick(Form1->Label3, Qt::LeftButton);
        // The click stores a last run in 1980, so far back that the cool-down is over, and writes
        // nothing else to the file.
        QCOMPARE(program->settings.text(), QStringLiteral("[Info]\nRun=01-01-1980 00:00:00\n"));
        QVERIFY(program->dialogs.messages.isEmpty());
        QCOMPARE(Form1->Label3->cursor().shape(), Qt::ArrowCursor);
    }

    // Only a readable 0 keeps the help window shut here; a missing entry and a text that is no
    // number both count as set.
    void helpOpensWhileTheFlagIsSet_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no entry") << QByteArray() << true;
        QTest::newRow("Help=1") << QByteArray("Help=1") << true;
        QTest::newRow("Help=0") << QByteArray("Help=0") << false;
        QTest::newRow("not a number") << QByteArray("Help=nee") << true;
    }
    void helpOpensWhileTheFlagIsSet()
    {
        QFETCH(QByteArray, info);
        QFETCH(bool, shown);
        program->settings.write("[Info]\r\n" + info + "\r\n");
        program->start();
        QCOMPARE(Form7->isVisible(), shown);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated .moc has to be included after it;
// without that the meta-object code is missing at link time.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
