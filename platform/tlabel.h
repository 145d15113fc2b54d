#pragma once

#include <QLabel>

// A label that shows its caption as plain text and sizes itself to it, as the windows were laid out.
// A right-aligned label keeps its right edge when its caption changes; a wrapping label keeps its width
// and takes the height of its lines.
class TLabel : public QLabel {
    Q_OBJECT

public:
    TLabel(const QString &name, const QString &caption, QWidget *parent);

    void setCaption(const QString &caption);
    QString caption() const { return text(); }

    void setColour(const QColor &colour);
    void placeAt(int left, int top);            // left-aligned, sized to the caption
    void placeRightAligned(int right, int top); // right edge stays at `right`
    void placeWrapped(int left, int top, int width);

Q_SIGNALS:
    void clicked();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fit();

    enum class Fit { Left, Right, Wrapped } m_fit = Fit::Left;
    int m_anchor = 0; // the left edge, or the right edge of a right-aligned label
    bool m_pressed = false;
    bool m_placed = false;     // by one of the place functions, not by a layout
    bool m_shown = false;      // has been on the screen at least once
    bool m_fitPending = false; // the caption changed before that
};
