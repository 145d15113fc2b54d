#include "platform/application.h"

#include <QApplication>

QString applicationTitle()
{
    return QStringLiteral("Zoppel");
}

void initApplication()
{
    QApplication::setApplicationName(applicationTitle());
    // The main window is hidden during a draw and the user may close the draw window then; only closing
    // the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
}

QIcon programIcon()
{
    return QIcon(QStringLiteral(":/zoppel.png"));
}
