#pragma once

#include <functional>

class QWidget;

// Every desktop offers a minimise on every window, whatever the window asks for, and a window minimised
// there may never come back: without a task bar, with the main window blocked behind a minimised modal
// one, or hidden during a draw, nothing of the program is left on screen. So a window without a minimise
// box of its own (Qt::WindowMinimizeButtonHint) comes back at once, the same size, when it is minimised.
// While a window that has one is minimised, the others go with it, and come back when it comes back.
//
// The desktop tells of a minimise in one of three ways: an X11 window state, a press on Qt's own Wayland
// title bar (through Qt's window state too), or, where a Wayland desktop draws the title bar, no word at
// all: the window just stops being exposed. Wayland has no way back from a minimise for a program, so
// there putBack takes the window off the screen and puts it on again, without ending what it is doing.
void keepOnScreen(QWidget *window, std::function<void()> putBack);
