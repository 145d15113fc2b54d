// Several running copies share one settings file and each writes its own keys: no write is lost.
#include "settings/core/inifile.h"
#include "tests/hardening/workload.h"
#include "tests/support/testsupport.h"

#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

// Starts several iniworker processes that each write a counter and fresh keys to one file. It
// reads that file while they run, then compares the step numbers each process printed with the
// keys it finds.
class TestConcurrency : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void copiesLoseNoUpdate_data()
    {
        QTest::addColumn<int>("copies");
        QTest::newRow("2 copies") << 2;
        QTest::newRow("4 copies") << 4;
    }

    void copiesLoseNoUpdate()
    {
        QFETCH(int, copies);
        const int msecs = Workload::setting("ZOPPEL_STRESS_SECONDS", 2) * 1000;

        SettingsSandbox sandbox;
        // These bytes must still open the file at the end, so the workers' own section has to come
        // after them.
        const QByteArray others = "[Info]\r\nRun=21-10-1998 10:15:00\r\nHelp=0\r\n";
        sandbox.write(others);
        const TIniFile ini(sandbox.path());

        std::vector<std::unique_ptr<QProcess>> workers;
        for (int w = 1; w <= copies; ++w) {
            // QProcess can be neither copied nor moved, so the vector holds pointers.
            auto &worker = workers.emplace_back(std::make_unique<QProcess>());
            worker->start(QStringLiteral(INIWORKER),
                          {QStringLiteral("count"), sandbox.path(), QString::number(w), QString::number(msecs)});
        }

        // While they write, every read sees a whole file whose counters never go back.
        std::vector<int> seen(size_t(copies) + 1, 0);
        int reads = 0;
        auto running = [&] {
            for (const auto &worker : workers)
                if (worker->state() != QProcess::NotRunning)
                    return true;
            return false;
        };
        while (running()) {
            for (int w = 1; w <= copies; ++w) {
                const int value = ini.ReadInteger(Workload::counterSection(), Workload::counterKey(w), 0);
                // A counter not yet written reads as the default 0, which equals the starting
                // value in seen. Staying the same between two reads is allowed.
                QVERIFY2(value >= seen[size_t(w)], "a counter went back");
                seen[size_t(w)] = value;
            }
            QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QString()),
                     QStringLiteral("21-10-1998 10:15:00"));
            ++reads;
            // Lets every QProcess drain its pipe and notice its end.
            QTest::qWait(2);
        }

        qint64 acknowledged = 0;
        for (int w = 1; w <= copies; ++w) {
            QProcess &worker = *workers[size_t(w - 1)];
            // waitForFinished returns false for a process that has already ended, so the state is
            // asked first.
            QVERIFY(worker.state() == QProcess::NotRunning || worker.waitForFinished(30000));
            QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
            QVERIFY2(worker.exitCode() == 0, worker.readAllStandardError().constData());
            // Without trimmed, the final line break would add an empty entry. If nothing was
            // printed, the list is one empty entry, which converts to 0 and fails the check below.
            const QList<QByteArray> steps = worker.readAllStandardOutput().trimmed().split('\n');
            const qint64 last = steps.last().toLongLong();
            QVERIFY2(last > 0, "a copy wrote nothing");
            // Steps are numbered from 1 without gaps, so the number of lines equals the last
            // number: 1, 2, 3 is three lines ending in 3.
            QCOMPARE(qint64(steps.size()), last);
            acknowledged += last;

            // The counter holds the last value and every write of the copy is still in the file.
            QCOMPARE(qint64(ini.ReadInteger(Workload::counterSection(), Workload::counterKey(w), 0)), last);
            QStringList keys;
            ini.ListKeys(Workload::counterSection(), keys);
            for (qint64 n = 1; n <= last; ++n)
                QVERIFY2(keys.contains(Workload::writeKey(w, n)),
                         qPrintable(QStringLiteral("lost: %1").arg(Workload::writeKey(w, n))));
        }
        QStringList keys;
        ini.ListKeys(Workload::counterSection(), keys);
        // One key for each step plus one counter per copy: 100 and 120 steps by 2 copies make 222
        // keys. A higher count would mean stray keys.
        QCOMPARE(qint64(keys.size()), acknowledged + copies);
        QVERIFY(sandbox.bytes().startsWith(others));
        qInfo("%d copies: %lld acknowledged writes of fresh keys, %lld writes in all, 0 lost; %d reads "
              "alongside",
              copies, acknowledged, 2 * acknowledged, reads);
    }
};

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
