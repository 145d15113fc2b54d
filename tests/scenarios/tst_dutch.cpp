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
    // keys' ampersands and the shortcuts left out, and the text of the command it starts on.
    void openContextMenu(QWidget *field, QStringList &texts, QString &active)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // The first item is chosen once the menu is up.
            if (!menu || seen || !menu->activeAction())
                return;
            seen = true;
            auto text = [](const QAction *action) {
                return QString(action->text()).remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
            };
            for (const QAction *action : menu->actions()) {
                if (!action->isSeparator())
                    texts << text(action);
            }
            active = text(menu->activeAction());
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
        // A name typed in the field can be undone; the others offer nothing before selecting all.
        QTest::addColumn<QString>("first");
        QTest::newRow("names") << QStringLiteral("names") << QStringLiteral("Ongedaan maken");
        QTest::newRow("skip") << QStringLiteral("skip") << QStringLiteral("Alles selecteren");
        QTest::newRow("listing") << QStringLiteral("listing") << QStringLiteral("Alles selecteren");
    }

    void contextMenu()
    {
        QFETCH(QString, field);
        QFETCH(QString, first);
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
        if (widget == Form1->Memo1)
            QTest::keyClicks(widget, QStringLiteral("Anna"));

        QStringList texts;
        QString active;
        openContextMenu(widget, texts, active);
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
        // A screen reader does not see the menu come up, only the item it starts on.
        QCOMPARE(active, first);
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
