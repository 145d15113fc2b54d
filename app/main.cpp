#include "app/windowset.h"
#include "main/Unit1.h"
#include "platform/application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initApplication();
    WindowSet windows;
    Form1->show();
    QApplication::exec();
    return 0;
}
