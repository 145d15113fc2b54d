#include "platform/livenotice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>

namespace {

QAccessibleInterface *liveNoticeAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("LiveNotice"))
        return new QAccessibleWidget(static_cast<LiveNotice *>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

LiveNotice::LiveNotice(const QString &name, QWidget *parent) : QWidget(parent)
{
    static const bool accessibleNotices = (QAccessible::installFactory(liveNoticeAccessible), true);
    Q_UNUSED(accessibleNotices);
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();
    window()->installEventFilter(this);
}

void LiveNotice::announce(const QString &text)
{
    if (text == accessibleName())
        return;
    setAccessibleName(text);
    // The reader speaks a notification when it becomes showing.
    hide();
    show();
}

bool LiveNotice::eventFilter(QObject *watched, QEvent *event)
{
    // A notice belongs to its moment: shown again with its window, it would be read again.
    if (watched == window() && event->type() == QEvent::Hide)
        hide();
    return false;
}
