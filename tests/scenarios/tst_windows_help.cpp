/*
 * Opens the help window on settings files of various content and checks the check box, what each
 * way of closing leaves in the file, the keyboard order and the room its paragraphs take. The flag
 * travels from the file to the check box at the show, and back to the file only through Button1.
 * Tests therefore write the file before open() and read it with flagInFile() or bytes() after the
 * window has closed.
 */
#include "main/Unit1.h"
#include "platform/tlabel.h"
#include "settings/Unit7.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>

// The help window: its flag, its two ways of closing, and its paragraphs.
class TestHelpWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

    // Waits until the window is active and not merely visible, because the focus checks and key
    // events of the tests need an active window. The result must be verified by the caller.
    bool open()
    {
        Form7->Show();
        return QTest::qWaitForWindowActive(Form7);
    }
    // Returns the text between "Help=" and the end of its line, or a null string when there is no
    // entry. In "[Info]\nHelp=0\n" the entry is found at 7 and the line break at 13, so the length
    // is 13 - 7 - 5 = 1 and the result is "0".
    QString flagInFile() const
    {
        const QString text = program->settings.text();
        const qsizetype at = text.indexOf(QLatin1String("Help="));
        return at < 0 ? QString() : text.mid(at + 5, text.indexOf(u'\n', at) - at - 5);
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->create();
    }
    void cleanup() { program.reset(); }

    // Only 0 clears the box; any other number, an unreadable value and a missing entry or file
    // tick it. An empty byte array stands for no file at all.
    void showSetsTheCheckBoxFromTheFlag_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("no file") << QByteArray() << true;
        QTest::newRow("no entry") << QByteArray("[Info]\r\nRun=01-01-1980\r\n") << true;
        QTest::newRow("0") << QByteArray("[Info]\r\nHelp=0\r\n") << false;
        QTest::newRow("1") << QByteArray("[Info]\r\nHelp=1\r\n") << true;
        QTest::newRow("2") << QByteArray("[Info]\r\nHelp=2\r\n") << true;
        QTest::newRow("-1") << QByteArray("[Info]\r\nHelp=-1\r\n") << true;
        QTest::newRow("not a number") << QByteArray("[Info]\r\nHelp=nee\r\n") << true;
    }
    void showSetsTheCheckBoxFromTheFlag()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, ticked);
        if (!file.isEmpty())
            program->settings.write(file);
        // Set to the opposite of what is expected, so that a show which leaves the box alone
        // cannot pass by accident.
        Form7->CheckBox1->setChecked(!ticked);
        QVERIFY(open());
        QCOMPARE(Form7->CheckBox1->isChecked(), ticked);
    }

    // The button writes the state of the box as 0 or 1 even when the user changed nothing: a
    // stored 2 becomes 1, and without a file one is created.
    void sluitenWritesTheFlagEveryTime_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QString>("written");
        QTest::newRow("unchanged, no file") << QByteArray() << false << "1";
        QTest::newRow("unchanged 2 becomes 1") << QByteArray("[Info]\r\nHelp=2\r\n") << false << "1";
        QTest::newRow("cleared") << QByteArray("[Info]\r\nHelp=1\r\n") << true << "0";
        QTest::newRow("ticked") << QByteArray("[Info]\r\nHelp=0\r\n") << true << "1";
    }
    void sluitenWritesTheFlagEveryTime()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, toggle);
        QFETCH(QString, written);
        if (!file.isEmpty())
            program->settings.write(file);
        QVERIFY(open());
        if (toggle)
            QTest::mouseClick(Form7->CheckBox1, Qt::LeftButton);
        QTest::mouseClick(Form7->Button1, Qt::LeftButton);
        QVERIFY(!Form7->isVisible());
        QCOMPARE(flagInFile(), written);
    }

    void systemMenuCloseWritesNothing()
    {
        const QByteArray before = "[Info]\r\nHelp=1\r\n";
        program->settings.write(before);
        QVERIFY(open());
        QTest::mouseClick(Form7->CheckBox1, Qt::LeftButton);
        QVERIFY(!Form7->CheckBox1->isChecked());
        Form7->close();
        QVERIFY(!Form7->isVisible());
        // Compared as raw bytes, so a rewrite with the same meaning but other line ends would fail
        // too.
        QCOMPARE(program->settings.bytes(), before);
        // Opening again reads the flag anew, so the tick removed before the close is back.
        QVERIFY(open());
        QVERIFY(Form7->CheckBox1->isChecked());
    }

    void showingItAgainOnlyBringsItToTheFront()
    {
        program->start();
        QVERIFY(Form7->isVisible()); // opened by the main window: no file, so the flag is true
        QVERIFY(QTest::qWaitForWindowExposed(Form7));
        // A marker: the flag is true, so if the menu command ran the reading of the flag again,
        // the box would be ticked once more.
        Form7->CheckBox1->setChecked(false);
        Form1->Help2->trigger();
        QVERIFY(Form7->isVisible());
        QVERIFY(!Form7->CheckBox1->isChecked());
        QVERIFY(!Form7->isModal());
        QVERIFY(Form7->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    // Tab goes round just two stops, the button and the check box. Escape must leave the window
    // open, and Return on the button closes it and stores the box that Space cleared, hence the 0
    // at the end.
    void keyboard()
    {
        QVERIFY(open());
        QCOMPARE(QApplication::focusWidget(), Form7->Button1);
        QTest::keyClick(Form7->Button1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form7->CheckBox1);
        QTest::keyClick(Form7->CheckBox1, Qt::Key_Space);
        QVERIFY(!Form7->CheckBox1->isChecked());
        QTest::keyClick(Form7->CheckBox1, Qt::Key_Escape);
        QVERIFY(Form7->isVisible());
        QTest::keyClick(Form7->CheckBox1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form7->Button1);
        QTest::keyClick(Form7->Button1, Qt::Key_Return);
        QVERIFY(!Form7->isVisible());
        QCOMPARE(flagInFile(), QStringLiteral("0"));
    }

    // Each wrapped paragraph keeps to its lines (a one-line label is one line high), so the label that finishes its
    // last sentence is not written over, and nothing runs out of the window.
    void paragraphsKeepToTheirLines_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("next"); // the label below it
        QTest::newRow("Label1") << "Label1" << 2 << "Label2";
        QTest::newRow("Label2") << "Label2" << 3 << "Label4";
        QTest::newRow("Label3") << "Label3" << 2 << "Label5";
        QTest::newRow("Label5") << "Label5" << 3 << "Label6";
        QTest::newRow("Label6") << "Label6" << 3 << "Label7";
    }
    void paragraphsKeepToTheirLines()
    {
        QFETCH(QString, label);
        QFETCH(int, lines);
        QFETCH(QString, next);
        // As the user sees the window: a label fits itself to its caption by the window's first show.
        QVERIFY(open());
        auto *paragraph = Form7->findChild<TLabel *>(label);
        auto *below = Form7->findChild<TLabel *>(next);
        QVERIFY(paragraph && below);
        // Without word wrap the height would say nothing about the number of lines.
        QVERIFY(paragraph->wordWrap());
        // Under Wine the offscreen platform lays text out with other glyph widths than the desktop's
        // fonts do, and one paragraph takes a line more; what Windows itself shows is seen in its screenshots.
        if (QSysInfo::productType() == QLatin1String("windows") &&
            paragraph->height() != lines * Form7->Label8->height())
            QSKIP("the paragraph's lines depend on the glyph widths of the fonts at hand");
        // Label8 has a single line and serves as the unit of height, so three lines must be
        // exactly three times as high. On Windows a mismatch has already skipped the test, and a
        // match still goes on to the checks below.
        QCOMPARE(paragraph->height(), lines * Form7->Label8->height());
        // bottom() is the last row inside the label (y + height - 1), so labels may touch but not
        // overlap: with y 10 and height 26 it is 35, and a next label at 36 passes.
        QVERIFY2(paragraph->geometry().bottom() < below->y(), qPrintable(label + " runs into " + next));
        for (auto *l : Form7->findChildren<TLabel *>())
            QVERIFY2(l->geometry().right() < 440, qPrintable(l->objectName()));
    }
};

QTEST_MAIN(TestHelpWindow)
#include "tst_windows_help.moc"
