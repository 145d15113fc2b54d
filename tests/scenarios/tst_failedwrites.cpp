// A write that the settings file refuses: each window that writes shows "Unable to write to <path>.",
// stays open, leaves the file as it was, and the same action goes through once the file can be written.
#include "main/Unit1.h"
#include "settings/Unit6.h"
#include "settings/Unit7.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include "platform/spinedit.h"
#include "platform/tmemo.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The file's text appears in two forms: "before" is written and compared as raw bytes with \r\n
// line ends, while "after" is compared with the fixture's text form, which has \n.
struct Case {
    QByteArray before;
    std::function<QWidget *()> open; // shows the window, returns it
    std::function<void()> act;       // the user's action that writes
    QString after;                   // the file once the action went through
};

// Any name other than "help" and "settings" gets the main window's case. The lambdas capture
// nothing and read the Form pointers when they are called, so a case can be built before the
// program has created its windows.
Case caseFor(const QString &window)
{
    if (window == QLatin1String("help"))
        return {"[Info]\r\nHelp=1\r\n",
                [] {
                    Form7->Show();
                    // The click flips the box that Help=1 stands for, so the write that goes
                    // through leaves Help=0.
                    QTest::mouseClick(Form7->CheckBox1, Qt::LeftButton);
                    return static_cast<QWidget *>(Form7);
                },
                [] { QTest::mouseClick(Form7->Button1, Qt::LeftButton); }, QStringLiteral("[Info]\nHelp=0\n")};
    if (window == QLatin1String("settings"))
        return {"[Instellingen]\r\nBeurten overslaan=1\r\nWachttijd=20\r\n",
                [] {
                    Form6->show();
                    // 45 differs from the 20 in the file, so a write shows; the other key must
                    // come through as 1.
                    Form6->SpinEdit2->setValue(45);
                    return static_cast<QWidget *>(Form6);
                },
                [] { QTest::mouseClick(Form6->Button1, Qt::LeftButton); },
                QStringLiteral("[Instellingen]\nBeurten overslaan=1\nWachttijd=45\n")};
    return {"[Deelnemers]\r\nAnna=Anna\r\n",
            [] {
                // Replaces the whole list: Anna must be gone from the file afterwards, and Bram is
                // saved as Bram=Bram.
                Form1->Memo1->setPlainText(QStringLiteral("Bram\n"));
                return static_cast<QWidget *>(Form1);
            },
            [] { Form1->close(); }, QStringLiteral("[Deelnemers]\nBram=Bram\n")};
}

} // namespace

class TestFailedWrites : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

private Q_SLOTS:
    void init() { program = std::make_unique<ProgramFixture>(); }
    void cleanup() { program.reset(); }

    void failedWriteKeepsTheWindowOpen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("help window, Sluiten") << QStringLiteral("help");
        QTest::newRow("settings window, Instellingen bewaren") << QStringLiteral("settings");
        QTest::newRow("main window, closed") << QStringLiteral("main");
    }

    void failedWriteKeepsTheWindowOpen()
    {
        QFETCH(QString, window);
        const Case c = caseFor(window);
        program->settings.write(c.before);
        if (window == QLatin1String("main"))
            program->start();
        else
            program->create();
        QWidget *shown = c.open();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        {
            const ReadOnlyFile readOnly(program->settings.path());
            c.act();
            QCOMPARE(
                program->dialogs.errors,
                QStringList{
                    QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(program->settings.path()))});
            QVERIFY(shown->isVisible());
            QCOMPARE(program->settings.bytes(), c.before);
        }
        c.act();
        QVERIFY(!shown->isVisible());
        QCOMPARE(program->dialogs.errors.size(), 1);
        QCOMPARE(program->settings.text(), c.after);
    }

    // A copy started while the share was away (its zoppel.ini in a share that is not mounted) says
    // so, and never saves the names typed into it over the team's file once the share is back: not at the
    // close, not at a draw. The window keeps what was typed.
    void fileNeverReadIsNeverSavedOver()
    {
        // The settings file in a folder that is not there, as in a share that is not mounted.
        const QString share = program->settings.dir() + QLatin1String("/share");
        const QString file = share + QLatin1String("/zoppel.ini");
        setSettingsFilePathForTesting(file);
        program->start();
        const QString path = QDir::toNativeSeparators(file);
        QCOMPARE(program->dialogs.errors, QStringList{QStringLiteral("Unable to read %1.").arg(path)});
        QCOMPARE(Form1->Memo1->lines(), QStringList());

        const QByteArray team = "[Info]\r\nRun=01-01-1980 00:00:00\r\n[Deelnemers]\r\nAnna=Anna\r\nBram=Bram\r\n";
        QVERIFY(QDir().mkpath(share));
        QFile teamFile(file);
        QVERIFY(teamFile.open(QIODevice::WriteOnly) && teamFile.write(team) == team.size());
        teamFile.close();
        Form1->Memo1->setPlainText(QStringLiteral("Carla\n"));
        const QString refused = QStringLiteral("Unable to write to %1.").arg(path);
        Form1->Button1->click();
        QCOMPARE(program->dialogs.errors.size(), 2);
        QCOMPARE(program->dialogs.errors.last(), refused);
        Form1->close();
        QCOMPARE(program->dialogs.errors.size(), 3);
        QCOMPARE(program->dialogs.errors.last(), refused);
        QVERIFY(Form1->isVisible());
        QCOMPARE(Form1->Memo1->lines(), QStringList{QStringLiteral("Carla")});
        QVERIFY(teamFile.open(QIODevice::ReadOnly));
        QCOMPARE(teamFile.readAll(), team);
    }
};

QTEST_MAIN(TestFailedWrites)
#include "tst_failedwrites.moc"
