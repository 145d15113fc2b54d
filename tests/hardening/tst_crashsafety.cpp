// A copy of the program killed at any moment while it saves the names leaves a settings file that is
// whole: the save before or the save it was making, never a mix, and no lock that stops the next write.
// That holds for a file replaced by a rename and for one written in place, whose journal rolls a cut
// short write back.
#include "platform/core/sharedfile.h"
#include "settings/core/inidocument.h"
#include "settings/core/inifile.h"
#include "tests/hardening/workload.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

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
            QVERIFY2(worker.waitForReadyRead(10000), "the worker did not start");
            QThread::usleep(random.bounded(8000));
            worker.kill();
            QVERIFY(worker.waitForFinished(10000));
            QCOMPARE(worker.exitStatus(), QProcess::CrashExit);
            ++kills;

            // What the killed copy left: the next read and write must take it over.
            const QString lock = path + QLatin1String(".lock");
            const QByteArray lockContent = QFile::exists(lock) ? readFile(lock) : QByteArray("<none>");
            if (QFile::exists(lock))
                ++(lockContent.isEmpty() ? emptyLocks : staleLocks);
            // The last number announced is the save that may have been under way.
            const QList<QByteArray> announced = worker.readAllStandardOutput().trimmed().split('\n');
            const qint64 last = announced.last().toLongLong();
            QVERIFY(last >= first);
            const QByteArray old = last == first ? before : afterSave(before, last - 1);
            const QByteArray made = afterSave(before, last);
            const QByteArray found = visible();
            if (found == made) {
                ++newContent;
            } else {
                QVERIFY2(found == old, qPrintable(QStringLiteral("round %1, save %2: the file is neither the old "
                                                                 "nor the new content")
                                                      .arg(round)
                                                      .arg(last)));
                ++oldContent;
            }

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
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
