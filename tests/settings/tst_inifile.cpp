/*
 * Runs TIniFile, loadNames, saveNames and the settings table against real files in a temporary
 * directory, and compares raw bytes where the written text matters. Many tests come in pairs: a
 * slot ending in _data fills a table, and Qt Test calls its partner once per row. A row's bytes go
 * to the shared path, the calls under test work on that path, and the result is read back through
 * the same calls or straight from disk. init() removes the file before each run, so the rows don't
 * depend on one another's content.
 */
#include "settings/core/inidocument.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

#include "tests/support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using Settings::Deelnemers;

class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Set anew by init(). The tests and both helpers go through it, so a test that needs another
    // place, as refusedWrites does, must keep its own variable.
    QString path;

    // Reads the disk directly, without TIniFile, so that a fault in its reading can't hide one in
    // its writing. A file that can't be opened gives an empty array, the same as an empty file.
    QByteArray bytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Replaces the whole content. The local QFile closes as the function returns, so the bytes are
    // on disk before a TIniFile looks for them. QVERIFY leaves this helper alone: on failure the
    // calling test is marked failed but runs on.
    void setBytes(const QByteArray &content) const
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row. The result of the
    // removal is ignored because the file is often not there yet.
    void init()
    {
        path = dir.filePath(QStringLiteral("zoppel.ini"));
        QFile::remove(path);
    }

    // Hand-edited headers with "=" or "]" in their names are headers; the program's own names in brackets
    // stay names, and a save keeps both as they are.
    void bracketsReadAsTheyWereMeant_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        // Anna stands before the line in question, so a header mistaken for an entry would show up
        // as a second name in the list.
        const QByteArray names = "[Deelnemers]\r\nAnna=Anna\r\n";
        // Split at its first "=", this line would be an entry with the key "[a". The expected list
        // without that name shows it was taken as a header.
        QTest::newRow("= in a header") << names + "[a=b]\r\nk=v\r\n"
                                       << "a=b"
                                       << "k"
                                       << "v" << QStringList{QStringLiteral("Anna")};
        // The section name runs up to the last "]" of the line, so it is "a]b" and not "a".
        QTest::newRow("] in a header") << names + "[a]b]\r\nk=v\r\n"
                                       << "a]b"
                                       << "k"
                                       << "v" << QStringList{QStringLiteral("Anna")};
        // Blanks are dropped both outside and inside the brackets: "  [ a=b ]  " is the section
        // "a=b".
        QTest::newRow("blanks around a header with =") << names + "  [ a=b ]  \r\nk=v\r\n"
                                                       << "a=b"
                                                       << "k"
                                                       << "v" << QStringList{QStringLiteral("Anna")};
        // This line too begins with "[", ends with "]" and holds a "=", just like "[a=b]", so the
        // brackets alone can't decide. It must stay an entry under Deelnemers, with the key
        // "[Bram]".
        QTest::newRow("a name in brackets")
            << names + "[Bram]=[Bram]\r\n"
            << "Deelnemers"
            << "[Bram]"
            << "[Bram]" << QStringList{QStringLiteral("Anna"), QStringLiteral("[Bram]")};
        // Without a closing "]" the line can't be a header, so it is split at "=" like other
        // entries.
        QTest::newRow("a name that begins with [")
            << names + "[Bram=[Bram\r\n"
            << "Deelnemers"
            << "[Bram"
            << "[Bram" << QStringList{QStringLiteral("Anna"), QStringLiteral("[Bram")};
    }
    void bracketsReadAsTheyWereMeant()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        setBytes(file);
        TIniFile ini(path);
        QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
        QCOMPARE(loadNames(ini), names);
        // A save writes the names back and keeps the other lines: no second header, no header as a name.
        saveNames(ini, names);
        QCOMPARE(loadNames(ini), names);
        QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
        // Writing back the value just read must find the existing entry. If the line were read one
        // way and looked up another, a second "k=" would be added and the count below would go
        // from 1 to 2.
        ini.WriteString(section, key, expected);
        const QByteArray entry = key.toUtf8() + '=';
        QCOMPARE(bytes().count(entry), file.count(entry));
    }

    // Each line's own encoding: a file of UTF-8 with one Windows-1252 line keeps its UTF-8 names, and the
    // next save writes every line as UTF-8.
    void encodingPerLine_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("names");
        // The byte E9 followed by "=" is not valid UTF-8, so that line falls back to Windows-1252.
        // Judging the file as a whole would turn the C3 AB of the line above into two characters
        // and spoil a good name.
        QTest::newRow("UTF-8 but one line")
            << QByteArray("[Deelnemers]\r\nZo\xC3\xABpel=Zo\xC3\xABpel\r\nRen\xE9=Ren\xE9\r\n")
            << QStringList{QStringLiteral("Zo\u00EBpel"), QStringLiteral("Ren\u00E9")};
        // Byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so this row
        // fails if the fallback decodes as Latin-1.
        QTest::newRow("Windows-1252 throughout")
            << QByteArray("[Deelnemers]\nZo\xEBpel=Zo\xEBpel\n\x80=\x80\n")
            << QStringList{QStringLiteral("Zo\u00EBpel"), QStringLiteral("\u20AC")};
        // The file starts with a UTF-8 byte order mark. Left in front of "[Deelnemers]" it would
        // hide the header, and no names would be found.
        QTest::newRow("UTF-8 throughout") << QByteArray("\xEF\xBB\xBF[Deelnemers]\nZo\xC3\xABpel=Zo\xC3\xABpel\n")
                                          << QStringList{QStringLiteral("Zo\u00EBpel")};
        // C3 begins a two-byte sequence that the end of the file cuts off. The stray byte is in
        // the value, and the name is the key, so "A" comes back whole.
        QTest::newRow("a cut sequence at the end") << QByteArray("[Deelnemers]\nZo\xC3\xABpel=Zo\xC3\xABpel\nA=A\xC3")
                                                   << QStringList{QStringLiteral("Zo\u00EBpel"), QStringLiteral("A")};
    }
    void encodingPerLine()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, names);
        setBytes(file);
        TIniFile ini(path);
        QCOMPARE(loadNames(ini), names);
        saveNames(ini, loadNames(ini));
        // fromUtf8 puts U+FFFD in place of bytes it can't decode, and that encodes to other bytes
        // than it replaced. The two sides are equal only if the file is valid UTF-8 from start to
        // end.
        QCOMPARE(QString::fromUtf8(bytes()).toUtf8(), bytes());
        QCOMPARE(loadNames(ini), names);
    }

    void readString_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The lookups use "<default>" as default, a text no row stores, so a missing key can be
        // told from an empty value.
        const QByteArray info = "[Info]\r\nRun=25-10-1998 14:03:07\r\nEmpty=\r\n";
        QTest::newRow("value") << info << "Info"
                               << "Run"
                               << "25-10-1998 14:03:07";
        QTest::newRow("section and key ignore case") << info << "INFO"
                                                     << "run"
                                                     << "25-10-1998 14:03:07";
        // A key with nothing after its "=" is present, so the answer is the empty string.
        QTest::newRow("empty value is not the default") << info << "Info"
                                                        << "Empty"
                                                        << "";
        QTest::newRow("missing key") << info << "Info"
                                     << "Help"
                                     << "<default>";
        QTest::newRow("missing section") << info << "Deelnemers"
                                         << "Run"
                                         << "<default>";
        // A null array, unlike an empty one, tells readString() to create no file at all.
        QTest::newRow("no file") << QByteArray() << "Info"
                                 << "Run"
                                 << "<default>";
        QTest::newRow("double quotes dropped") << QByteArray("[S]\nk=\"Anna\"\n") << "S"
                                               << "k"
                                               << "Anna";
        QTest::newRow("single quotes dropped") << QByteArray("[S]\nk='Anna'\n") << "S"
                                               << "k"
                                               << "Anna";
        // Quotes are dropped only as a matching pair: here the first character is ' and the last
        // is ", so both stay.
        QTest::newRow("unmatched quotes kept") << QByteArray("[S]\nk='Anna\"\n") << "S"
                                               << "k"
                                               << "'Anna\"";
        // A lone quote is the first and the last character at once. Dropping a pair needs at least
        // two characters, or this value would be cut beyond its length.
        QTest::newRow("lone quote kept") << QByteArray("[S]\nk=\"\n") << "S"
                                         << "k"
                                         << "\"";
        // Later "=" signs belong to the value: "A=B=C" is the key "A" with the value "B=C".
        QTest::newRow("value after the first =") << QByteArray("[S]\nA=B=C\n") << "S"
                                                 << "A"
                                                 << "B=C";
        QTest::newRow("value cut to 255") << QByteArray("[S]\nk=" + QByteArray(300, 'x') + "\n") << "S"
                                          << "k" << QString(255, u'x');
        // The key asked for is cut as well: 140 characters become 127 before the comparison and so
        // match the key of 127 in the file.
        QTest::newRow("key cut to 127 matches")
            << QByteArray("[S]\n" + QByteArray(127, 'k') + "=v\n") << "S" << QString(140, u'k') << "v";
        QTest::newRow("first of duplicate keys") << QByteArray("[S]\nk=1\nK=2\n") << "S"
                                                 << "k"
                                                 << "1";
        // Sections of the same name are not merged for reading. The search ends in the first
        // "[S]", so "j" in the later "[s]" is not found. EraseSection, in contrast, takes away
        // both.
        QTest::newRow("first of duplicate sections") << QByteArray("[S]\nk=1\n[s]\nk=2\nj=3\n") << "S"
                                                     << "j"
                                                     << "<default>";
        QTest::newRow("LF line ends") << QByteArray("[S]\nk=v\n") << "S"
                                      << "k"
                                      << "v";
        QTest::newRow("CR line ends") << QByteArray("[S]\rk=v\r") << "S"
                                      << "k"
                                      << "v";
        QTest::newRow("blank lines ignored") << QByteArray("\r\n[S]\r\n\r\nk=v\r\n") << "S"
                                             << "k"
                                             << "v";
        // Lookups ignore blanks around section names and keys, while a list of keys keeps them, as
        // namesRoundTrip shows with " Anna".
        QTest::newRow("blanks around a hand-written key") << QByteArray("[ S ]\n k =v\n") << "S"
                                                          << "k"
                                                          << "v";
        QTest::newRow("UTF-8") << QByteArray("[S]\nk=Jos\xC3\xA9\n") << "S"
                               << "k"
                               << "José";
        QTest::newRow("Windows-1252") << QByteArray("[S]\nk=Jos\xE9 \x80\n") << "S"
                                      << "k"
                                      << "José €";
        QTest::newRow("entry before any section is in none") << QByteArray("k=v\n[S]\n") << "S"
                                                             << "k"
                                                             << "<default>";
    }
    void readString()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // isNull and not isEmpty, because an array can be empty and still stand for a file.
        if (!file.isNull())
            setBytes(file);
        QCOMPARE(TIniFile(path).ReadString(section, key, QStringLiteral("<default>")), expected);
    }

    // The default is 99 and no row holds a valid 99, so that result means the text was refused.
    void readInteger_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "15" << 15;
        QTest::newRow("0x") << "0x1E" << 30;
        QTest::newRow("0X, mixed case digits") << "0X1e" << 30;
        QTest::newRow("$") << "$1E" << 30;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("minus") << "-3" << -3;
        QTest::newRow("leading blanks") << "  12" << 12;
        // Hex may fill all 32 bits and is then taken as a signed number, so FFFFFFFF is -1.
        // Decimal gets no such wrap: 2147483648 below is refused.
        QTest::newRow("all 32 bits of hex") << "$FFFFFFFF" << -1;
        QTest::newRow("negated hex") << "-$10" << -16;
        // Nine digits, but the value fits. The limit is on the value and not on the number of
        // digits; $1FFFFFFFF, also nine digits, needs 33 bits and is refused.
        QTest::newRow("hex with leading zeros") << "$000000001" << 1;
        QTest::newRow("smallest") << "-2147483648" << INT_MIN;
        QTest::newRow("largest") << "2147483647" << INT_MAX;
        QTest::newRow("trailing letter") << "7a" << 99;
        QTest::newRow("0x alone") << "0x" << 99;
        QTest::newRow("$ alone") << "$" << 99;
        QTest::newRow("sign alone") << "-" << 99;
        QTest::newRow("blank between digits") << "7 7" << 99;
        // Blanks are allowed before the number but not after it. This also needs the value to
        // arrive with its last blank: if reading trimmed it, the result would be 7.
        QTest::newRow("trailing blank") << "7 " << 99;
        QTest::newRow("empty") << "" << 99;
        QTest::newRow("2147483648") << "2147483648" << 99;
        QTest::newRow("33 bits of hex") << "$1FFFFFFFF" << 99;
        // A minus sign is accepted before "$" but not before "0x": "-$10" is -16, while this text
        // gives the default.
        QTest::newRow("-0x is not replaced") << "-0x10" << 99;
        // Quotes go first, as in ReadString, and the number is read from what is left.
        QTest::newRow("quoted") << "'42'" << 42;
    }
    void readInteger()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        setBytes("[Instellingen]\r\nWachttijd=" + value.toUtf8() + "\r\n");
        QCOMPARE(TIniFile(path).ReadInteger(Settings::Instellingen, Settings::Wachttijd, 99), expected);
    }

    // Any of the numbers other than 0 counts as true, -1 included. Text that is no number gives
    // the default, so "ja" appears with both defaults to show that the result follows it.
    void readFlag_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("0") << QByteArray("Help=0") << true << false;
        QTest::newRow("1") << QByteArray("Help=1") << false << true;
        QTest::newRow("2") << QByteArray("Help=2") << false << true;
        QTest::newRow("-1") << QByteArray("Help=-1") << false << true;
        QTest::newRow("not a number, default true") << QByteArray("Help=ja") << true << true;
        QTest::newRow("not a number, default false") << QByteArray("Help=ja") << false << false;
        // An empty line leaves "[Info]" in place without a Help entry, so this tests a missing key
        // and not a missing section.
        QTest::newRow("missing") << QByteArray() << true << true;
    }
    void readFlag()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        setBytes("[Info]\r\n" + line + "\r\n");
        QCOMPARE(TIniFile(path).ReadFlag(Settings::Info, Settings::Help, defaultValue), expected);
    }

    void writes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("creates the file") << QByteArray() << QByteArray("[Info]\r\nRun=01-01-1980 00:00:00\r\n");
        QTest::newRow("adds the section at the end")
            << QByteArray("[A]\r\nx=1\r\n") << QByteArray("[A]\r\nx=1\r\n[Info]\r\nRun=01-01-1980 00:00:00\r\n");
        // Section and key are matched without regard to case, and then only the text after "="
        // changes: "[INFO]" and "RUN" stay as the file has them.
        QTest::newRow("replaces in place, keeps the key's spelling")
            << QByteArray("[INFO]\r\nRUN=old\r\nHelp=0\r\n")
            << QByteArray("[INFO]\r\nRUN=01-01-1980 00:00:00\r\nHelp=0\r\n");
        // The new entry goes right below Help=0. Added at the end of the section, it would land
        // under the blank line and the remark, which may belong to the next section.
        QTest::newRow("adds after the section's last entry")
            << QByteArray("[Info]\r\nHelp=0\r\n\r\n; remark\r\n[B]\r\n")
            << QByteArray("[Info]\r\nHelp=0\r\nRun=01-01-1980 00:00:00\r\n\r\n; remark\r\n[B]\r\n");
        // With no entry in the section yet, the new one goes directly below the header, ahead of
        // "no equals". The LF line ends of the untouched lines change as well.
        QTest::newRow("keeps unknown lines and writes CR LF")
            << QByteArray("junk\n[Info]\nno equals\n")
            << QByteArray("junk\r\n[Info]\r\nRun=01-01-1980 00:00:00\r\nno equals\r\n");
        // The write concerns Info, yet the line in S changes too, from E9 to C3 A9: a save encodes
        // the whole file and not just the new entry.
        QTest::newRow("rewrites Windows-1252 as UTF-8")
            << QByteArray("[S]\nk=Jos\xE9\n")
            << QByteArray("[S]\r\nk=Jos\xC3\xA9\r\n[Info]\r\nRun=01-01-1980 00:00:00\r\n");
    }
    void writes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            setBytes(before);
        TIniFile(path).WriteString(Settings::Info, Settings::Run, QStringLiteral("01-01-1980 00:00:00"));
        QCOMPARE(bytes(), after);
    }

    // The second write names the section in another case and must end up under the header the
    // first one made. The second WriteFlag replaces Help=1, so a single Help line remains.
    void integersAndFlagsAreWrittenAsText()
    {
        TIniFile ini(path);
        ini.WriteInteger(Settings::Instellingen, Settings::BeurtenOverslaan, 0);
        ini.WriteInteger(Settings::instellingen, Settings::Wachttijd, -30);
        ini.WriteFlag(Settings::Info, Settings::Help, true);
        ini.WriteFlag(Settings::Info, Settings::Help, false);
        QCOMPARE(bytes(), QByteArray("[Instellingen]\r\nBeurten overslaan=0\r\nWachttijd=-30\r\n[Info]\r\nHelp=0\r\n"));
    }

    // Each write of the settings table: the file's exact text, and that the table's read finds what it wrote.
    void settingsTableWrites_data()
    {
        // The entries of the settings table take different arguments and give different types.
        // Wrapping each call in a std::function, and each result in a QString, lets one table of
        // rows hold them all.
        QTest::addColumn<std::function<void(TIniFile &)>>("write");
        QTest::addColumn<std::function<QString(const TIniFile &)>>("read");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("readBack");
        // The lambda is wrapped explicitly because a value streamed into a row must have exactly
        // the column's type, and a bare lambda has a type of its own.
        QTest::newRow("skip value") << std::function([](TIniFile &ini) {
            Settings::SkipValue.write(ini, 2);
        }) << std::function([](const TIniFile &ini) { return QString::number(Settings::SkipValue.read(ini)); })
                                    << QByteArray("[Instellingen]\r\nBeurten overslaan=2\r\n") << "2";
        // In a new file the header takes the spelling of the section name used for the write.
        // Where "[Instellingen]" exists, the entry joins that section instead, as
        // integersAndFlagsAreWrittenAsText shows.
        QTest::newRow("waiting time, through the lower-case section")
            << std::function([](TIniFile &ini) { Settings::WaitingTime.write(ini, 45); })
            << std::function([](const TIniFile &ini) { return QString::number(Settings::WaitingTime.read(ini)); })
            << QByteArray("[instellingen]\r\nWachttijd=45\r\n") << "45";
        QTest::newRow("help at start") << std::function([](TIniFile &ini) {
            Settings::HelpAtStart.write(ini, false);
        }) << std::function([](const TIniFile &ini) { return QString::number(Settings::HelpAtStart.read(ini)); })
                                       << QByteArray("[Info]\r\nHelp=0\r\n") << "0";
        QTest::newRow("last run") << std::function([](TIniFile &ini) {
            Settings::LastRun.write(ini, QStringLiteral("01-01-1980 00:00:00"));
        }) << std::function([](const TIniFile &ini) { return Settings::LastRun.read(ini, QStringLiteral("none")); })
                                  << QByteArray("[Info]\r\nRun=01-01-1980 00:00:00\r\n") << "01-01-1980 00:00:00";
        // The place is the key. Reading place 2 as well shows that an unused place gives an empty
        // string and that nothing was written beside place 3: "" + "|" + "Anna".
        QTest::newRow("history, place 3")
            << std::function([](TIniFile &ini) { Settings::History.write(ini, 3, QStringLiteral("Anna")); })
            << std::function([](const TIniFile &ini) {
                   return Settings::History.read(ini, 2) + u'|' + Settings::History.read(ini, 3);
               })
            << QByteArray("[SlachtOffers]\r\n3=Anna\r\n") << "|Anna";
    }
    void settingsTableWrites()
    {
        QFETCH(std::function<void(TIniFile &)>, write);
        QFETCH(std::function<QString(const TIniFile &)>, read);
        QFETCH(QByteArray, after);
        QFETCH(QString, readBack);
        TIniFile ini(path);
        write(ini);
        QCOMPARE(bytes(), after);
        QCOMPARE(read(ini), readBack);
    }

    void eraseSection()
    {
        // Two sections whose names differ only in case, with another between them: both must go,
        // and Info must stay whole.
        setBytes("[Deelnemers]\r\nA=A\r\n[Info]\r\nHelp=0\r\n[deelnemers]\r\nB=B\r\n");
        TIniFile ini(path);
        ini.EraseSection(Deelnemers);
        QCOMPARE(bytes(), QByteArray("[Info]\r\nHelp=0\r\n"));
        ini.EraseSection(QStringLiteral("Nothing"));
        QCOMPARE(bytes(), QByteArray("[Info]\r\nHelp=0\r\n"));
    }

    void eraseOnMissingFileCreatesNothing()
    {
        TIniFile ini(path);
        ini.EraseSection(Deelnemers);
        saveNames(ini, {});
        // bytes() can't tell a missing file from an empty one, so the file's existence is checked
        // directly.
        QVERIFY(!QFile::exists(path));
    }

    void listKeysAppendsInFileOrder()
    {
        // An entry is known by its "=" and not by its first character. "; comment" has none and is
        // skipped, ";y=;y" gives the key ";y", and a bare "=" gives an empty key.
        setBytes("[Deelnemers]\r\nBram=Bram\r\n; comment\r\nAnna=Anna\r\n=\r\n[x=x\r\n;y=;y\r\n");
        QStringList keys{QStringLiteral("first")};
        TIniFile(path).ListKeys(Deelnemers, keys);
        // The extra parentheses keep the commas of the list from splitting the macro's arguments.
        // "first" must still be in front, since ListKeys adds to the list it is given.
        QCOMPARE(keys, (QStringList{"first", "Bram", "Anna", "", "[x", ";y"}));
    }

    // What comes back after saving and loading a list of names.
    void namesRoundTrip_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("order kept") << QStringList{"Carla", "Anna", "Bram"} << QStringList{"Carla", "Anna", "Bram"};
        // The second write finds "Anna" without regard to case and replaces just its value, giving
        // "Anna=anna". loadNames returns keys, so the first spelling comes back.
        QTest::newRow("case variants become the first")
            << QStringList{"Anna", "anna", "Bram"} << QStringList{"Anna", "Bram"};
        QTest::newRow("case variants beyond ASCII become the first")
            << QStringList{"ZOË", "zoë", "Émile", "ÉMILE", "Straße", "STRAẞE"} << QStringList{"ZOË", "Émile", "Straße"};
        QTest::newRow("exact repeat becomes one") << QStringList{"Jan", "Jan"} << QStringList{"Jan"};
        // The line written is "A=B=A=B", and reading ends the key at the first "=".
        QTest::newRow("= cuts the name") << QStringList{"A=B"} << QStringList{"A"};
        QTest::newRow("130 characters become 127")
            << QStringList{QString(130, u'n')} << QStringList{QString(127, u'n')};
        QTest::newRow("[ and ; survive") << QStringList{"[Info]", ";Piet", "[x"}
                                         << QStringList{"[Info]", ";Piet", "[x"};
        QTest::newRow("blanks at the ends survive") << QStringList{" Anna", "Bram "} << QStringList{" Anna", "Bram "};
        QTest::newRow("empty name survives") << QStringList{"Anna", "", "Bram"} << QStringList{"Anna", "", "Bram"};
        QTest::newRow("accents") << QStringList{"José", "Zoë"} << QStringList{"José", "Zoë"};
        // The emoji takes two UTF-16 units, at places 127 and 128. A plain cut at 127 would keep
        // half of it, so the cut moves back to 126.
        QTest::newRow("127 cuts before a character of two halves")
            << QStringList{QString(126, u'n') + QStringLiteral("\U0001F600x")} << QStringList{QString(126, u'n')};
        QTest::newRow("empty list") << QStringList{} << QStringList{};
    }
    void namesRoundTrip()
    {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, loaded);
        // The file starts with an old name, which must be gone after the save, and with another
        // section, which must survive it.
        setBytes("[Deelnemers]\r\nOld=Old\r\n[Info]\r\nHelp=0\r\n");
        TIniFile ini(path);
        saveNames(ini, saved);
        QCOMPARE(loadNames(ini), loaded);
        QCOMPARE(ini.ReadString(Settings::Info, Settings::Help, QString()), QStringLiteral("0"));
    }

    // Saving in one replacement must leave exactly what the erase and the writes one by one would.
    void saveNamesEqualsTheCallSequence_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QByteArray>("expected");
        // Covers a repeat in another case, a name with "=" and an empty name. Written one by one
        // they give "Anna=anna", "A=B=A=B", "Bram=Bram" and "=".
        const QStringList tricky{"Anna", "anna", "A=B", "Bram", ""};
        // Erasing and then writing makes the section anew at the end of the file, so it moves
        // behind Info.
        QTest::newRow("section first")
            << QByteArray("[Deelnemers]\r\nOld=Old\r\n[Info]\r\nHelp=0\r\n") << tricky
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nAnna=anna\r\nA=B=A=B\r\nBram=Bram\r\n=\r\n");
        // Both old sections go, along with the remark inside the first. "y" then finds the key "Y"
        // and changes its value, so the order is that of first use: Y, X.
        QTest::newRow("section twice, with a remark")
            << QByteArray("[deelnemers]\r\nX=X\r\n; remark\r\n[Info]\r\nHelp=0\r\n[Deelnemers]\r\nY=Y\r\n")
            << QStringList{"Y", "X", "y"} << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nY=y\r\nX=X\r\n");
        // " jan " matches "Jan" because case and outer blanks don't count in a lookup, but the
        // value keeps its blanks.
        QTest::newRow("no section yet") << QByteArray("[Info]\r\nHelp=0\r\n") << QStringList{"Jan", " jan "}
                                        << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nJan= jan \r\n");
        // No names means no write after the erase, so no empty "[Deelnemers]" header may be left
        // behind.
        QTest::newRow("no names") << QByteArray("[Deelnemers]\r\nOld=Old\r\n[Info]\r\nHelp=0\r\n") << QStringList{}
                                  << QByteArray("[Info]\r\nHelp=0\r\n");
        QTest::newRow("no names, and an empty section last") << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\n")
                                                             << QStringList{} << QByteArray("[Info]\r\nHelp=0\r\n");
        QTest::newRow("the names already there")
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nA=A\r\nB=B\r\n") << QStringList{"A", "B"}
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nA=A\r\nB=B\r\n");
        // The names match, yet the file must change, because the section is written under the
        // header spelled "Deelnemers". A shortcut for unchanged names has to compare the header's
        // exact text too.
        QTest::newRow("the names there, under a header spelled otherwise")
            << QByteArray("[Info]\r\nHelp=0\r\n[deelnemers]\r\nA=A\r\n") << QStringList{"A"}
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nA=A\r\n");
        // Each name has its own line here, but one by one the second would replace the value of
        // the first. Finding all the names present is therefore not enough to skip the save.
        QTest::newRow("the names there, two that fold alike")
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nZOË=ZOË\r\nzoë=zoë\r\n") << QStringList{"ZOË", "zoë"}
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nZOË=zoë\r\n");
        // The erase would take the remark with it, so equal names alone don't make the section
        // equal.
        QTest::newRow("the names there, with a remark between")
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nA=A\r\n;x\r\nB=B\r\n") << QStringList{"A", "B"}
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nA=A\r\nB=B\r\n");
        // The key is cut to 127 characters while the value keeps all 130, so the key can't simply
        // be compared with the full name.
        QTest::newRow("the names there, one longer than a key")
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\n" + QByteArray(127, 'n') + '=' + QByteArray(130, 'n') +
                          "\r\n")
            << QStringList{QString(130, u'n')}
            << QByteArray("[Info]\r\nHelp=0\r\n[Deelnemers]\r\n" + QByteArray(127, 'n') + '=' + QByteArray(130, 'n') +
                          "\r\n");
    }
    void saveNamesEqualsTheCallSequence()
    {
        QFETCH(QByteArray, start);
        QFETCH(QStringList, names);
        QFETCH(QByteArray, expected);
        setBytes(start);
        TIniFile ini(path);
        // The first pass makes the reference with separate calls. The hand-written expected text
        // is compared as well, so that both ways being wrong alike would still fail.
        ini.EraseSection(Deelnemers);
        for (const QString &name : names)
            ini.WriteString(Deelnemers, name, name);
        const QByteArray oneByOne = bytes();

        // The file is put back behind the same TIniFile object. The save has to go by what is on
        // disk now: judged by what the object wrote last, nothing would seem to need changing.
        setBytes(start);
        saveNames(ini, names);
        QCOMPARE(bytes(), oneByOne);
        QCOMPARE(oneByOne, expected);
        // Every name is found again by a lookup, whatever was looked up before; a name is its text up to "=".
        for (const QString &name : names)
            QVERIFY(ini.ReadString(Deelnemers, name.section(u'=', 0, 0), QStringLiteral("?")) != QLatin1String("?"));
    }

    // A save that changes nothing leaves the file as it was, to the byte and to its time.
    void savingWhatIsThereWritesNothing()
    {
        setBytes("[Info]\r\nHelp=0\r\n[Deelnemers]\r\nAnna=Anna\r\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A year back, so that a rewrite, which sets the present time, stands out even where file
        // times are coarse.
        const QDateTime old = QDateTime::currentDateTimeUtc().addYears(-1);
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        TIniFile ini(path);
        saveNames(ini, {QStringLiteral("Anna")});
        // Help is already 0, so a single write of the same value must leave the file alone as
        // well.
        ini.WriteFlag(Settings::Info, Settings::Help, false);
        QCOMPARE(QFileInfo(path).lastModified(), old);
        // No other visible file may be left beside it. The directory is shared, so leftovers of
        // earlier tests would show here too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("zoppel.ini")});
        // A real change must move the time forward. Without this, the check above would also pass
        // if saves did nothing at all.
        saveNames(ini, {QStringLiteral("Bram")});
        QVERIFY(QFileInfo(path).lastModified() > old);
    }

    void accessObjectsShareTheFile()
    {
        TIniFile outer(path);
        // The outer object uses the file before the inner one changes it, so content it kept from
        // here would be out of date below.
        outer.WriteString(Settings::Info, Settings::Run, QStringLiteral("x"));
        {
            TIniFile inner(path);
            inner.WriteString(Settings::SlachtOffers, QStringLiteral("1"), QStringLiteral("Anna"));
            // Checked while the inner object still exists and again after it is gone: a write must
            // reach the other object at once, and the end of the inner one must not undo it.
            QCOMPARE(outer.ReadString(Settings::SlachtOffers, QStringLiteral("1"), QString()), QStringLiteral("Anna"));
        }
        QCOMPARE(outer.ReadString(Settings::SlachtOffers, QStringLiteral("1"), QString()), QStringLiteral("Anna"));
    }

    void refusedWrites_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing directory") << "missing directory";
        // On Unix a rename over a read-only file needs write permission for the directory alone.
        // Saving by replacing the file could therefore succeed here, and the test asks for a
        // refusal.
        QTest::newRow("file without write permission") << "mode 444";
        QTest::newRow("immutable file") << "immutable";
    }
    void refusedWrites()
    {
        QFETCH(QString, kind);
        const QByteArray before = "[Info]\r\nHelp=0\r\n";
        QString target = path;
        // An optional, so that just the row for the immutable file makes this object, and so that
        // it can be ended before the permissions are restored.
        std::optional<ImmutableFile> immutable;
        if (kind == QLatin1String("missing directory")) {
            target = dir.filePath(QStringLiteral("nowhere/zoppel.ini"));
        } else {
            setBytes(before);
            if (kind == QLatin1String("mode 444")) {
                QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            } else if (!immutable.emplace(path).ok()) {
                QSKIP("chattr +i is not possible here");
            }
        }
        TIniFile ini(target);
        const QString expected = QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(target));
        // The macros return from this lambda and not from the test, so after one failed check the
        // others still run, and so does the cleanup at the end.
        auto check = [&](const std::function<void()> &write) {
            try {
                write();
                QFAIL("the write did not fail");
            } catch (const EIniWriteError &e) {
                QCOMPARE(e.message(), expected);
            }
        };
        check([&] { ini.WriteString(Settings::Info, Settings::Run, QStringLiteral("x")); });
        check([&] { saveNames(ini, {QStringLiteral("Anna")}); });
        // Also when the write would change nothing: the user learns that the file can't take their changes.
        check([&] { ini.WriteFlag(Settings::Info, Settings::Help, false); });
        // Erasing from a file that is not there is no error.
        if (kind != QLatin1String("missing directory"))
            check([&] { ini.EraseSection(Settings::Info); });
        // Order matters: while the file is immutable, its permissions can't be changed and the
        // next init() couldn't remove it. For a missing directory both steps have nothing to act
        // on.
        immutable.reset();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // A refused write must leave the old content whole, neither emptied nor half written. In
        // the row with the missing directory no file was made, so there is nothing to compare.
        if (kind != QLatin1String("missing directory"))
            QCOMPARE(bytes(), before);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
