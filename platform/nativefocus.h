#pragma once

#include <QByteArray>
#include <QWidget>

// The window of ours that a native event of the window system says got the focus, or null: what Qt may
// not pass on where a compositor stacks the windows. One version per window system (nativefocus_*.cpp).
QWidget *focusedBySystem(const QByteArray &eventType, void *message);
