#include "platform/livenotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class LiveNoticeAccessible : public QAccessibleWidget {
public:
    explicit LiveNoticeAccessible(LiveNotice *notice) : QAccessibleWidget(notice, QAccessible::Notification) {}
};

QAccessibleInterface *liveNoticeAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("LiveNotice"))
        return new LiveNoticeAccessible(static_cast<LiveNotice *>(object));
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
}

void LiveNotice::announce(const QString &text)
{
    setAccessibleName(text);
    // The reader speaks a notification when it becomes showing.
    hide();
    show();
}
