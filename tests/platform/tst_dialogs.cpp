/*
 * Opens real message boxes and checks what they show, which window owns them and that a minimised
 * one returns. Opening a box blocks until it is closed, so each test starts a polling timer first;
 * the timer fires in the box's own event loop, reads the box and closes it, and the comparisons
 * follow once the opening call has returned. inspect() does this for the tests of content, while
 * the owner test has a poll of its own because it needs several looks at the same box.
 */
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/tform.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

// The real boxes, looked at while they are open.
class TestDialogs : public QObject {
    Q_OBJECT

    struct Seen {
        // Copies of the box's properties, so that the tests need not reach into a box that has
        // closed.
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        Qt::TextFormat format = Qt::AutoText;
        bool onTop = false;
    };

    // Opens the box through `show` and records it from a timer, then closes it.
    Seen inspect(const std::function<void()> &show)
    {
        Seen seen;
        bool done = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            // Null until a message box is the active modal widget; the next tick then tries again.
            // The flag keeps a later tick from recording twice.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || done)
                return;
            done = true;
            // The order must match the fields of Seen. The empty braces are the buttons, which the
            // loop below fills in.
            seen = {box->windowTitle(), box->text(),
                    box->icon(),        {},
                    box->textFormat(),  box->windowFlags().testFlag(Qt::WindowStaysOnTopHint)};
            for (QAbstractButton *button : box->buttons())
                seen.buttons.append(button->text());
            box->accept();
        });
        poll.start();
        show();
        // QVERIFY leaves with a plain return, which a function returning Seen can't have, so it
        // sits in a lambda of its own. When it fails, the test is marked failed and inspect()
        // still returns the default values.
        [&] { QVERIFY(done); }();
        return seen;
    }

private Q_SLOTS:
    void initTestCase() { initApplication(); }

    void messageBox()
    {
        const Seen box = inspect([] { ShowMessage(QStringLiteral("<b>Eerste</b> regel\r\ntweede")); });
        QCOMPARE(box.caption, QFileInfo(QApplication::applicationFilePath()).fileName());
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("&OK")});
        // The line break \r\n arrives as \n, and the tags stay in the text as typed, because the
        // format is plain text.
        QCOMPARE(box.text, QStringLiteral("<b>Eerste</b> regel\ntweede"));
        QCOMPARE(box.format, Qt::PlainText);
        // Above the help window, which stays on top of ordinary windows.
        QVERIFY(box.onTop);
    }

    void errorBox()
    {
        const Seen box = inspect([] { ShowErrorBox(QStringLiteral("Unable to write to /x/zoppel.ini")); });
        QCOMPARE(box.caption, QStringLiteral("Zoppel"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("&OK")});
        // The box adds the full stop; the message was passed without one.
        QCOMPARE(box.text, QStringLiteral("Unable to write to /x/zoppel.ini."));
        QVERIFY(box.onTop);
    }

    // A box belongs to the modal window open, else to the main window while it is on screen, and a
    // minimised box comes straight back: the windows' base tells the boxes both.
    void boxBelongsToTheWindowItWasOpenedFrom_data()
    {
        QTest::addColumn<bool>("mainShown");
        QTest::addColumn<bool>("modalOpen");
        QTest::addColumn<QString>("owner");
        // The owner is the title of the expected window. An empty one means that the box has no
        // parent window.
        QTest::newRow("the main window") << true << false << "main";
        QTest::newRow("a modal window over it") << true << true << "modal";
        QTest::newRow("the main window hidden") << false << false << "";
    }
    void boxBelongsToTheWindowItWasOpenedFrom()
    {
        QFETCH(bool, mainShown);
        QFETCH(bool, modalOpen);
        QFETCH(QString, owner);
        TForm main(QStringLiteral("main"));
        TForm::setMainForm(&main);
        // Used as a scope guard: its deleter frees nothing, it only clears the main form. Declared
        // after main, it runs before main is destroyed, also when a failed check returns early.
        const std::unique_ptr<TForm, void (*)(TForm *)> unset(&main, [](TForm *) { TForm::setMainForm(nullptr); });
        main.setVisible(mainShown);
        TForm modal(QStringLiteral("modal"));
        modal.setWindowModality(Qt::ApplicationModal);
        modal.setVisible(modalOpen);

        QString seenOwner = QStringLiteral("none yet");
        bool cameBack = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            // In the row with a modal window this can be that TForm until the box opens above it;
            // the cast then gives null and the poll goes on.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The first look notes the owner and minimises the box, later ones wait until it is
            // restored. The marker text differs from an empty string, which is a valid result
            // here.
            if (seenOwner == QLatin1String("none yet")) {
                const QWindow *parent = box->windowHandle()->transientParent();
                seenOwner = parent ? parent->title() : QString();
                box->setWindowState(Qt::WindowMinimized);
                return;
            }
            if (box->isMinimized())
                return;
            cameBack = true;
            box->accept();
        });
        poll.start();
        // Ends the wait if the box never comes back: it closes with cameBack still false and the
        // test fails instead of hanging. With poll as its context the shot is dropped when the row
        // ends, so it can't close the box of a later row.
        QTimer::singleShot(5000, &poll, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->reject();
        });
        ShowMessage(QStringLiteral("tekst"));
        QCOMPARE(seenOwner, owner);
        QVERIFY(cameBack);
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
