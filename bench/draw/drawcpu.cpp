// The processor time one whole draw takes, from the draw gate to the result window on the screen, against
// the wall time it lasts. Drives the real windows; run it on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen build/bench/draw/bench_drawcpu [draws]

#include "app/windowset.h"
#include "bench/draw/drawbench.h"
#include "draw/Unit5.h"
#include "main/Unit1.h"
#include "platform/application.h"
#include "platform/tmemo.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Takes the reading when the result window is shown, then lets the user dismiss it.
class ResultWatch : public QObject {
public:
    double cpu = 0;
    double wall = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == Form5 && event->type() == QEvent::Show) {
            cpu = processorSeconds();
            wall = wallSeconds();
            dismissResultSoon();
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int draws = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    initApplication();
    QTemporaryDir dir;
    if (!useSettingsFile(dir, "[Info]\r\nHelp=0\r\n[Instellingen]\r\nBeurten overslaan=1\r\n"))
        return 1;

    WindowSet windows;
    ResultWatch watch;
    Form5->installEventFilter(&watch);
    Form1->show();
    QCoreApplication::processEvents();

    double cpuTotal = 0;
    double wallTotal = 0;
    for (int draw = 0; draw < draws; ++draw) {
        Form1->Memo1->setLines({QStringLiteral("Anna"), QStringLiteral("Bart"), QStringLiteral("Cor"),
                                QStringLiteral("Dirk"), QStringLiteral("Eva"), QStringLiteral("Fenna")});
        Form1->Label4Click(); // ends the cool-down
        const double cpu0 = processorSeconds();
        const double wall0 = wallSeconds();
        Form1->Button1->click();
        const double cpu = watch.cpu - cpu0;
        const double wall = watch.wall - wall0;
        cpuTotal += cpu;
        wallTotal += wall;
        std::printf("draw %d: processor %.3f s, wall %.3f s, %.1f %% of one core\n", draw + 1, cpu, wall,
                    100 * cpu / wall);
    }
    std::printf("all %d draws: processor %.3f s, wall %.3f s, %.1f %% of one core\n", draws, cpuTotal, wallTotal,
                100 * cpuTotal / wallTotal);
    return 0;
}
