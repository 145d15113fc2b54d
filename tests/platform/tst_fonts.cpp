#include "platform/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

// The windows' two faces: the narrow metric twin of Arial where it is installed, at the height the windows
// were laid out for, and named by one family only, so that the first text does not make Qt sort the
// system's whole fallback list.
class TestFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowFaces_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("System") << systemFont() << 13;
        QTest::newRow("MS Sans Serif") << msSansSerif() << 11;
    }
    void windowFaces()
    {
        QFETCH(QFont, font);
        QFETCH(int, pixelSize);
        const QString twin = QStringLiteral("Liberation Sans");
        const QString expected = QFontDatabase::hasFamily(twin) ? twin : QStringLiteral("Arial");
        QCOMPARE(font.families(), QStringList{expected});
        QCOMPARE(font.styleHint(), QFont::SansSerif);
        QCOMPARE(font.pixelSize(), pixelSize);
        if (!QFontDatabase::hasFamily(expected))
            QSKIP("neither face is installed; fontconfig picks a stand-in");
        const QFontInfo shown(font);
        QCOMPARE(shown.family(), expected);
        QCOMPARE(shown.pixelSize(), pixelSize);
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
