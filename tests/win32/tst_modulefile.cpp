// The program's own file name as Windows gives it, for a program in a folder whose name is not ASCII, started
// from another folder.
#include "platform/core/modulefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The test program run as a child: prints moduleFileName() as UTF-8 and ends.
constexpr char PrintOption[] = "--print-module-file-name";

} // namespace

class TestModuleFile : public QObject {
    Q_OBJECT

private slots:
    void nameIsTheRunningProgramsOwn()
    {
        const QString name = moduleFileName();
        QVERIFY(!name.contains(u'\\'));
        QCOMPARE(QFileInfo(name).canonicalFilePath(), QCoreApplication::applicationFilePath());
    }

    void nameIsFoundAnewAtEveryCall() { QCOMPARE(moduleFileName(), moduleFileName()); }

    void nameFromAnyFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("plain");
        QTest::newRow("Dutch letters") << QStringLiteral("Koffiehoek café ë");
        QTest::newRow("beyond Latin-1 and the BMP") << QStringLiteral("珈琲 ☕ 😀");
    }

    void nameFromAnyFolder()
    {
        QFETCH(QString, folder);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString dir = work.path() + u'/' + folder;
        QVERIFY(QDir().mkpath(dir));
        const QString copy = dir + QStringLiteral("/tst_modulefile.exe");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));

        // Started from the test's own folder, by a \\?\ name: Windows gives the program its name back with
        // that prefix (Wine without it). longpath.sh runs a name longer than MAX_PATH, which Wine can start
        // only from Unix.
        QProcess child;
        child.start(QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(copy), {QString::fromLatin1(PrintOption)});
        QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), copy);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], PrintOption) == 0) {
        const QByteArray name = moduleFileName().toUtf8();
        std::fwrite(name.constData(), 1, size_t(name.size()), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestModuleFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modulefile.moc"
