#include "app/windowset.h"
#include "main/Unit1.h"
#include "platform/application.h"
#include "platform/core/modulefile.h"
#include "platform/core/sessionend.h"
#include "platform/dialogs.h"
#include "settings/core/inifile.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A program started from the share must outlive the share's connection, to save the typed names.
    keepModuleInMemory();
    initApplication();
    WindowSet windows;
    // The names typed since the last save survive a logout, a shutdown or a closed terminal.
    bool ended = false;
    onTerminationSignal(&app, [&ended] {
        Form1->saveAtSessionEnd();
        ended = true;
        QCoreApplication::exit(0);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [] { Form1->saveAtSessionEnd(); });
    Form1->show();
    if (settingsFilePath().isEmpty()) {
        std::fprintf(stderr,
                     "%s: the program's own folder can't be found, so zoppel.ini is neither read nor "
                     "written\n",
                     qPrintable(applicationTitle()));
        // From inside the event loop, so that a signal that ends the program ends it from the box as well.
        QTimer::singleShot(0, &app, [] {
            ShowErrorBox(QStringLiteral("De map van het programma is niet te vinden, dus zoppel.ini kan niet "
                                        "worden gelezen of geschreven"));
        });
    }
    // A box that the first show opened (a file that can't be read) runs before the event loop: a signal
    // that came meanwhile has ended that box, and the program ends with it.
    if (!ended)
        QApplication::exec();
    return 0;
}
