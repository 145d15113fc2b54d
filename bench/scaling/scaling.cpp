// How a key press in the names field and the draw gate grow with the length of the list. Drives the real
// windows on a real display (the runner's Xvfb) and prints one JSON object:
//   build/bench/bench_scaling 1000 10000 50000

#include "app/windowset.h"
#include "bench/draw/drawbench.h"
#include "draw/Unit3.h"
#include "main/Unit1.h"
#include "platform/application.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Keys = 40;
constexpr int Gates = 5;

QByteArray settingsWithNames(int count)
{
    // No cool-down, so every gate lets the draw start.
    QByteArray text = "[Info]\r\nHelp=0\r\n[Instellingen]\r\nWachttijd=0\r\n[Deelnemers]\r\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = "Deelnemer " + QByteArray::number(i);
        text += name + '=' + name + "\r\n";
    }
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Until the window's first expose: the moment it can be seen.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(const QElapsedTimer &clock) : m_clock(clock) {}
    qint64 exposedAt = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && exposedAt < 0 && static_cast<QWindow *>(watched)->isExposed())
            exposedAt = m_clock.nsecsElapsed();
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

// One key typed at the end of the list, then taken back, each until its repaint is done.
double keyMilliseconds()
{
    TMemo *memo = Form1->Memo1;
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < Keys; ++i) {
        const bool typing = i % 2 == 0;
        clock.start();
        if (typing)
            QTest::keyClick(memo, Qt::Key_A);
        else
            QTest::keyClick(memo, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// Enter on the draw button to the draw window exposed on the screen, each of the rounds. The draw is then
// stopped and the main window comes back for the next round.
std::vector<double> gateMilliseconds()
{
    std::vector<double> times;
    for (int i = 0; i < Gates; ++i) {
        Form1->Button1->setFocus();
        QElapsedTimer clock;
        ExposeWatch watch(clock);
        Form3->winId();
        Form3->windowHandle()->installEventFilter(&watch);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (watch.exposedAt >= 0 && Form3->isVisible()) {
                Form3->Timer1->stop();
                Form3->hide();
            }
        });
        poll.start(1);
        clock.start();
        QTest::keyClick(Form1->Button1, Qt::Key_Return);
        poll.stop();
        Form3->windowHandle()->removeEventFilter(&watch);
        times.push_back(watch.exposedAt / 1e6);
        Form1->show();
        if (!QTest::qWaitForWindowExposed(Form1))
            break;
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initApplication();
    QJsonArray results;
    for (int i = 1; i < argc; ++i) {
        const int names = std::max(1, std::atoi(argv[i]));
        QTemporaryDir dir;
        if (!useSettingsFile(dir, settingsWithNames(names)))
            return 1;
        WindowSet windows;
        QElapsedTimer load;
        load.start();
        Form1->show();
        if (!QTest::qWaitForWindowExposed(Form1))
            return 1;
        const double loadMs = load.nsecsElapsed() / 1e6;
        if (Form1->Label6->caption() != QString::number(names)) {
            std::fprintf(stderr, "counter shows %s, not %d\n", qPrintable(Form1->Label6->caption()), names);
            return 1;
        }
        // The gates first, as a user who starts the program and presses Enter: the first copies the list
        // into an empty draw list and shows the draw window for the first time.
        const std::vector<double> gates = gateMilliseconds();
        const double key = keyMilliseconds();
        results.append(QJsonObject{{QStringLiteral("names"), names},
                                   {QStringLiteral("show_ms"), loadMs},
                                   {QStringLiteral("key_ms"), key},
                                   {QStringLiteral("gate_ms"), median(gates)},
                                   {QStringLiteral("first_gate_ms"), gates.front()}});
    }
    std::printf("%s\n", QJsonDocument(results).toJson(QJsonDocument::Compact).constData());
    return 0;
}
