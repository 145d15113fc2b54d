#include "platform/tform.h"

#include "platform/fonts.h"
#include "platform/handler.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

TForm *theMainForm = nullptr;

class ModalWindowKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::WindowStateChange && window->isModal() && window->isMinimized()) {
            // After the window manager has finished the minimise, or it would undo the restore.
            QTimer::singleShot(0, window, [window] {
                if (!window->isModal() || !window->isMinimized())
                    return;
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                window->raise();
                window->activateWindow();
            });
        }
        return false;
    }
};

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
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void keepModalWindowReachable(QWidget *window)
{
    window->installEventFilter(new ModalWindowKeeper(window));
}

TForm::TForm(const QString &caption)
{
    setWindowTitle(caption);
    setFont(systemFont());
    setAttribute(Qt::WA_QuitOnClose, false);
    keepModalWindowReachable(this);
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
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == this || !modal->isVisible())
        return;
    QTimer::singleShot(0, modal, [modal] {
        if (!modal->isVisible())
            return;
        if (auto *form = qobject_cast<TForm *>(modal)) {
            form->putOnTop();
        } else {
            modal->hide();
            modal->show();
        }
    });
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
