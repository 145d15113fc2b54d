/*
 * Opens the message box and the error box for real and compares what they display with fixed
 * values. A test hands inspect() a lambda that opens one box; a timer reads the box while that
 * call is still running, then accepts it so that the call can return. The comparisons use the
 * recorded copy, after the box has closed.
 */
#include "platform/application.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The real boxes, looked at while they are open.
class TestDialogs : public QObject {
    Q_OBJECT

    struct Seen {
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
        // The opening call blocks in the box's own event loop, so the reading must come from a
        // timeout fired inside that loop. Ticks without an active message box, or after the
        // reading, do nothing.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || done)
                return;
            done = true;
            seen = {box->windowTitle(), box->text(),
                    box->icon(),        {},
                    box->textFormat(),  box->windowFlags().testFlag(Qt::WindowStaysOnTopHint)};
            for (QAbstractButton *button : box->buttons())
                seen.buttons.append(button->text());
            box->accept();
        });
        poll.start();
        show();
        // QVERIFY leaves its function with a bare return, which inspect() cannot do as it returns
        // a Seen, hence the lambda. After a failure inspect() still returns the defaults.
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
        // CR LF comes out as one LF, and the tags stay literal text.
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
        // The closing full stop is added to the message passed in.
        QCOMPARE(box.text, QStringLiteral("Unable to write to /x/zoppel.ini."));
        QVERIFY(box.onTop);
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
