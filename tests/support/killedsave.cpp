/*
 * Times the kill from the worker's first output; a failed check returns only from this function,
 * so callers must look at QTest::currentTestFailed() before using the result.
 */
#include "tests/support/killedsave.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

namespace KilledSave {

void killDuringSave(QProcess &worker, qint64 first, QRandomGenerator &random, qint64 &last)
{
    last = -1;
    QVERIFY2(worker.waitForReadyRead(10000), "the worker did not start");
    QThread::usleep(random.bounded(8000));
    worker.kill();
    QVERIFY(worker.waitForFinished(10000));
    QCOMPARE(worker.exitStatus(), QProcess::CrashExit);
    // Untrimmed, "1000\n1001\n" would end in an empty piece, which reads as 0 instead of 1001.
    const QList<QByteArray> announced = worker.readAllStandardOutput().trimmed().split('\n');
    last = announced.last().toLongLong();
    QVERIFY(last >= first);
}

} // namespace KilledSave
