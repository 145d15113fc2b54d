/*
 * Finds the widget whose window an XCB focus-in event names.
 */
#include "platform/nativefocus.h"

#include <xcb/xcb.h>

QWidget *focusedBySystem(const QByteArray &eventType, void *message)
{
    if (eventType != "xcb_generic_event_t")
        return nullptr;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events from SendEvent: 0x89 counts as 9, FocusIn.
    if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
        return nullptr;
    return QWidget::find(WId(reinterpret_cast<const xcb_focus_in_event_t *>(event)->event));
}
