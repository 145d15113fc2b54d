// Saving and loading the candidate list through the real settings file access, on a real file.
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Distinct names of a realistic length, some with accents, none equal to another without regard to case.
QStringList makeNames(int count)
{
    static const QString firsts[] = {QStringLiteral("Anna"), QStringLiteral("Bram"),  QStringLiteral("Chloë"),
                                     QStringLiteral("Daan"), QStringLiteral("Eva"),   QStringLiteral("Floris"),
                                     QStringLiteral("Gijs"), QStringLiteral("Hélène")};
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("%1 van der Berg %2").arg(firsts[i % 8]).arg(i));
    return names;
}

// The list with its last name changed: saving the two in turn writes the file every time, where a save of
// the list the file holds already leaves it alone.
QStringList editedNames(const QStringList &names)
{
    QStringList edited = names;
    edited.last() += QStringLiteral(" Jr.");
    return edited;
}

// One close of the main window after an edit of one name, and one show: the file holds the other sections.
void BM_SaveAndLoadNames(benchmark::State &state)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("zoppel.ini")));
    ini.WriteString(Settings::Info, Settings::Run, QStringLiteral("21-10-1998 10:15:00"));
    ini.WriteFlag(Settings::Info, Settings::Help, false);
    ini.WriteInteger(Settings::Instellingen, Settings::Wachttijd, 15);
    const QStringList names = makeNames(int(state.range(0)));
    const QStringList edited = editedNames(names);
    saveNames(ini, names);

    bool edit = true;
    for (auto _ : state) {
        saveNames(ini, edit ? edited : names);
        edit = !edit;
        QStringList loaded = loadNames(ini);
        benchmark::DoNotOptimize(loaded);
        if (loaded.size() != names.size()) {
            state.SkipWithError("the names did not come back");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
    state.counters["names"] = double(state.range(0));
}

// One close of the main window alone, after an edit of one name, on a local disk. With
// `hardLinked`, the file has a second name, so the save is written in place (behind its journal) instead of
// replacing the file.
void saveNamesAlone(benchmark::State &state, bool hardLinked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zoppel.ini"));
    TIniFile ini(path);
    ini.WriteString(Settings::Info, Settings::Run, QStringLiteral("21-10-1998 10:15:00"));
    ini.WriteFlag(Settings::Info, Settings::Help, false);
    if (hardLinked && ::link(QFile::encodeName(path).constData(),
                             QFile::encodeName(dir.filePath(QStringLiteral("tweede.ini"))).constData()) != 0) {
        state.SkipWithError("no hard link");
        return;
    }
    const QStringList names = makeNames(int(state.range(0)));
    const QStringList edited = editedNames(names);
    saveNames(ini, names);

    bool edit = true;
    for (auto _ : state) {
        saveNames(ini, edit ? edited : names);
        edit = !edit;
    }
    state.counters["names"] = double(state.range(0));
}

void BM_SaveNames(benchmark::State &state)
{
    saveNamesAlone(state, false);
}

void BM_SaveNamesInPlace(benchmark::State &state)
{
    saveNamesAlone(state, true);
}

} // namespace

BENCHMARK(BM_SaveAndLoadNames)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SaveNames)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveNamesInPlace)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
