// Settings files that no copy of the program wrote: huge, binary, in another encoding, hand-edited.
// They load without a crash or a hang, reads follow the settings-file rules, and the next write keeps
// every line it does not change.
#include "settings/core/inidocument.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The lines of a file as text, split on CR LF, LF or CR, independently of the parser.
QStringList linesOf(const QByteArray &bytes)
{
    // CR LF has to come first in the pattern: matched as CR and then LF, each Windows line end
    // would add an empty line.
    QStringList lines = decodeSettingsText(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A closing line break leaves one empty piece behind the last line. Only that one goes, so
    // blank lines before it still count, and empty input gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Blanks or tabs may come before the bracket and the closing bracket may be missing, so
// "[Instellingen" is a header. An equals sign anywhere makes the line a key instead, as in
// "[a=b]".
bool isHeader(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return i < line.size() && line[i] == u'[' && !line.contains(u'=');
}

// The lines outside every section of that name, whatever its letter case.
QStringList withoutSection(const QStringList &lines, const QString &name)
{
    QStringList kept;
    // Lines before the first header belong to no section and are kept.
    bool inside = false;
    for (const QString &line : lines) {
        if (isHeader(line)) {
            // The name runs to the first closing bracket, or to the end of the line if there is
            // none: both "[Deelnemers] x" and "[Deelnemers" give "Deelnemers".
            const QString header = line.trimmed().mid(1);
            inside = header.section(u']', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0;
        }
        if (!inside)
            kept.append(line);
    }
    return kept;
}

// Leaves the number of participants in `names`, so the last one is numbered names - 1. Wachttijd
// stands behind all of them, so reading it depends on getting through the whole list.
QByteArray tenMegabytes(int &names)
{
    QByteArray bytes = "[Info]\r\nRun=01-01-1980 00:00:00\r\nHelp=0\r\n[Deelnemers]\r\n";
    for (names = 0; bytes.size() < 10 * 1024 * 1024; ++names)
        bytes += "Deelnemer " + QByteArray::number(names) + '=' + QByteArray::number(names) + "\r\n";
    return bytes + "[Instellingen]\r\nWachttijd=45\r\n";
}

// An array and not a pointer, so that sizeof counts the text behind the embedded NULs; a length
// found by strlen would stop after "Run=01-01".
constexpr char WithNuls[] = "[Info]\r\nRun=01-01\0 junk\r\nHelp=0\0\r\n[Deelnemers]\r\nAn\0na=x\r\nBram=Bram\r\n"
                            "[Instel\0lingen]\r\nWachttijd=45\r\n";

// The fixed seed gives the same noise on every run, so the row that uses it can expect fixed
// values. The line break before the header keeps the noise from running into it.
QByteArray garbage()
{
    QRandomGenerator random(6);
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    // Some structure for the parser to find among the noise.
    return bytes + "\n[Instellingen]\nWachttijd=45\n" + bytes;
}

} // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row holds the bytes of a file and what the reads must return. A value equal to the
    // default in the column comments (-, 15, true) means that the key must count as absent or
    // unreadable.
    void loadsAndKeepsWhatItDoesNotChange_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("run");       // ReadString(Info, Run, "-")
        QTest::addColumn<int>("wachttijd");     // ReadInteger(Instellingen, Wachttijd, 15)
        QTest::addColumn<bool>("help");         // ReadFlag(Info, Help, true)
        QTest::addColumn<QStringList>("names"); // loadNames, or its first and last name and its count
        // Equal to the length of `names`, it asks for a comparison of the whole list; larger, of
        // the first and last name only; -1 skips both, since nobody lists the names in random
        // bytes.
        QTest::addColumn<int>("nameCount");

        const QString reset = QStringLiteral("01-01-1980 00:00:00");
        int many = 0;
        // Has to run before the row is built, because it sets `many`, from which the expected last
        // name and the count come.
        const QByteArray huge = tenMegabytes(many);
        QTest::newRow("10 MB") << huge << reset << 45 << false
                               << QStringList(
                                      {QStringLiteral("Deelnemer 0"), QStringLiteral("Deelnemer %1").arg(many - 1)})
                               << many;
        // The - 1 drops only the NUL that ends the literal. A NUL inside a name is part of it:
        // "[Instel\0lingen]" is another section, so Wachttijd falls back to 15, while the name
        // "An\0na" is loaded whole.
        QTest::newRow("NUL bytes") << QByteArray(WithNuls, sizeof WithNuls - 1)
                                   << QStringLiteral("01-01") + QChar(0) + QStringLiteral(" junk") << 15 << true
                                   << QStringList({QStringLiteral("An") + QChar(0) + QStringLiteral("na"),
                                                   QStringLiteral("Bram")})
                                   << 2;
        // In Windows-1252 byte 80 is the euro sign and E9 is é. The last e of "Renée" is written
        // \x65 because a plain e would be taken as a further digit of the hex escape before it.
        QTest::newRow("invalid UTF-8, read as Windows-1252")
            << QByteArray("[Info]\r\nRun=\x80 \xe9t\xe9\r\n[Deelnemers]\r\nZo\xebpel=Zo\xebpel\r\nRen\xe9\x65=x\r\n")
            << QStringLiteral("\u20AC \u00E9t\u00E9") << 15 << true
            << QStringList({QStringLiteral("Zo\u00EBpel"), QStringLiteral("Ren\u00E9e")}) << 2;
        const QByteArray longText(1024 * 1024, 'L');
        // Of the 1048576 letters, 255 must come back as a value and 127 as a name. The first long
        // line has no equals sign and must not disturb the keys after it.
        QTest::newRow("very long lines") << "[Info]\r\n" + longText + "\r\nRun=" + longText + "\r\n[Deelnemers]\r\n" +
                                                longText + '=' + "\r\nBram=Bram\r\n"
                                         << QString(255, u'L') << 15 << true
                                         << QStringList({QString(127, u'L'), QStringLiteral("Bram")}) << 2;
        // "Help" and "Help 0" are no keys, so the flag keeps its default. "[Instellingen" opens
        // its section without a closing bracket, which is why 45 is found.
        QTest::newRow("lines without =")
            << QByteArray("[Info]\r\nHelp\r\nHelp "
                          "0\r\n[Deelnemers]\r\nAnna\r\nBram=Bram\r\nCarla\r\n]\r\n[Instellingen\r\n"
                          "Wachttijd=45\r\n")
            << QStringLiteral("-") << 45 << true << QStringList({QStringLiteral("Bram")}) << 1;
        // The first section and the first key win: Help is 0, Wachttijd is 45, and Run in the
        // later [INFO] is not seen. Names differing only in case both load, but Bram in the second
        // [deelnemers] does not.
        QTest::newRow("duplicate sections and keys")
            << QByteArray("[Info]\r\nHelp=0\r\nHelp=1\r\n[Deelnemers]\r\nAnna=Anna\r\nanna=anna\r\n[INFO]"
                          "\r\nRun=x\r\n"
                          "[Instellingen]\r\nWachttijd=45\r\nWACHTTIJD=50\r\n[deelnemers]\r\nBram=Bram\r\n["
                          "Instellingen]\r\n"
                          "Wachttijd=55\r\n")
            << QStringLiteral("-") << 45 << false << QStringList({QStringLiteral("Anna"), QStringLiteral("anna")}) << 2;
        // The empty line between Anna and Bram must not end the section, and the last line has no
        // line break at all.
        QTest::newRow("CR alone") << QByteArray("[Info]\rHelp=0\rRun=01-01-1980 "
                                                "00:00:00\r[Deelnemers]\rAnna=Anna\r\rBram=Bram\r[Instellingen]\r"
                                                "Wachttijd=45")
                                  << reset << 45 << false
                                  << QStringList({QStringLiteral("Anna"), QStringLiteral("Bram")}) << 2;
        QTest::newRow("random bytes") << garbage() << QStringLiteral("-") << 45 << true << QStringList() << -1;
    }

    void loadsAndKeepsWhatItDoesNotChange()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, run);
        QFETCH(int, wachttijd);
        QFETCH(bool, help);
        QFETCH(QStringList, names);
        QFETCH(int, nameCount);

        SettingsSandbox sandbox;
        sandbox.write(bytes);
        TIniFile ini(sandbox.path());

        QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QStringLiteral("-")), run);
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), wachttijd);
        QCOMPARE(ini.ReadFlag(QStringLiteral("Info"), QStringLiteral("Help"), true), help);
        const QStringList loaded = loadNames(ini);
        if (nameCount >= 0) {
            QCOMPARE(loaded.size(), qsizetype(nameCount));
            // For the 10 MB row `names` holds two entries and the count is far higher, so the
            // second comparison applies.
            if (nameCount == names.size())
                QCOMPARE(loaded, names);
            else
                QCOMPARE(QStringList({loaded.first(), loaded.last()}), names);
        }
        for (const QString &name : loaded)
            QVERIFY(name.size() <= IniDocument::MaxNameLength);

        // A section of its own comes at the end; every line before it stays.
        const QStringList before = linesOf(bytes);
        ini.WriteString(QStringLiteral("Proef"), QStringLiteral("sleutel"), QStringLiteral("waarde"));
        // This compares text without line ends. For a file whose last line is not closed, it also
        // shows that the new header did not get stuck to that line.
        QCOMPARE(linesOf(sandbox.bytes()),
                 before + QStringList({QStringLiteral("[Proef]"), QStringLiteral("sleutel=waarde")}));
        QVERIFY(sandbox.bytes().endsWith("[Proef]\r\nsleutel=waarde\r\n"));

        // Saving the names rewrites their section, wherever and however often it stood, and nothing else.
        const QStringList saved = {QStringLiteral("Zo\u00EBpel"), QStringLiteral("Bram")};
        // Taken after the first write, so [Proef] is among the lines that the save must keep.
        const QStringList beforeSave = linesOf(sandbox.bytes());
        saveNames(ini, saved);
        QCOMPARE(loadNames(ini), saved);
        QCOMPARE(withoutSection(linesOf(sandbox.bytes()), QStringLiteral("Deelnemers")),
                 withoutSection(beforeSave, QStringLiteral("Deelnemers")));
        QCOMPARE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), QStringLiteral("-")), run);
        QCOMPARE(ini.ReadInteger(QStringLiteral("Instellingen"), QStringLiteral("Wachttijd"), 15), wachttijd);
    }

    // What is no settings file at all: a read says it can't be read (never an empty file), a write is
    // refused, neither blocks, neither reads it into memory, and it stays what it was.
    void notAPlainFileIsRefusedWithoutBlocking_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("socket") << QStringLiteral("socket");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("1 GB sparse file") << QStringLiteral("sparse");
        QTest::newRow("link into a share that is not mounted") << QStringLiteral("away");
    }

    void notAPlainFileIsRefusedWithoutBlocking()
    {
        QFETCH(QString, kind);
        SettingsSandbox sandbox;
        const QString path = sandbox.path();
        const QByteArray native = QFile::encodeName(path);
        // A plain open of a FIFO for reading waits until someone opens it for writing, which
        // nobody does here.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0664), 0);
        if (kind == QLatin1String("socket")) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            // The path needs a closing NUL, which the zeroed address supplies if a byte is left
            // over. With the 108 bytes of sun_path on Linux, 107 bytes of path fit and 108 are
            // skipped.
            if (size_t(native.size()) >= sizeof address.sun_path)
                QSKIP("the temporary folder's name is too long for a socket");
            std::copy(native.begin(), native.end(), address.sun_path);
            // It is bind that creates the socket file; closing the descriptor afterwards does not
            // remove the name.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ::close(fd);
        }
        // The device never reports an end, so a read up to the end of the file would not finish.
        if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        if (kind == QLatin1String("sparse")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30));
        }
        // The folder "share" is never made, so the link leads nowhere. That must be told apart
        // from a settings file that does not exist yet.
        if (kind == QLatin1String("away"))
            QVERIFY(QFile::link(sandbox.dir() + QLatin1String("/share/zoppel.ini"), path));
        // lstat looks at the name itself, so for the links it records the link and not its target.
        struct stat before = {};
        ::lstat(native.constData(), &before);
        struct rusage start = {};
        ::getrusage(RUSAGE_SELF, &start);

        TIniFile ini(path);
        QVERIFY_THROWS_EXCEPTION(EIniReadError, ini.ReadString(QStringLiteral("Info"), QStringLiteral("Run"), {}));
        QVERIFY_THROWS_EXCEPTION(EIniReadError, loadNames(ini));
        QVERIFY_THROWS_EXCEPTION(EIniWriteError, saveNames(ini, {QStringLiteral("Anna")}));
        QVERIFY_THROWS_EXCEPTION(EIniWriteError,
                                 ini.WriteString(QStringLiteral("Info"), QStringLiteral("Run"), QStringLiteral("x")));

        struct rusage end = {};
        ::getrusage(RUSAGE_SELF, &end);
        // ru_maxrss is the peak of the process, on Linux in kilobytes, so the limit is 100 MB of
        // growth; reading in the 1 GB file would go far beyond it.
        QVERIFY2(end.ru_maxrss - start.ru_maxrss < 100 * 1024, "the file was read into memory");
        struct stat after = {};
        ::lstat(native.constData(), &after);
        // The mode includes the kind of file, so a FIFO or link replaced by a plain file shows up
        // here.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_size, before.st_size);
        // Without QDir::System the list would leave out FIFOs, sockets and broken links. One entry
        // also means that no lock or temporary file was left behind.
        QCOMPARE(QDir(sandbox.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("zoppel.ini")});
    }
};

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
