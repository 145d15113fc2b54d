// One save of the names and one draw gate's cool-down on a settings file on a network share: what a
// colleague waits for when closing the main window and when pressing for a draw.
//   bench_share PATH [benchmark options]   PATH: a zoppel.ini on the share (bench/share/run.py makes one)
#include "main/core/drawgate.h"
#include "platform/core/datetime.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString path;

QStringList thousandNames()
{
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names.append(QStringLiteral("Collega %1 Zo\u00EBpel").arg(i));
    return names;
}

void BM_SaveNames(benchmark::State &state)
{
    TIniFile ini(path);
    const QStringList names = thousandNames();
    for (auto _ : state)
        saveNames(ini, names);
    if (loadNames(ini) != names)
        state.SkipWithError("the names did not come back");
}

// A gate that draws each time: the stamp is set back between the runs, outside the measured time.
void BM_GateDraws(benchmark::State &state)
{
    TIniFile ini(path);
    for (auto _ : state) {
        state.PauseTiming();
        ini.WriteString(Settings::Info, Settings::Run, QStringLiteral("01-01-1980 00:00:00"));
        state.ResumeTiming();
        if (!passCoolDown(ini, {QStringLiteral("Anna")}).isEmpty()) {
            state.SkipWithError("the gate refused a draw");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_SaveNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GateDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_share PATH [benchmark options]\n");
        return 1;
    }
    path = QString::fromLocal8Bit(argv[1]);
    // The stamp's text form, as the main window fixes it.
    FormatSettings &format = formatSettings();
    format.dateSeparator = QLatin1Char('-');
    format.shortDateFormat = QStringLiteral("dd-mm-yyyy");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
