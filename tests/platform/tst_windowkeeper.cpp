#include "platform/tform.h"
#include "platform/windowkeeper.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

Q_DECLARE_METATYPE(Qt::WindowFlags)

namespace {

constexpr Qt::WindowFlags Titled =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// A window the desktop may minimise, and whether it was put back and how often.
struct Kept {
    QWidget window;
    int putBacks = 0;

    explicit Kept(Qt::WindowFlags flags, const QSize &size = {200, 120})
    {
        window.setWindowFlags(flags);
        window.setFixedSize(size);
        keepOnScreen(&window, [this] { ++putBacks; });
    }
    bool showActive()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // As the desktop does it: through the window's state, not the widget's own call.
    void minimizeByDesktop() { window.windowHandle()->setWindowStates(Qt::WindowMinimized); }
};

class Dialog : public TForm {
public:
    Dialog() : TForm(QStringLiteral("Instellingen"))
    {
        setBorder(Border::Single, SystemMenu);
        setClientSize(391, 317);
    }
};

// Until what the keeper put off to after the desktop's minimise has run.
void settle()
{
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
}

} // namespace

// What the program does when a desktop minimises a window that has no minimise box of its own.
class TestWindowKeeper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void minimisedWindow_data()
    {
        QTest::addColumn<Qt::WindowFlags>("flags");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("no minimise box") << Titled << false << true;
        QTest::newRow("no minimise box, modal") << Titled << true << true;
        QTest::newRow("with a maximise box only") << (Titled | Qt::WindowMaximizeButtonHint) << true << true;
        QTest::newRow("frameless") << (Qt::Window | Qt::FramelessWindowHint) << true << true;
        // A minimise hint on a window without a frame gives no box to come back by.
        QTest::newRow("frameless with a minimise hint")
            << (Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint) << false << true;
        QTest::newRow("with a minimise box stays minimised")
            << (Titled | Qt::WindowMinimizeButtonHint) << false << false;
    }
    void minimisedWindow()
    {
        QFETCH(Qt::WindowFlags, flags);
        QFETCH(bool, modal);
        QFETCH(bool, comesBack);
        Kept kept(flags);
        if (modal)
            kept.window.setWindowModality(Qt::ApplicationModal);
        QVERIFY(kept.showActive());
        kept.minimizeByDesktop();
        if (comesBack) {
            QTRY_VERIFY(!kept.window.isMinimized());
        } else {
            settle();
            QVERIFY(kept.window.isMinimized());
        }
        QVERIFY(kept.window.isVisible());
        QCOMPARE(kept.window.size(), QSize(200, 120));
        // Off Wayland the window system brings a window back from a minimise itself.
        QCOMPARE(kept.putBacks, 0);
    }

    // While the window with a minimise box is minimised, the program is in the task bar as a whole: the
    // others stay with it, and come back with it.
    void othersGoAndComeBackWithTheMainWindow()
    {
        Kept main(Titled | Qt::WindowMinimizeButtonHint, {300, 200});
        Kept help(Titled);
        QVERIFY(main.showActive());
        QVERIFY(help.showActive());
        main.minimizeByDesktop();
        QTRY_VERIFY(main.window.isMinimized());
        help.minimizeByDesktop();
        settle();
        QVERIFY(help.window.isMinimized());
        main.window.windowHandle()->setWindowStates(Qt::WindowNoState);
        QTRY_VERIFY(!help.window.isMinimized());
        QVERIFY(!main.window.isMinimized());
    }

    // A window hidden by the program is none of the keeper's business, minimised or not.
    void hiddenWindowStaysHidden()
    {
        Kept kept(Titled);
        QVERIFY(kept.showActive());
        kept.minimizeByDesktop();
        kept.window.hide();
        settle();
        QVERIFY(kept.window.isHidden());
    }

    // A window's modal show goes on through the minimise: the loop ends only when the window is closed.
    void modalShowGoesOnThroughAMinimise()
    {
        Dialog dialog;
        bool cameBack = false;
        bool stillInModalShow = false;
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.windowHandle()->setWindowStates(Qt::WindowMinimized);
            cameBack = QTest::qWaitFor([&] { return !dialog.isMinimized(); });
            stillInModalShow = dialog.isInModalShow() && dialog.isVisible();
            dialog.Close();
        });
        dialog.ShowModal();
        QVERIFY(cameBack);
        QVERIFY(stillInModalShow);
        QCOMPARE(dialog.size(), QSize(391, 317));
    }
};

QTEST_MAIN(TestWindowKeeper)
#include "tst_windowkeeper.moc"
