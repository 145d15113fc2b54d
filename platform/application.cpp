#include "platform/application.h"

#include "platform/fonts.h"
#include "platform/pictures.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QIconEngine>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

QString applicationTitle()
{
    return QStringLiteral("Zoppel");
}

QString desktopEntryName()
{
    return QStringLiteral("example.dorvik.Zoppel");
}

namespace {

// The program's texts are Dutch whatever the system's language, so Qt's own texts are Dutch as well.
void installQtTranslation()
{
    const QString name = QStringLiteral("qtbase_nl");
    if (qApp->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *translator = new QTranslator(qApp);
    translator->setObjectName(name);
    if (translator->load(QStringLiteral(":/translations/%1.qm").arg(name)))
        QCoreApplication::installTranslator(translator);
}

// Shift+F10 opens the focused control's context menu, as the Menu key does: keyboard users expect both.
// Opened either way, the menu starts on its first item.
class ContextMenuKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ContextMenu && watched->isWidgetType() &&
            static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard)
            QTimer::singleShot(0, this, &selectFirstItem);
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->contextMenuPolicy() == Qt::NoContextMenu || widget->contextMenuPolicy() == Qt::PreventContextMenu)
            return false;
        // Where Qt puts a menu opened by the Menu key: at the text cursor, else in the middle.
        const QRect cursor = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint at = cursor.isValid() ? cursor.center() : widget->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), key->modifiers());
        QCoreApplication::sendEvent(widget, &menu);
        return true;
    }

private:
    // A menu opened by a key starts on its first item, so that a screen reader, which does not see the
    // menu itself come up, speaks that item at once.
    static void selectFirstItem()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || menu->activeAction())
            return;
        const QList<QAction *> items = menu->actions();
        const auto first = std::find_if(items.begin(), items.end(), [](const QAction *item) {
            return item->isVisible() && item->isEnabled() && !item->isSeparator();
        });
        if (first != items.end())
            menu->setActiveAction(*first);
    }
};

// An icon that is made only when something asks for its pictures.
class DeferredIcon : public QIconEngine {
public:
    explicit DeferredIcon(std::function<QIcon()> make) : m_make(std::move(make)) {}

    // QIcon hands its engine sizes in device pixels; the icon made is asked for the same pixels.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state).size();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIcon"); }
    QIconEngine *clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon &icon()
    {
        if (m_make) {
            m_icon = m_make();
            m_make = nullptr;
        }
        return m_icon;
    }

    std::function<QIcon()> m_make;
    QIcon m_icon;
};

// Qt's style, except that the arrow of a menu bar's overflow button is read when it is first drawn. The
// bar asks for it as it is created, and the style reads it with Qt's image reader, which loads every image
// format plug-in first; the main window's menu bar never overflows.
class ProgramStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (standardIcon != SP_ToolBarHorizontalExtensionButton || option)
            return QProxyStyle::standardIcon(standardIcon, option, widget);
        const QPointer<const QStyle> style = baseStyle();
        const QPointer<const QWidget> asking = widget;
        return QIcon(new DeferredIcon([style, asking, standardIcon] {
            return style ? style->standardIcon(standardIcon, nullptr, asking) : QIcon();
        }));
    }

    // Qt hands a gradient fill of many rows to its thread pool, whose threads then start in the first
    // paint: a tall bar is drawn as pictures of fewer rows. Not as clipped bands: the style's own clips
    // replace a band's. The groove covers the whole bar, so the pictures give the same pixels.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        const qreal density = painter->device()->devicePixelRatio();
        const int band = std::max(1, int(BandRows / density));
        // At a fractional density a band's edge may fall inside a pixel of the screen.
        if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarGroove) || bar->rect.height() <= band ||
            density != std::floor(density)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect whole = bar->rect;
        for (int top = whole.top(); top <= whole.bottom(); top += band) {
            const QRect part(whole.left(), top, whole.width(), std::min(band, whole.bottom() + 1 - top));
            QImage picture((QSizeF(part.size()) * density).toSize(), QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(density);
            picture.fill(Qt::transparent);
            QPainter inPicture(&picture);
            inPicture.setRenderHints(painter->renderHints());
            inPicture.translate(-part.topLeft());
            QProxyStyle::drawComplexControl(control, option, &inPicture, widget);
            inPicture.end();
            painter->drawImage(part.topLeft(), picture);
        }
    }

private:
    // Qt's raster engine shares out a fill of 96 rows or more.
    static constexpr int BandRows = 64;
};

void installStyle()
{
    if (qApp->findChild<ProgramStyle *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    QApplication::setStyle(new ProgramStyle);
}

void installContextMenuKey()
{
    const QString name = QStringLiteral("contextMenuKey");
    if (qApp->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new ContextMenuKey(qApp);
    filter->setObjectName(name);
    qApp->installEventFilter(filter);
}

} // namespace

void initApplication()
{
    QApplication::setApplicationName(applicationTitle());
    // Wayland's app id; with it the shell ties the windows to the desktop entry, its name and its icon. On
    // X11 the class in WM_CLASS is the application name, which the entry's StartupWMClass names.
    QGuiApplication::setDesktopFileName(desktopEntryName());
    // The main window is hidden during a draw and the user may close the draw window then; only closing
    // the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    installQtTranslation();
    installStyle();
    installContextMenuKey();
    // The windows' own font for everything, the boxes and the menus included: one face to resolve at
    // start-up instead of the desktop's default face as well.
    QApplication::setFont(systemFont());
}

QIcon programIcon()
{
    return pictureIcon(QStringLiteral(":/zoppel.bmp"));
}
