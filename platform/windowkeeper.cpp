#include "platform/windowkeeper.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

bool mayBeMinimized(const QWidget *window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    return (flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::FramelessWindowHint);
}

// As the window system has it: a widget learns of a change of its window's state only later.
bool isMinimized(const QWidget *window)
{
    return window->windowHandle() && (window->windowHandle()->windowStates() & Qt::WindowMinimized);
}

// The program is in the task bar as a whole.
bool programMinimized()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QWidget *w) { return w->isVisible() && mayBeMinimized(w) && isMinimized(w); });
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

class WindowKeeper : public QObject {
public:
    WindowKeeper(QWidget *window, std::function<void()> putBack)
        : QObject(window)
        , m_window(window)
        , m_putBack(std::move(putBack))
    {
        window->installEventFilter(this);
        watchWindow();
        keepers().append(this);
    }
    ~WindowKeeper() override { keepers().removeOne(this); }

    // Where the desktop brought the program back, it may have left the others minimised.
    static void bringBackMinimized()
    {
        for (WindowKeeper *keeper : keepers()) {
            if (isMinimized(keeper->m_window))
                keeper->bringBackLater();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show)
            watchWindow();
        else if (watched == m_watched && event->type() == QEvent::Expose)
            exposeChanged();
        return false;
    }

private:
    static QList<WindowKeeper *> &keepers()
    {
        static QList<WindowKeeper *> all;
        return all;
    }

    void watchWindow()
    {
        QWindow *window = m_window->windowHandle();
        if (!window || window == m_watched)
            return;
        if (m_watched) {
            m_watched->removeEventFilter(this);
            m_watched->disconnect(this);
        }
        m_watched = window;
        m_minimized = window->windowStates() & Qt::WindowMinimized;
        connect(window, &QWindow::windowStateChanged, this, &WindowKeeper::stateChanged);
        if (onWayland())
            window->installEventFilter(this);
    }

    void stateChanged(Qt::WindowState state)
    {
        const bool minimized = state == Qt::WindowMinimized;
        const bool restored = m_minimized && !minimized;
        m_minimized = minimized;
        if (!mayBeMinimized(m_window)) {
            if (minimized)
                bringBackLater();
        } else if (restored) {
            bringBackMinimized();
        }
    }

    // A window that was on screen and is no longer, though nobody hid it: what a Wayland desktop that draws
    // the title bar leaves of a minimise. Only once per time on screen, so that a window that a locked
    // screen keeps off is not put back again and again. Not a window under a modal one of the program's:
    // sway stops drawing the draw window under the full-screen result window, and putting it back would
    // cover the result.
    void exposeChanged()
    {
        if (m_watched->isExposed()) {
            m_exposed = true;
            return;
        }
        if (!m_exposed)
            return;
        m_exposed = false;
        const QWidget *modal = QApplication::activeModalWidget();
        const bool underAModalWindow = modal && modal != m_window && modal->isVisible();
        if (m_window->isVisible() && !mayBeMinimized(m_window) && !underAModalWindow)
            bringBackLater();
    }

    // After the desktop has finished the minimise, or it would undo the way back.
    void bringBackLater()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            bringBack();
        });
    }

    void bringBack()
    {
        if (!m_watched || !m_window->isVisible() || mayBeMinimized(m_window) || programMinimized())
            return;
        if (isMinimized(m_window))
            m_watched->setWindowStates(m_watched->windowStates() & ~Qt::WindowMinimized);
        if (onWayland()) {
            m_exposed = false;
            m_putBack();
        }
        m_window->raise();
        m_window->activateWindow();
    }

    QWidget *m_window;
    std::function<void()> m_putBack;
    QPointer<QWindow> m_watched;
    bool m_minimized = false;
    bool m_exposed = false;
    bool m_pending = false;
};

} // namespace

void keepOnScreen(QWidget *window, std::function<void()> putBack)
{
    new WindowKeeper(window, std::move(putBack));
}
