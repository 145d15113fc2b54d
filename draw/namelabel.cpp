/*
 * Lays the text out in lines and shrinks the font until they fit the label's height. Size queries
 * and painting share one search, fitted(), which remembers its last result. Painting then lays the
 * text out again in the font found, since the remembered result holds no lines.
 */
#include "draw/namelabel.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

NameLabel::NameLabel(QWidget *parent) : TLabel(QStringLiteral("Label1"), QString(), parent) {}

int NameLabel::heightForWidth(int width) const
{
    // The font is fitted to the label's present height, so the answer depends on that as well as
    // on the width.
    return fitted(width, height()).size.height();
}

QSize NameLabel::sizeHint() const
{
    return measure(font(), QWIDGETSIZE_MAX).size;
}

QSize NameLabel::minimumSizeHint() const
{
    return fitted(width(), height()).size;
}

void NameLabel::paintEvent(QPaintEvent *)
{
    const Fit fit = fitted(width(), height());
    QTextLayout layout;
    const Extent extent = layOut(layout, fit.font, width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Moved down so that marks reaching above the first line are not cut off at the label's top
    // edge.
    layout.draw(&painter, QPointF(0, extent.inkAbove));
}

NameLabel::Extent NameLabel::layOut(QTextLayout &layout, const QFont &font, int width) const
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setText(text());
    layout.setFont(font);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    QRectF ink;
    for (const QGlyphRun &run : layout.glyphRuns())
        ink |= run.boundingRect();
    const qreal above = std::max(0.0, -ink.top());
    const qreal height = above + std::max(y, ink.bottom());
    return {QSize(int(std::ceil(widest)), int(std::ceil(height))), above};
}

NameLabel::Extent NameLabel::measure(const QFont &font, int width) const
{
    QTextLayout layout;
    return layOut(layout, font, width);
}

NameLabel::Fit NameLabel::fitted(int width, int height) const
{
    // A change of text, area or font makes the kept fit invalid.
    if (m_fit && m_fitText == text() && m_fitArea == QSize(width, height) && m_fitFont == font())
        return *m_fit;
    QFont shown = font();
    Extent extent = measure(shown, width);
    // The first size that fits wins, so it is the largest. At the smallest size the text is kept
    // even if still too high. A font set in points has pixelSize() -1 and is never shrunk.
    for (int pixels = font().pixelSize() - 1; pixels >= SmallestPixelSize && extent.size.height() > height; --pixels) {
        shown.setPixelSize(pixels);
        extent = measure(shown, width);
    }
    m_fit = Fit{shown, extent.size};
    m_fitText = text();
    m_fitArea = QSize(width, height);
    m_fitFont = font();
    return *m_fit;
}
