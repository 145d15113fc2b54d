#include "main/Unit1.h"
#include "platform/spinedit.h"
#include "platform/tmemo.h"
#include "settings/Unit4.h"
#include "settings/Unit6.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <memory>

// Qt's own texts, the text fields' context menus above all, are Dutch like the program's, whatever the
// system's language: the test runs under en_US.
class TestDutch : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

    // Opens the focused control's context menu with Shift+F10, and returns the commands' texts, the access
    // keys' ampersands and the shortcuts left out.
    void openContextMenu(QWidget *field, QStringList &texts)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || seen)
                return;
            seen = true;
            for (const QAction *action : menu->actions()) {
                if (!action->isSeparator())
                    texts << QString(action->text()).remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
            }
            menu->close();
        });
        poll.start();
        // Returns when the menu has closed, or at once when no menu opened.
        QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(seen, 2000);
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->settings.write("[Info]\r\nHelp=0\r\n");
        program->start();
    }
    void cleanup() { program.reset(); }

    void contextMenu_data()
    {
        QTest::addColumn<QString>("field");
        for (const char *field : {"names", "skip", "listing"})
            QTest::newRow(field) << QString::fromLatin1(field);
    }

    void contextMenu()
    {
        QFETCH(QString, field);
        QWidget *widget = nullptr;
        QWidget *window = nullptr;
        if (field == QLatin1String("names")) {
            widget = Form1->Memo1, window = Form1;
        } else if (field == QLatin1String("skip")) {
            widget = Form6->SpinEdit1, window = Form6;
        } else {
            widget = Form4->Memo1, window = Form4;
        }
        if (window != Form1) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        QApplication::setActiveWindow(window);
        widget->setFocus();
        QTRY_VERIFY(widget->hasFocus());

        QStringList texts;
        openContextMenu(widget, texts);
        if (QTest::currentTestFailed())
            return;
        // The listing is read-only: it offers copying and selecting only.
        const QStringList expected =
            field == QLatin1String("listing")
                ? QStringList{QStringLiteral("Kopiëren"), QStringLiteral("Alles selecteren")}
                : QStringList{
                      QStringLiteral("Ongedaan maken"),   QStringLiteral("Opnieuw"), QStringLiteral("Knippen"),
                      QStringLiteral("Kopiëren"),         QStringLiteral("Plakken"), QStringLiteral("Verwijderen"),
                      QStringLiteral("Alles selecteren"),
                  };
        QCOMPARE(texts, expected);
        window->hide();
    }

    void programTextsStayAsTheyAre()
    {
        // Only Qt's texts are translated; the program's, the English menu titles included, are its own.
        QCOMPARE(Form1->File1->title(), QStringLiteral("&File"));
        QCOMPARE(Form1->Quit1->text(), QStringLiteral("&Quit"));
    }
};

QTEST_MAIN(TestDutch)
#include "tst_dutch.moc"
