#include "controls/wexbmp16.h"

#include "platform/pictures.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

namespace {
constexpr int emptySide = 32; // the side of a control without a picture

// What a screen reader sees of the control: a button with a press action when a click does something,
// otherwise a picture. The accessible name is the control's own.
class AccessibleWexBmp : public QAccessibleWidget {
public:
    explicit AccessibleWexBmp(TWexBmp *control) : QAccessibleWidget(control) {}

    TWexBmp *control() const { return static_cast<TWexBmp *>(widget()); }

    QAccessible::Role role() const override
    {
        return control()->isClickable() ? QAccessible::Button : QAccessible::Graphic;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (control()->isClickable() && control()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        if (!control()->isClickable() || !control()->isEnabled())
            return;
        // Later, from the event loop: the click may open a modal window, and the assistive technology's
        // request must be answered first.
        QMetaObject::invokeMethod(control(), &TWexBmp::click, Qt::QueuedConnection);
    }
};

QAccessibleInterface *accessibleWexBmp(const QString &className, QObject *object)
{
    if (className == QLatin1String("TWexBmp") && object && object->isWidgetType())
        return new AccessibleWexBmp(static_cast<TWexBmp *>(object));
    return nullptr;
}

} // namespace

TWexBmp::TWexBmp(QWidget *parent) : QWidget(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleWexBmp);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    resize(emptySide, emptySide);
    // The paint covers the whole control, so the parent need not erase under it first: no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const QImage &TWexBmp::bitMap() const
{
    return pictureFor(devicePixelRatioF());
}

QImage &TWexBmp::editableBitMap()
{
    pictureFor(devicePixelRatioF());
    m_source.clear(); // what the caller draws is the picture from now on
    return m_bitMap;
}

void TWexBmp::setBitMap(const QImage &bitMap)
{
    m_source.clear();
    m_bitMap = bitMap;
    const QSize size = naturalSize(m_bitMap);
    m_recordedHeight = qint16(size.height());
    m_recordedWidth = qint16(size.width());
    adoptRecordedSize();
    update(); // a new picture of the same size must show too, though the size has not changed
}

bool TWexBmp::loadBitMap(const QString &path)
{
    // The header gives the size without decoding the pixels.
    const QSize size = pictureSize(path);
    if (size.isEmpty()) {
        qWarning("TWexBmp: cannot read the picture %s", qPrintable(path));
        setBitMap(QImage());
        return false;
    }
    m_bitMap = QImage();
    m_source = path;
    m_hasDoubleDensity = QFileInfo::exists(doubleDensityPath(path));
    m_decodedRatio = 0;
    m_recordedHeight = qint16(size.height());
    m_recordedWidth = qint16(size.width());
    adoptRecordedSize();
    update();
    return true;
}

void TWexBmp::adoptRecordedSize()
{
    resize(width(), m_recordedHeight);
    resize(m_recordedWidth, height());
    if (height() == 0)
        resize(width(), emptySide);
    if (width() == 0)
        resize(emptySide, height());
}

void TWexBmp::setTransparentColor(TColor colour)
{
    if (colour == m_transparentColor)
        return;
    m_transparentColor = colour;
    update();
}

void TWexBmp::setStretch(bool stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    update();
}

QColor TWexBmp::color() const
{
    const QWidget *parent = parentWidget();
    return parent ? parent->palette().color(parent->backgroundRole()) : palette().color(backgroundRole());
}

bool TWexBmp::isClickable() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TWexBmp::clicked));
}

void TWexBmp::click()
{
    Q_EMIT clicked();
}

const QImage &TWexBmp::pictureFor(qreal devicePixelRatio) const
{
    if (m_source.isEmpty())
        return m_bitMap;
    const qreal wanted = devicePixelRatio > 1 && m_hasDoubleDensity ? 2 : 1;
    if (wanted != m_decodedRatio) {
        QImage decoded = readPicture(wanted > 1 ? doubleDensityPath(m_source) : m_source);
        if (decoded.isNull() && wanted > 1)
            decoded = readPicture(m_source);
        else
            decoded.setDevicePixelRatio(wanted);
        m_bitMap = decoded;
        m_decodedRatio = wanted;
    }
    return m_bitMap;
}

QSize TWexBmp::naturalSize(const QImage &picture) const
{
    return picture.deviceIndependentSize().toSize();
}

QImage TWexBmp::withTransparentReplaced(const QImage &picture) const
{
    // A fresh image for every paint; only an exact match of the colour is replaced.
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb key = rgbFromTColor(m_transparentColor) & RGB_MASK;
    const QRgb fill = color().rgb();
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if ((line[x] & RGB_MASK) == key)
                line[x] = fill;
        }
    }
    return image;
}

void TWexBmp::paintEvent(QPaintEvent *)
{
    const QRect start = rect();
    QPainter painter(this);
    if (!painter.isActive())
        return;
    // The density of what is painted on: the screen's, or that of an image the control is rendered into.
    const QImage &picture = pictureFor(painter.paintEngine()->paintDevice()->devicePixelRatioF());

    if (picture.height() <= 0) {
        painter.fillRect(start, Qt::white);
        return;
    }
    const bool hasTransparent = m_transparentColor >= 0;
    const QImage shown = hasTransparent ? withTransparentReplaced(picture) : picture;

    if (m_stretch) {
        if (shown.hasAlphaChannel())
            painter.fillRect(start, color());
        painter.drawImage(QRectF(rect()), shown);
        return;
    }
    // Natural size: the control takes the picture's size; should it differ, this one paint still covers
    // the old area, and the resize paints again.
    const QSize natural = naturalSize(picture);
    resize(natural);
    if (shown.hasAlphaChannel() || start.width() > natural.width() || start.height() > natural.height())
        painter.fillRect(start, color());
    painter.drawImage(QPointF(0, 0), shown);
}

bool TWexBmp::event(QEvent *event)
{
    // The colour follows the parent's background, so repaint when it may have changed.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        update();
    return QWidget::event(event);
}

void TWexBmp::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QWidget::mousePressEvent(event);
}

void TWexBmp::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool over = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (over)
        click();
}
