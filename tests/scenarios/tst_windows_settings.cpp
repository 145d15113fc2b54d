/*
 * Works the settings form Form6 through its two spin boxes and two buttons, and judges the result
 * by the text in the boxes and the contents of the settings file. The form reads the file when it
 * is shown, so a test that needs a file writes it after the fixture is created and before open().
 * Saving goes through Button1 and cancelling through Button2. The last test opens the form from
 * the menu instead, where it runs modally and has to be operated from a timer.
 */
#include "main/Unit1.h"
#include "platform/spinedit.h"
#include "settings/Unit6.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The settings window as the user meets it: opened, edited, saved or cancelled.
class TestSettingsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

    // Shown the way the menu shows it, but without the nested loop, so the test can drive it.
    bool open()
    {
        Form6->show();
        return QTest::qWaitForWindowActive(Form6);
    }
    // Returns void because QTRY_VERIFY leaves the function with a plain return when it fails.
    static void typeInto(TSpinEdit *spin, const QString &text)
    {
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
        spin->selectAll();
        // Typing would replace the selection by itself, but an empty text sends no keys. The
        // Backspace is what empties the box in that case.
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClicks(spin, text);
    }
    // Joins both boxes, as in "0/15", so one comparison covers the pair and a failure shows both.
    QString shown() const { return Form6->SpinEdit1->text() + QLatin1Char('/') + Form6->SpinEdit2->text(); }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->create();
    }
    void cleanup() { program.reset(); }

    void showLoadsAndClamps_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no file") << QByteArray() << "0/15";
        QTest::newRow("in range") << QByteArray("Beurten overslaan=2\r\nWachttijd=60\r\n") << "2/60";
        // Values outside the range move to its nearest end: 7 becomes 3 and 5 becomes 15. The rows
        // below do the same at the other ends, with 500 becoming 120 and -2 becoming 0.
        QTest::newRow("edited by hand") << QByteArray("Beurten overslaan=7\r\nWachttijd=5\r\n") << "3/15";
        QTest::newRow("above the cool-down") << QByteArray("Wachttijd=500\r\n") << "0/120";
        QTest::newRow("negative skip") << QByteArray("Beurten overslaan=-2\r\n") << "0/15";
        QTest::newRow("not numbers") << QByteArray("Beurten overslaan=ja\r\nWachttijd=lang\r\n") << "0/15";
        QTest::newRow("hexadecimal in the file") << QByteArray("Wachttijd=0x1E\r\n") << "0/30";
    }
    void showLoadsAndClamps()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, shown);
        // The section header is added here, so the rows hold just the entries. An empty row leaves
        // the file absent.
        if (!file.isEmpty())
            program->settings.write("[Instellingen]\r\n" + file);
        QVERIFY(open());
        // QFETCH made a local variable named shown, which hides the member function; this->
        // reaches the function.
        QCOMPARE(this->shown(), shown);
    }

    void cancelWritesNothing()
    {
        // Both values are out of range on purpose: if cancelling saved the clamped values, the
        // bytes would differ.
        const QByteArray before = "[Instellingen]\r\nBeurten overslaan=7\r\nWachttijd=5\r\n";
        program->settings.write(before);
        QVERIFY(open());
        typeInto(Form6->SpinEdit2, QStringLiteral("90"));
        QTest::mouseClick(Form6->Button2, Qt::LeftButton);
        QVERIFY(!Form6->isVisible());
        QCOMPARE(program->settings.bytes(), before);

        // What was typed and not saved is gone at the next show.
        QVERIFY(open());
        // The 90 typed before is replaced by the file's 5, clamped to 15.
        QCOMPARE(shown(), QStringLiteral("3/15"));
    }

    void saveWritesBothValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("typed"); // into the cool-down; a null text types nothing
        QTest::addColumn<QString>("written");
        // The expected texts have LF line ends because they are compared with text() and not with
        // bytes().
        QTest::newRow("no file") << QByteArray() << QString() << "[Instellingen]\nBeurten overslaan=0\nWachttijd=15\n";
        QTest::newRow("clamped values from the file")
            << QByteArray("[Instellingen]\r\nBeurten overslaan=7\r\nWachttijd=5\r\n") << QString()
            << "[Instellingen]\nBeurten overslaan=3\nWachttijd=15\n";
        QTest::newRow("typed 200") << QByteArray() << "200"
                                   << "[Instellingen]\nBeurten overslaan=0\nWachttijd=120\n";
        QTest::newRow("typed 5") << QByteArray() << "5"
                                 << "[Instellingen]\nBeurten overslaan=0\nWachttijd=15\n";
        QTest::newRow("typed 45") << QByteArray() << "45"
                                  << "[Instellingen]\nBeurten overslaan=0\nWachttijd=45\n";
        // An empty box is saved as 15, not as the 60 the file had. Wachttijd keeps its place in
        // the file, and the missing key is added behind it, so the order differs from the other
        // rows.
        QTest::newRow("emptied") << QByteArray("[Instellingen]\r\nWachttijd=60\r\n") << ""
                                 << "[Instellingen]\nWachttijd=15\nBeurten overslaan=0\n";
        // The lower-case section name of the second write finds the section the first one made.
        QTest::newRow("beside other sections") << QByteArray("[Info]\r\nHelp=0\r\n") << "30"
                                               << "[Info]\nHelp=0\n[Instellingen]\nBeurten overslaan=0\nWachttijd=30\n";
    }
    void saveWritesBothValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        if (!file.isEmpty())
            program->settings.write(file);
        QVERIFY(open());
        // Null and empty differ here: null leaves the box alone, while "" empties it.
        if (!typed.isNull())
            typeInto(Form6->SpinEdit2, typed);
        // Pressing the button takes the focus from the box first, which clamps what was typed.
        QTest::mouseClick(Form6->Button1, Qt::LeftButton);
        QVERIFY(!Form6->isVisible());
        QCOMPARE(program->settings.text(), written);
        if (!typed.isNull() && typed.isEmpty())
            QCOMPARE(Form6->SpinEdit2->text(), QString()); // stays empty until the next show
        QVERIFY(program->dialogs.errors.isEmpty());
    }

    void keyboard()
    {
        program->settings.write("[Instellingen]\r\nBeurten overslaan=9\r\nWachttijd=30\r\n");
        QVERIFY(open());
        QCOMPARE(QApplication::focusWidget(), Form6->Button1);
        // Tab goes round Button1, Button2, SpinEdit1, SpinEdit2; the panels take no focus of their own.
        const QList<QWidget *> order{Form6->Button2, Form6->SpinEdit1, Form6->SpinEdit2, Form6->Button1};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }

        // The round ended on Button1, so this Escape and the Return below both go to that button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(Form6->isVisible());

        // Enter right after opening presses the focused "Instellingen bewaren".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!Form6->isVisible());
        QCOMPARE(program->settings.text(), QStringLiteral("[Instellingen]\nBeurten overslaan=3\nWachttijd=30\n"));
    }

    // Neither button is the window's default or cancel button.
    void enterAndEscapeInABoxPressNothing()
    {
        QVERIFY(open());
        // The 2 differs from the 0 loaded without a file, so a reload or reset of the box would be
        // noticed.
        typeInto(Form6->SpinEdit1, QStringLiteral("2"));
        QTest::keyClick(Form6->SpinEdit1, Qt::Key_Return);
        QTest::keyClick(Form6->SpinEdit1, Qt::Key_Escape);
        QVERIFY(Form6->isVisible());
        QCOMPARE(Form6->SpinEdit1->text(), QStringLiteral("2"));
        QVERIFY(!program->settings.exists());
    }

    void menuCommandShowsItModally()
    {
        program->start();
        bool wasModal = false;
        // Runs inside the modal loop that trigger() starts. Pressing Button1 saves and closes the
        // window, which lets trigger() return.
        QTimer::singleShot(0, this, [&] {
            wasModal = Form6->isVisible() && Form6->isModal();
            typeInto(Form6->SpinEdit1, QStringLiteral("1"));
            QTest::mouseClick(Form6->Button1, Qt::LeftButton);
        });
        Form1->Instellenopties1->trigger(); // returns when the window is closed
        QVERIFY(wasModal);
        QVERIFY(!Form6->isVisible());
        const TIniFile ini(program->settings.path());
        // The default -1 is neither expected value, so a key that was not written fails the test.
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Beurten overslaan"), -1), 1);
        // Saving writes both keys, also for the box that nobody touched.
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), -1), 15);
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_windows_settings.moc"
