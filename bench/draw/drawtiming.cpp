// How faithfully the draw's stepping keeps to its planned intervals. Drives the real windows through whole
// draws and records, for every tick after a draw's first, the interval the timer was given before the tick
// against the time measured since the tick before it. Prints every sample as JSON on stdout and a summary
// on stderr:
//   build/bench/bench_drawtiming [draws]          (on an X display, or with QT_QPA_PLATFORM=offscreen)

#include "app/windowset.h"
#include "bench/draw/drawbench.h"
#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "main/Unit1.h"
#include "platform/application.h"
#include "platform/tmemo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Sample {
    int draw;
    int tick;          // 2 for the second tick of a draw, the first one measured
    int planned;       // ms: the timer's interval as the tick before this one left it
    qint64 measuredNs; // since the timeout of the tick before
    qint64 handlerNs;  // how long the tick before took in its handler (0 when it was the last of a draw)
};

// Stamps every timeout of the draw's timer before the window's own handler sees it. The timer emits its
// timeout from its timer event, so a filter on that event runs first; that matters for the last tick of a
// draw, whose handler returns only after the result window has been dismissed. A second connection to the
// timeout, after the window's, times the handler of the ordinary ticks.
class TickWatch : public QObject {
public:
    std::vector<Sample> samples;
    int draw = 0;

    void startDraw()
    {
        ++draw;
        m_tick = 0;
        m_handlerNs = 0;
    }

    void afterHandler() { m_handlerNs = m_clock.nsecsElapsed() - m_last; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == Form3->Timer1 && event->type() == QEvent::Timer) {
            const qint64 now = m_clock.nsecsElapsed();
            ++m_tick;
            if (m_tick > 1)
                samples.push_back({draw, m_tick, Form3->Timer1->interval(), now - m_last, m_handlerNs});
            m_last = now;
            m_handlerNs = 0;
        }
        return false;
    }

private:
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    qint64 m_last = 0;
    qint64 m_handlerNs = 0;
    int m_tick = 0;
};

// Lets the user dismiss the result window at once: its ten blinks stepped by hand, then its button.
class ResultDismisser : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == Form5 && event->type() == QEvent::Show) {
            dismissResultSoon();
        }
        return false;
    }
};

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const auto below = std::size_t(std::floor(at));
    const auto above = std::min(below + 1, values.size() - 1);
    return values[below] + (at - double(below)) * (values[above] - values[below]);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int draws = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    initApplication();
    QTemporaryDir dir;
    if (!useSettingsFile(dir, "[Info]\r\nHelp=0\r\n"))
        return 1;

    WindowSet windows;
    TickWatch ticks;
    ResultDismisser dismisser;
    Form3->Timer1->installEventFilter(&ticks);
    QObject::connect(Form3->Timer1, &QTimer::timeout, &ticks, [&ticks] { ticks.afterHandler(); });
    Form5->installEventFilter(&dismisser);
    Form1->show();
    QCoreApplication::processEvents();

    for (int draw = 0; draw < draws; ++draw) {
        Form1->Memo1->setLines({QStringLiteral("Anna"), QStringLiteral("Bart"), QStringLiteral("Cor"),
                                QStringLiteral("Dirk"), QStringLiteral("Eva"), QStringLiteral("Fenna")});
        Form1->Label4Click(); // ends the cool-down
        ticks.startDraw();
        Form1->Button1->click();
    }

    std::vector<double> errors;
    std::printf("{\"platform\": \"%s\", \"draws\": %d, \"samples\": [\n", qPrintable(QGuiApplication::platformName()),
                draws);
    for (std::size_t i = 0; i < ticks.samples.size(); ++i) {
        const Sample &s = ticks.samples[i];
        std::printf(
            " {\"draw\": %d, \"tick\": %d, \"planned_ms\": %d, \"measured_ns\": %lld, \"handler_ns\": %lld}%s\n",
            s.draw, s.tick, s.planned, static_cast<long long>(s.measuredNs), static_cast<long long>(s.handlerNs),
            i + 1 < ticks.samples.size() ? "," : "");
        errors.push_back(std::abs(double(s.measuredNs) / 1e6 - s.planned));
    }
    std::printf("]}\n");
    if (!errors.empty())
        std::fprintf(stderr, "%d draws, %zu intervals: |measured - planned| median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                     draws, errors.size(), quantile(errors, 0.5), quantile(errors, 0.95),
                     *std::max_element(errors.begin(), errors.end()));
    return 0;
}
