#include "platform/tform.h"

#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/handler.h"
#include "platform/nativefocus.h"
#include "platform/windowkeeper.h"

#include <QAbstractNativeEventFilter>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

TForm *theMainForm = nullptr;

// The modal window comes on top again, where the compositor has put a window that it blocks over it. Where
// Qt follows the activation, a modal window that is active again needs nothing more, also when the blocked
// window was activated on the way back.
void putModalWindowOnTop(bool unlessActive)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    QTimer::singleShot(0, modal, [modal, unlessActive] {
        if (!modal->isVisible() || (unlessActive && modal->isActiveWindow()))
            return;
        if (auto *form = qobject_cast<TForm *>(modal)) {
            form->putOnTop();
        } else {
            modal->hide();
            modal->show();
        }
    });
}

// Through XWayland, Qt ignores the focus that the compositor gives a window a modal window blocks, so the
// window is never activated; the window system's own focus event tells.
class BlockedWindowFocus : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const QWidget *focused = focusedBySystem(eventType, message);
        if (!focused || !compositorStacksWindows())
            return false;
        const QWidget *modal = QApplication::activeModalWidget();
        if (modal && focused->window() != modal)
            putModalWindowOnTop(false);
        return false;
    }
};

// Qt exposes a top-level widget as a filler, which a screen reader neither announces as a window nor reads
// out; a dialog's loose texts it reads when the dialog comes up, and an alert it reads whole.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm *form) : QAccessibleWidget(form, QAccessible::Window) {}

    QAccessible::Role role() const override { return static_cast<const TForm *>(widget())->accessibleRole(); }
};

QAccessibleInterface *formAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TForm") && object && object->isWidgetType())
        return new FormAccessible(static_cast<TForm *>(object));
    return nullptr;
}

} // namespace

QWidget *modalOwner(const QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != window && modal->isVisible())
        return modal;
    return theMainForm && theMainForm != window && theMainForm->isVisible() ? theMainForm : nullptr;
}

bool compositorStacksWindows()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    // X11 through a Wayland compositor (XWayland, whose outputs it names XWAYLAND0 ...): the compositor
    // stacks these windows too, and ignores raise requests and "stay on top".
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->name().startsWith(QLatin1String("XWAYLAND"));
}

void keepModalWindowReachable(QWidget *window)
{
    keepOnScreen(window, [window] {
        window->hide();
        window->show();
    });
}

TForm::TForm(const QString &caption)
{
    setWindowTitle(caption);
    setFont(systemFont());
    setAttribute(Qt::WA_QuitOnClose, false);
    keepOnScreen(this, [this] { putOnTop(); });
    static const bool accessibleForms = (QAccessible::installFactory(formAccessible), true);
    Q_UNUSED(accessibleForms);
    static const bool boxesPlaced = (setBoxPlacement({modalOwner, keepModalWindowReachable}), true);
    Q_UNUSED(boxesPlaced);
    static BlockedWindowFocus blockedWindowFocus;
    static const bool focusWatched = (qApp->installNativeEventFilter(&blockedWindowFocus), true);
    Q_UNUSED(focusWatched);
}

QAccessible::Role TForm::accessibleRole() const
{
    if (m_accessibleRole != QAccessible::NoRole)
        return m_accessibleRole;
    return this == theMainForm ? QAccessible::Window : QAccessible::Dialog;
}

TForm *TForm::mainForm()
{
    return theMainForm;
}

void TForm::setMainForm(TForm *form)
{
    theMainForm = form;
}

void TForm::setBorder(Border border, BorderIcons icons, bool stayOnTop)
{
    m_border = border;
    Qt::WindowFlags flags = Qt::Window;
    if (border == Border::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (icons & SystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (icons & MinimizeBox)
            flags |= Qt::WindowMinimizeButtonHint;
        if (icons & MaximizeBox)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
}

void TForm::setClientSize(int width, int height)
{
    if (m_border == Border::Sizeable || m_border == Border::None)
        resize(width, height);
    else
        setFixedSize(width, height);
}

void TForm::Show()
{
    if (isHidden())
        show();
    else if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    else if (compositorStacksWindows() && !isActiveWindow() && this != theMainForm)
        putOnTop();
    raise();
    activateWindow();
}

void TForm::setVisible(bool visible)
{
    if (visible && isHidden())
        attachToOwner();
    QWidget::setVisible(visible);
}

void TForm::attachToOwner()
{
    if (this == theMainForm)
        return;
    // The help window is the only one shown modeless, and it belongs to the main window.
    QWidget *owner = windowModality() == Qt::NonModal ? theMainForm : modalOwner(this);
    if (owner && owner->isHidden())
        owner = nullptr;
    if (!windowHandle())
        create();
    QWindow *ownerWindow = owner ? owner->windowHandle() : nullptr;
    windowHandle()->setTransientParent(ownerWindow);
    // At start-up the help window is shown while the main window is still on its way to the screen, which
    // then puts the main window over it. Once the main window is there, the help window goes on top again.
    if (ownerWindow && !ownerWindow->isExposed())
        ownerWindow->installEventFilter(this);
}

void TForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A compositor does not keep a modal window above the window it blocks: a click on that window puts it
    // on top, and the modal window, the only one that takes input, would vanish behind it.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !compositorStacksWindows())
        return;
    if (QApplication::activeModalWidget() != this)
        putModalWindowOnTop(true);
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *ownerWindow = qobject_cast<QWindow *>(watched);
    if (event->type() == QEvent::Expose && ownerWindow && ownerWindow->isExposed()) {
        ownerWindow->removeEventFilter(this);
        if (isVisible() && windowHandle() && windowHandle()->transientParent() == ownerWindow)
            putOnTop();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm::putOnTop()
{
    if (!compositorStacksWindows()) {
        raise();
        return;
    }
    const QScopedValueRollback<bool> remapping(m_remapping, true);
    hide();
    show();
}

void TForm::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_modalLoop = &loop;
    Show();
    // FormShow may already have closed the window; a loop started now would never be told to end.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
}

void TForm::Close()
{
    close();
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_remapping)
        return;
    if (!m_shownBefore && m_centreOnFirstShow)
        centreOnScreen();
    m_shownBefore = true;
    runHandler([this] { FormShow(); });
}

void TForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && !m_remapping && m_modalLoop)
        m_modalLoop->quit();
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (!runHandler([this] { FormClose(); })) {
        event->ignore();
        return;
    }
    event->accept();
    if (this == theMainForm)
        QCoreApplication::quit();
}

void TForm::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // The frame is not known before the first show; the client size is close enough to centre by.
    const QSize size = frameGeometry().size().expandedTo(this->size());
    move(area.left() + qMax(0, (area.width() - size.width()) / 2),
         area.top() + qMax(0, (area.height() - size.height()) / 2));
}
