// Windows' file names, UTF-16 with any lone surrogate, through bytes and back.
#include "platform/core/nativepath.h"

#include <QTest>

namespace {

// Puts raw UTF-16 units between two UTF-8 parts. A lone surrogate has no valid UTF-8 form, so
// fromUtf8() would give U+FFFD instead; appending each unit as a QChar keeps it unchanged.
QString withUnits(const char *before, std::initializer_list<char16_t> units, const char *after)
{
    QString name = QString::fromUtf8(before);
    for (char16_t unit : units)
        name += QChar(unit);
    return name + QString::fromUtf8(after);
}

} // namespace

class TestNativePath : public QObject {
    Q_OBJECT

private slots:
    void namesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ASCII") << QStringLiteral("C:/Koffie/zoppel.ini");
        QTest::newRow("Dutch letters") << QStringLiteral("C:/Koffiehoek café ë/zoppel.ini");
        QTest::newRow("outside the BMP") << QStringLiteral("//server/😀/zoppel.ini");
        QTest::newRow("lone high surrogate") << withUnits("C:/a", {0xD800}, "b/zoppel.ini");
        QTest::newRow("lone low surrogate") << withUnits("C:/a", {0xDC00}, "b/zoppel.ini");
        QTest::newRow("lone surrogate that POSIX uses for a byte") << withUnits("C:/", {0xDC80}, "/zoppel.ini");
        // No unit follows, so the encoder must not look for a second half past the end.
        QTest::newRow("high surrogate at the end") << withUnits("C:/a", {0xDBFF}, "");
        // Only the last two units pair, as U+10000; the first D800 stays alone.
        QTest::newRow("two high surrogates, then a low one") << withUnits("C:/", {0xD800, 0xD800, 0xDC00}, "");
        // In this order the two units form no pair, so each must survive by itself.
        QTest::newRow("low surrogate before a high one") << withUnits("C:/", {0xDC00, 0xD800}, "");
    }

    void namesRoundTrip()
    {
        QFETCH(QString, name);
        QCOMPARE(decodePath(encodePath(name)), name);
    }

    void textIsUtf8_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ASCII") << QStringLiteral("C:/Koffie/zoppel.ini");
        QTest::newRow("Dutch letters") << QStringLiteral("C:/Koffiehoek café ë/zoppel.ini");
        QTest::newRow("CJK") << QStringLiteral("C:/珈琲/zoppel.ini");
        QTest::newRow("outside the BMP") << QStringLiteral("C:/😀/zoppel.ini");
    }

    // Checks each direction against Qt's own UTF-8, since a round trip alone would also pass if
    // both functions shared the same mistake.
    void textIsUtf8()
    {
        QFETCH(QString, name);
        QCOMPARE(encodePath(name), name.toUtf8());
        QCOMPARE(decodePath(name.toUtf8()), name);
    }

    void loneSurrogateIsItsOwnThreeBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // D800 is 1101 100000 000000 in bits, which the three-byte pattern turns into ED A0 80.
        QTest::newRow("high") << withUnits("", {0xD800}, "") << QByteArray("\xED\xA0\x80");
        QTest::newRow("low") << withUnits("", {0xDFFF}, "") << QByteArray("\xED\xBF\xBF");
        // D83D DE00 is U+1F600 and takes the usual four bytes; the D800 before it must not take
        // D83D as its partner.
        QTest::newRow("high, then a pair")
            << withUnits("", {0xD800, 0xD83D, 0xDE00}, "") << QByteArray("\xED\xA0\x80\xF0\x9F\x98\x80");
    }

    void loneSurrogateIsItsOwnThreeBytes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodePath(name), bytes);
        QCOMPARE(decodePath(bytes), name);
    }

    // Checked in the decoding direction only: U+FFFD does not tell which byte it replaced, so
    // these bytes cannot come back.
    void bytesThatNameNoFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9") << QStringLiteral("caf\uFFFD");
        QTest::newRow("cut sequence") << QByteArray("a\xC3") << QStringLiteral("a\uFFFD");
        // Each byte becomes its own U+FFFD, so the pair never turns into a path separator.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QStringLiteral("\uFFFD\uFFFD");
        // F4 90 would start U+110000, one past the last code point, so all four bytes are replaced
        // singly.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                         << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    }

    void bytesThatNameNoFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QCOMPARE(decodePath(bytes), name);
    }
};

QTEST_APPLESS_MAIN(TestNativePath)

#include "tst_nativepath.moc"
