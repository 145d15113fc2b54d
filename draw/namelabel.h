#pragma once

#include "platform/tlabel.h"

#include <QFont>

#include <optional>

class QTextLayout;

// The chosen name: its lines centred, from the top down. A line breaks between words, and inside a word
// only where the word alone is wider than the label, so that a name without blanks still wraps instead of
// running off the screen. A name too long for the label at the designed size is drawn smaller, so that
// all of it stays on the screen.
class NameLabel : public TLabel {
    Q_OBJECT

public:
    explicit NameLabel(QWidget *parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The room the name takes in the label as it is now: no line is wider than the label.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int SmallestPixelSize = 8;

    struct Extent {
        QSize size;         // the widest line and the height, marks stacked above or below included
        qreal inkAbove = 0; // how far stacked marks reach above the first line
    };
    struct Fit {
        QFont font;
        QSize size;
    };

    Extent layOut(QTextLayout &layout, const QFont &font, int width) const;
    Extent measure(const QFont &font, int width) const;
    Fit fitted(int width, int height) const;

    mutable std::optional<Fit> m_fit;
    mutable QString m_fitText;
    mutable QSize m_fitArea;
    mutable QFont m_fitFont;
};
