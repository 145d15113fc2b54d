#pragma once

#include <QIcon>
#include <QString>

// The application title: the name the system lists the program under, and the error box's caption.
QString applicationTitle();

// The desktop entry's name without ".desktop": the windows' app id on Wayland.
QString desktopEntryName();

// Sets the title and the program-wide behaviour every window relies on. Call once after QApplication.
void initApplication();

// The coffee maker with its jug: the main window's and the application's icon.
QIcon programIcon();
