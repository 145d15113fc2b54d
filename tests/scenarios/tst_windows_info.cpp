/*
 * Checks the About window (Form2) and the listing window (Form4): the placing of labels and
 * picture, the modal opening from the main menu, and a listing that matches its resource and
 * cannot be edited. The tests look at forms made by create(), and only those of the menu commands
 * start the whole program. The listing is read twice, once from the resource by listingLines() and
 * once from the memo, so that the two can be held against each other.
 */
#include "main/Unit1.h"
#include "platform/tlabel.h"
#include "settings/Unit2.h"
#include "settings/Unit4.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

// The About and listing windows: what they show, and that the user can only read it.
class TestInfoWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

    // Reads the resource independently of the window. One final line break is removed first, since
    // split() would otherwise add an empty entry: "a\nb\n" would give three lines instead of two.
    // If the resource cannot be opened the list is empty, and the line count in listingShape()
    // fails.
    static QStringList listingLines()
    {
        QFile file(QStringLiteral(":/listing.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.split(u'\n');
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->create();
    }
    void cleanup() { program.reset(); }

    // Pairs a caption with the value to its right by object name; the numbers in the names follow
    // no order, so the pairs are spelled out.
    void aboutRows_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        QTest::newRow("version") << "Label2"
                                 << "Label5";
        QTest::newRow("release date") << "Label8"
                                      << "Label1";
        QTest::newRow("rights") << "Label3"
                                << "Label6";
        QTest::newRow("thanks") << "Label4"
                                << "Label10";
    }
    void aboutRows()
    {
        QFETCH(QString, caption);
        QFETCH(QString, value);
        auto *c = Form2->findChild<TLabel *>(caption);
        auto *v = Form2->findChild<TLabel *>(value);
        QVERIFY(c && v);
        // Captions are aligned on their right edge at 104 and values start at 112, which leaves a
        // gap of 8 pixels in each row.
        QCOMPARE(c->geometry().right() + 1, 104);
        QCOMPARE(v->x(), 112);
        QCOMPARE(c->y(), v->y());
        // A value must end left of the picture or start below it. With the picture at (248, 68)
        // and 32 pixels square, that means a last column of at most 247 or a top of at least 100.
        QVERIFY(v->geometry().right() < Form2->Image1->x() || v->y() > Form2->Image1->geometry().bottom());
    }

    void onlyTheSmileyHasAHint()
    {
        QCOMPARE(Form2->Image1->toolTip(), QStringLiteral("Wordt er nog zoppel gehaald?"));
        QVERIFY(!Form2->Image1->pixmap().isNull());
        QCOMPARE(Form2->Image1->geometry(), QRect(248, 68, 32, 32));
        // All child widgets of both forms are visited, so a hint added to any other one is
        // reported by its object name.
        for (const QWidget *form : {static_cast<QWidget *>(Form2), static_cast<QWidget *>(Form4)})
            for (const QWidget *w : form->findChildren<QWidget *>())
                if (w != Form2->Image1)
                    QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }

    // The address has the same text as Label3 of the main window, where a click writes to the
    // settings file. Here the click must leave no file, give no message and keep the window open.
    void webAddressDoesNothing()
    {
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QCOMPARE(Form2->Label7->text(), Form1->Label3->text());
        QTest::mouseClick(Form2->Label7, Qt::LeftButton);
        QVERIFY(!program->settings.exists());
        QVERIFY(program->dialogs.messages.isEmpty());
        QVERIFY(Form2->isVisible());
    }

    void menuCommandsShowThemModally_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("onTop");
        QTest::newRow("Over . . .") << "About1"
                                    << "Form2" << true;
        QTest::newRow("Bekiijk algorithme") << "Bekiijkalgorithme1"
                                            << "Form4" << false;
    }
    void menuCommandsShowThemModally()
    {
        QFETCH(QString, command);
        QFETCH(QString, window);
        QFETCH(bool, onTop);
        program->start();
        QWidget *form = window == QLatin1String("Form2") ? static_cast<QWidget *>(Form2) : Form4;
        QVERIFY(form);
        bool wasModal = false;
        // Must be set before trigger(), which does not return while the modal window is open. The
        // timer fires inside that window's own event loop, notes its state and closes it; without
        // the close the test would hang.
        QTimer::singleShot(0, this, [&] {
            wasModal = form->isVisible() && form->isModal();
            form->close();
        });
        Form1->findChild<QAction *>(command)->trigger(); // returns when the window is closed
        QVERIFY(wasModal);
        QVERIFY(!form->isVisible());
        // The About window stays on top of others, the listing does not.
        QCOMPARE(bool(form->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    }

    // The text the memo shows is the resource, line for line.
    void listingShape()
    {
        const QStringList lines = listingLines();
        QCOMPARE(lines.size(), 58);
        QCOMPARE(lines.count(QString()), 4);
        qsizetype longest = 0;
        for (const QString &line : lines)
            longest = qMax(longest, line.size());
        QVERIFY2(longest <= 123, qPrintable(QString::number(longest)));
        // A block is a line of the text, however many rows it wraps into, so the count can be
        // compared with the lines of the resource.
        QCOMPARE(Form4->Memo1->document()->blockCount(), 58);
        QCOMPARE(Form4->Memo1->toPlainText(), lines.join(u'\n'));
    }

    // The listing shows the draw step with the program's own constants, keys and message.
    void listingAgreesWithTheDraw_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("declaration") << "procedure TForm3.Timer1Timer(Sender: TObject);";
        QTest::newRow("random increment") << "Random(Random(20))";
        QTest::newRow("stop") << "150";
        QTest::newRow("pause") << "1 / 100000";
        QTest::newRow("skip key") << "'Instellingen', 'Beurten overslaan', 0";
        QTest::newRow("history") << "'SlachtOffers'";
        QTest::newRow("message")
            << "'Aantal beurten overslaan overtreft / is gelijk aan het aantal deelnemers.' + #13#10 +";
        QTest::newRow("message, second line") << "'Pas uw instellingen aan.'";
        QTest::newRow("reset") << "Timer1.Interval := 1;";
        QTest::newRow("result") << "Form5.ShowModal;";
    }
    void listingAgreesWithTheDraw()
    {
        QFETCH(QString, text);
        QVERIFY(Form4->Memo1->toPlainText().contains(text));
    }

    void listingIsReadOnlyAndScrollsToItsLastLine()
    {
        Form4->show();
        QVERIFY(QTest::qWaitForWindowActive(Form4));
        QPlainTextEdit *memo = Form4->Memo1;
        QCOMPARE(memo->geometry(), QRect(QPoint(0, 0), Form4->size()));
        // Shown at its start, nothing selected.
        QCOMPARE(memo->textCursor().position(), 0);
        QVERIFY(!memo->textCursor().hasSelection());
        QCOMPARE(memo->verticalScrollBar()->value(), 0);
        QVERIFY(!memo->document()->isModified());
        QVERIFY(!memo->document()->isUndoAvailable());
        const QString before = memo->toPlainText();
        memo->setFocus();
        // A letter, Delete and Return each try another way of editing; with the cursor at 0,
        // Delete would take the first character of the text.
        QTest::keyClicks(memo, QStringLiteral("x"));
        QTest::keyClick(memo, Qt::Key_Delete);
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(memo->toPlainText(), before);
        QCOMPARE(memo->horizontalScrollBar()->maximum(), 0); // long lines wrap

        QScrollBar *bar = memo->verticalScrollBar();
        // There has to be something to scroll, or the last line would be in view from the
        // beginning and the check below would prove nothing.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // The position is in viewport coordinates, 4 pixels in from the left and bottom edges, so
        // it falls on the lowest visible row. Blocks count from 0, so with 58 of them the one
        // found must be number 57.
        const QTextCursor bottom = memo->cursorForPosition(QPoint(4, memo->viewport()->height() - 4));
        QCOMPARE(bottom.block().blockNumber(), memo->document()->blockCount() - 1);
        QCOMPARE(bottom.block().text(), QStringLiteral("end;"));
    }
};

QTEST_MAIN(TestInfoWindows)
#include "tst_windows_info.moc"
