#include "platform/tlabel.h"

#include "platform/fonts.h"

#include <QMouseEvent>

TLabel::TLabel(const QString &name, const QString &caption, QWidget *parent) : QLabel(parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setFont(msSansSerif());
    setColour(Qt::black);
    setText(caption);
}

void TLabel::setCaption(const QString &caption)
{
    setText(caption);
    fit();
}

void TLabel::setColour(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void TLabel::placeAt(int left, int top)
{
    m_placed = true;
    m_fit = Fit::Left;
    m_anchor = left;
    move(left, top);
    fit();
}

void TLabel::placeRightAligned(int right, int top)
{
    m_placed = true;
    m_fit = Fit::Right;
    m_anchor = right;
    setAlignment(Qt::AlignRight | Qt::AlignTop);
    move(right - width(), top);
    fit();
}

void TLabel::placeWrapped(int left, int top, int width)
{
    m_placed = true;
    m_fit = Fit::Wrapped;
    m_anchor = left;
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setGeometry(left, top, width, 0);
    fit();
}

void TLabel::fit()
{
    // Measuring the caption is most of what a label costs, and nobody sees a label before it is first
    // shown: the hidden windows' labels wait for that. Not one in a layout, which must be sized before
    // the layout lays the window out at the show.
    if (m_placed && !m_shown && !isVisible()) {
        m_fitPending = true;
        return;
    }
    m_fitPending = false;
    switch (m_fit) {
    case Fit::Left:
        resize(sizeHint());
        break;
    case Fit::Right: {
        const QSize hint = sizeHint();
        setGeometry(m_anchor - hint.width(), y(), hint.width(), hint.height());
        break;
    }
    case Fit::Wrapped:
        resize(width(), heightForWidth(width()));
        break;
    }
}

bool TLabel::event(QEvent *event)
{
    // Sent before the window is put on the screen and before its show handler runs.
    if (event->type() == QEvent::Show) {
        m_shown = true;
        if (m_fitPending)
            fit();
    }
    return QLabel::event(event);
}

void TLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}
