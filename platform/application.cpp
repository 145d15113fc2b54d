#include "platform/application.h"

#include "platform/fonts.h"

#include <QApplication>

QString applicationTitle()
{
    return QStringLiteral("Zoppel");
}

QString desktopEntryName()
{
    return QStringLiteral("example.dorvik.Zoppel");
}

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
    // The windows' own font for everything, the boxes and the menus included: one face to resolve at
    // start-up instead of the desktop's default face as well.
    QApplication::setFont(systemFont());
}

QIcon programIcon()
{
    return QIcon(QStringLiteral(":/zoppel.png"));
}
