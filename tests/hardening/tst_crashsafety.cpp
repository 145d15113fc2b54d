// A copy of the program killed at any moment while it saves the names leaves a settings file that is
// whole: the save before or the save it was making, never a mix, and no lock that stops the next write.
// That holds for a file replaced by a rename and for one written in place, whose journal rolls a cut
// short write back.
#include "platform/core/fileapi.h"
#include "platform/core/sharedfile.h"
#include "settings/core/inidocument.h"
#include "settings/core/inifile.h"
#include "tests/hardening/workload.h"
#include "tests/support/killedsave.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <optional>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file as save number i leaves it, starting from `before`.
QByteArray afterSave(const QByteArray &before, qint64 i)
{
    IniDocument doc = IniDocument::parse(before);
    doc.eraseSection(QStringLiteral("Deelnemers"));
    for (const QString &name : Workload::namesFor(i))
        doc.setValue(QStringLiteral("Deelnemers"), name, name);
    return doc.serialize();
}

// The same settings: the same names, in order, and the same stamp. A write in place without a journal,
// killed before its cut, leaves a line of blanks after the new content, which no reader takes for anything.
bool sameSettings(const QByteArray &a, const QByteArray &b)
{
    const IniDocument x = IniDocument::parse(a);
    const IniDocument y = IniDocument::parse(b);
    const QString names = QStringLiteral("Deelnemers");
    const QString info = QStringLiteral("Info");
    const QString run = QStringLiteral("Run");
    return x.keys(names) == y.keys(names) && x.value(info, run) == y.value(info, run);
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSavingLeavesOldOrNew_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("lockFile");
        QTest::newRow("replaced by a rename") << false << false;
        // A second name for the file: a rename would split the two, so the file is written in place.
        QTest::newRow("written in place") << true << false;
        // As on a share: the killed copy leaves its lock file, which the next copy must take over.
        QTest::newRow("lock file, as on a share") << false << true;
    }

    void killedWhileSavingLeavesOldOrNew()
    {
        QFETCH(bool, inPlace);
        QFETCH(bool, lockFile);
        std::optional<LockFileEverywhere> asOnAShare;
        if (lockFile)
            asOnAShare.emplace();
        const int wantedKills = Workload::setting("ZOPPEL_STRESS_KILLS", 200);
        const int budgetMs = Workload::setting("ZOPPEL_STRESS_SECONDS", 10) * 1000;
        const quint32 seed =
            quint32(Workload::setting("ZOPPEL_STRESS_SEED", int(QRandomGenerator::global()->bounded(1 << 30))));
        QRandomGenerator random(seed);
        qInfo("seed %u (ZOPPEL_STRESS_SEED reruns it)", seed);

        SettingsSandbox sandbox;
        const QString path = sandbox.path();
        sandbox.write("[Instellingen]\r\nBeurten overslaan=1\r\nWachttijd=30\r\n[Info]\r\nRun=21-10-1998 10:15:00\r\n"
                      "Help=0\r\n[SlachtOffers]\r\n3=\r\n2=Anna\r\n1=Bram\r\n");
        const QString secondName = QDir(sandbox.dir()).filePath(QStringLiteral("tweede.ini"));
        if (inPlace)
            QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(secondName).constData()), 0);
        TIniFile ini(path);
        // What every copy of the program reads: the file, or what its journal says it was.
        const auto visible = [&] { return SharedFile::read(path).bytes; };

        int kills = 0, newContent = 0, oldContent = 0, staleLocks = 0, emptyLocks = 0;
        QElapsedTimer clock;
        clock.start();
        for (qint64 round = 1; kills < wantedKills && !clock.hasExpired(budgetMs); ++round) {
            const QByteArray before = visible();
            const qint64 first = round * 1000;

            QProcess worker;
            if (lockFile)
                worker.setProcessEnvironment([] {
                    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                    env.insert(QStringLiteral("ZOPPEL_TEST_LOCK_FILE"), QStringLiteral("1"));
                    return env;
                }());
            worker.start(QStringLiteral(INIWORKER), {QStringLiteral("save"), path, QString::number(first)});
            qint64 last = 0;
            KilledSave::killDuringSave(worker, first, random, last);
            if (QTest::currentTestFailed())
                return;
            ++kills;

            // What the killed copy left: the next read and write must take it over.
            const QString lock = path + QLatin1String(".lock");
            const QByteArray lockContent = QFile::exists(lock) ? readFile(lock) : QByteArray("<none>");
            if (QFile::exists(lock))
                ++(lockContent.isEmpty() ? emptyLocks : staleLocks);
            const KilledSave::Left left =
                KilledSave::whatWasLeft(visible(), before, first, last, [&](qint64 n) { return afterSave(before, n); });
            QVERIFY2(left != KilledSave::Left::Neither,
                     qPrintable(QStringLiteral("round %1, save %2: the file is neither the old nor the new content")
                                    .arg(round)
                                    .arg(last)));
            ++(left == KilledSave::Left::NewContent ? newContent : oldContent);

            // Another copy writes at once; a lock the killed one left must not stand in its way.
            QString refused;
            try {
                ini.WriteInteger(QStringLiteral("Proef"), QStringLiteral("ronde"), int(round));
            } catch (const EIniWriteError &e) {
                refused = QStringLiteral("round %1: %2; the killed copy left the lock [%3]")
                              .arg(QString::number(round), e.message(),
                                   QString::fromLatin1(lockContent.toPercentEncoding(" ")));
            }
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
            QCOMPARE(ini.ReadInteger(QStringLiteral("Proef"), QStringLiteral("ronde"), 0), int(round));
            QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()),
                     QStringLiteral("21-10-1998 10:15:00"));
        }
        // A kill during a save may leave the temporary file of a rename (zoppel.ini.tmp); it is never read,
        // and the next save takes it over, so there is one at most. Anything else left over is refused.
        QStringList leftOver = QDir(sandbox.dir()).entryList(QDir::Files | QDir::Hidden);
        leftOver.removeAll(QStringLiteral("zoppel.ini"));
        if (inPlace) {
            QCOMPARE(readFile(secondName), readFile(path));
            leftOver.removeAll(QStringLiteral("tweede.ini"));
        }
        const QStringList temporaries = leftOver.filter(QRegularExpression(QStringLiteral("^zoppel\\.ini\\.tmp$")));
        qInfo("kills survived: %d (new content %d, old content %d); locks left by a kill and taken over: %d "
              "naming the killed copy, %d empty; temporary files left: %d",
              kills, newContent, oldContent, staleLocks, emptyLocks, int(temporaries.size()));
        QVERIFY2(kills >= 20, "too few kills in the time given");
        QVERIFY(temporaries.size() <= 1);
        for (const QString &name : temporaries)
            leftOver.removeAll(name);
        QVERIFY2(leftOver.isEmpty(), qPrintable(leftOver.join(QLatin1String(", "))));
    }

    // A copy killed right before each system call of a save, one call after the other, in each way of
    // writing: what every copy reads is the save before or the save that was under way, and the next copy
    // writes at once.
    void killedAtEachCallLeavesOldOrNew_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("call");
        const std::pair<const char *, FileApi::Call> calls[] = {
            {"open", FileApi::Call::Open},          {"create", FileApi::Call::Create},
            {"stat", FileApi::Call::Stat},          {"read", FileApi::Call::Read},
            {"write", FileApi::Call::Write},        {"fsync", FileApi::Call::Sync},
            {"ftruncate", FileApi::Call::Truncate}, {"fallocate", FileApi::Call::Reserve},
            {"lock", FileApi::Call::Lock},          {"rename", FileApi::Call::Rename},
            {"unlink", FileApi::Call::Remove}};
        for (const char *way : {"by rename", "in place (hard link)", "in place without a journal", "lock file"})
            for (const auto &[name, call] : calls)
                QTest::addRow("%s, %s", way, name) << QString::fromLatin1(way) << int(call);
    }

    void killedAtEachCallLeavesOldOrNew()
    {
        QFETCH(QString, way);
        QFETCH(int, call);
        SettingsSandbox sandbox;
        const QString path = sandbox.path();
        QByteArray preset = "[Instellingen]\r\nWachttijd=30\r\n[Info]\r\nRun=21-10-1998 10:15:00\r\n[Deelnemers]\r\n";
        for (const QString &name : Workload::namesFor(30))
            preset += name.toUtf8() + '=' + name.toUtf8() + "\r\n";
        sandbox.write(preset);
        const QString secondName = QDir(sandbox.dir()).filePath(QStringLiteral("tweede.ini"));
        if (way.contains(QLatin1String("hard link")))
            QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(secondName).constData()), 0);
        std::optional<ImmutableFile> folder;
        if (way.contains(QLatin1String("without a journal")) && !folder.emplace(sandbox.dir()).ok())
            QSKIP("chattr +i is not possible here");
        std::optional<LockFileEverywhere> asOnAShare;
        if (way == QLatin1String("lock file"))
            asOnAShare.emplace();
        const auto visible = [&] { return SharedFile::read(path).bytes; };
        TIniFile ini(path);
        int kills = 0;
        for (int nth = 1;; ++nth) {
            QVERIFY2(nth <= 60, "a save makes more calls than any save should");
            const QByteArray before = visible();
            QProcess worker;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ZOPPEL_TEST_EXIT_AT"), QStringLiteral("%1:%2").arg(call).arg(nth));
            if (asOnAShare)
                env.insert(QStringLiteral("ZOPPEL_TEST_LOCK_FILE"), QStringLiteral("1"));
            worker.setProcessEnvironment(env);
            // One save, of list 1001: a worker that outlives it has made every call of the kind there is.
            worker.start(QStringLiteral(INIWORKER), {QStringLiteral("save"), path, QStringLiteral("1001")});
            QVERIFY(worker.waitForStarted());
            // Until it is gone, or has begun the save after.
            QByteArray output;
            bool died = false;
            for (int waited = 0; waited < 200 && !output.contains("1002\n"); ++waited) {
                died = worker.waitForFinished(50);
                output += worker.readAllStandardOutput();
                if (died)
                    break;
            }
            if (!died) {
                worker.kill();
                worker.waitForFinished(10000);
            }
            const QList<QByteArray> announced = output.trimmed().split('\n');
            const qint64 last = announced.last().toLongLong();
            const QByteArray found = visible();
            if (last > 1001 || !died)
                break;
            ++kills;
            QCOMPARE(worker.exitCode(), 137);
            QVERIFY2(sameSettings(found, before) || sameSettings(found, afterSave(before, 1001)),
                     qPrintable(QStringLiteral("killed before call %1: neither the old nor the new content").arg(nth)));
            // The next copy writes at once, over whatever the killed one left.
            ini.WriteInteger(QStringLiteral("Proef"), QStringLiteral("ronde"), nth);
            QCOMPARE(ini.ReadInteger(QStringLiteral("Proef"), QStringLiteral("ronde"), 0), nth);
            if (!folder && QFile::exists(secondName))
                QCOMPARE(readFile(secondName), readFile(path));
            // Back to the preset, for the next kill.
            ini.update([&](IniDocument &doc) { doc = IniDocument::parse(preset); });
        }
        // The last kill came in the save after: the next copy takes over what it left.
        ini.WriteInteger(QStringLiteral("Proef"), QStringLiteral("ronde"), 0);
        folder.reset();
        QStringList leftOver = QDir(sandbox.dir()).entryList(QDir::Files | QDir::Hidden);
        leftOver.removeAll(QStringLiteral("zoppel.ini"));
        leftOver.removeAll(QStringLiteral("tweede.ini"));
        leftOver.removeAll(QStringLiteral("zoppel.ini.tmp"));
        QVERIFY2(leftOver.isEmpty(), qPrintable(leftOver.join(QLatin1String(", "))));
        qInfo("%d kills, one before each such call of a save", kills);
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
