/*
 * Creates labels, buttons, panels and pictures as children of the given parent, which then owns
 * and deletes them. The label makers leave placing and sizing to TLabel; the others start from the
 * caller's rectangle. Both kinds of panel take their frame from one shared helper.
 */
#include "platform/widgetfactory.h"

#include "platform/fonts.h"
#include "platform/tlabel.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

TLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, const QPoint &at)
{
    auto *label = new TLabel(QLatin1String(name), caption, parent);
    label->placeAt(at.x(), at.y());
    return label;
}

TLabel *makeRightAlignedLabel(QWidget *parent, const char *name, const QString &caption, int right, int top)
{
    auto *label = new TLabel(QLatin1String(name), caption, parent);
    // The final fit waits for the first show: with right at 104 and a caption 60 wide, the left
    // edge lands at 44.
    label->placeRightAligned(right, top);
    return label;
}

TLabel *makeWrappedLabel(QWidget *parent, const char *name, const QString &caption, const QPoint &at, int width)
{
    auto *label = new TLabel(QLatin1String(name), caption, parent);
    label->placeWrapped(at.x(), at.y(), width);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    return makeButton(parent, name, caption, geometry, msSansSerif());
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
                        const QFont &font)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(font);
    button->setGeometry(geometry);
    // Qt turns this on by itself only for buttons whose parent is a QDialog.
    button->setAutoDefault(true);
    return button;
}

namespace {

// Takes a QFrame so that it serves a QLabel too, which derives from it.
void raise(QFrame *panel, const char *name, const QRect &geometry)
{
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
}

} // namespace

QFrame *makeRaisedPanel(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *panel = new QFrame(parent);
    raise(panel, name, geometry);
    return panel;
}

QLabel *makeCaptionPanel(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *panel = new QLabel(caption, parent);
    // Without this QLabel would guess the format, and a caption that looks like markup would be
    // rendered as such.
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignCenter);
    raise(panel, name, geometry);
    return panel;
}

QLabel *makePicture(QWidget *parent, const char *name, const QPixmap &picture, const QRect &geometry,
                    const QString &description)
{
    auto *image = new QLabel(parent);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(geometry);
    if (!picture.isNull()) {
        image->setPixmap(picture);
        // Logical size, not pixels: 64 by 64 pixels at a device ratio of 2 gives 32 by 32.
        image->resize(picture.deviceIndependentSize().toSize());
    }
    image->setAccessibleName(description);
    return image;
}
