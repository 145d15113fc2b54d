#include "platform/tform.h"

#include "platform/fonts.h"
#include "platform/handler.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

namespace {
TForm *theMainForm = nullptr;
}

TForm::TForm(const QString &caption)
{
    setWindowTitle(caption);
    setFont(systemFont());
    setAttribute(Qt::WA_QuitOnClose, false);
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
    raise();
    activateWindow();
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
    if (event->spontaneous())
        return;
    if (!m_shownBefore && m_centreOnFirstShow)
        centreOnScreen();
    m_shownBefore = true;
    runHandler([this] { FormShow(); });
}

void TForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_modalLoop)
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
