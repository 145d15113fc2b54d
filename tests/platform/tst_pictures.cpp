#include <QFile>
#include <QImage>
#include <QResource>
#include <QTest>
#include <QtEndian>

#include <utility>

// The pictures the program ships, as the windows show them: exact sizes, the BMP form the picture control
// expects, a background of exactly lime, and an outline that does not fade into near-lime shades.
class TestPictures : public QObject {
    Q_OBJECT

    static constexpr QRgb Lime = 0xFF00FF00;

    // Near lime but not lime: such a pixel would show as a green fringe on any window colour.
    static bool nearLime(QRgb p) { return p != Lime && qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }

private Q_SLOTS:
    void machines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("main window") << ":/machine-main.bmp" << QSize(155, 267);
        QTest::newRow("result window") << ":/machine-result.bmp" << QSize(163, 319);
        QTest::newRow("settings window") << ":/machine-settings.bmp" << QSize(170, 310);
        QTest::newRow("main window 2x") << ":/machine-main@2x.bmp" << QSize(310, 534);
        QTest::newRow("result window 2x") << ":/machine-result@2x.bmp" << QSize(326, 638);
        QTest::newRow("settings window 2x") << ":/machine-settings@2x.bmp" << QSize(340, 620);
    }
    void machines()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 54);
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        // BITMAPINFOHEADER: 24 bits per pixel, no compression, no palette.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 14), 40u);
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 28), quint16(24));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 30), 0u);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 46), 0u);

        const QImage image = QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), size);
        qsizetype background = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == Lime) {
                    ++background;
                    continue;
                }
                QVERIFY2(!nearLime(p), qPrintable(QStringLiteral("near-lime pixel at %1,%2").arg(x).arg(y)));
            }
        }
        const double share = double(background) / (image.width() * image.height());
        QVERIFY2(share >= 0.10 && share <= 0.20, qPrintable(QString::number(share)));
        // The cut-out needs lime at the edge: every corner is background.
        for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                    QPoint(image.width() - 1, image.height() - 1)})
            QCOMPARE(image.pixel(corner), Lime);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"zoppel", "anvil", "help", "about", "smiley"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void icons()
    {
        QFETCH(QString, name);
        for (const auto &[suffix, side] : {std::pair{"", 32}, std::pair{"@2x", 64}}) {
            QFile file(QStringLiteral(":/%1%2.bmp").arg(name, QLatin1String(suffix)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.size() > 14 + 108);
            QCOMPARE(bytes.left(2), QByteArray("BM"));
            // BITMAPV4HEADER, 32 bits per pixel, bit fields: the masks of an ARGB word.
            const char *info = bytes.constData() + 14;
            QCOMPARE(qFromLittleEndian<quint32>(info), 108u);
            QCOMPARE(qFromLittleEndian<quint16>(info + 14), quint16(32));
            QCOMPARE(qFromLittleEndian<quint32>(info + 16), 3u);
            QCOMPARE(qFromLittleEndian<quint32>(info + 40), 0x00FF0000u);
            QCOMPARE(qFromLittleEndian<quint32>(info + 44), 0x0000FF00u);
            QCOMPARE(qFromLittleEndian<quint32>(info + 48), 0x000000FFu);
            QCOMPARE(qFromLittleEndian<quint32>(info + 52), 0xFF000000u);

            const QImage icon = QImage::fromData(bytes, "BMP");
            QCOMPARE(icon.size(), QSize(side, side));
            // Transparent corners, so the icon sits on any background.
            QVERIFY(icon.hasAlphaChannel());
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(icon.pixel(side - 1, side - 1)), 0);
        }
    }

    // What the start-up reads is mapped from the program as it is: a compressed entry would be inflated
    // into a copy first, the whole of it, even for a look at a picture's header.
    void readAtStartStoredAsTheyAre_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Qt's Dutch texts") << ":/translations/qtbase_nl.qm";
        QTest::newRow("main window's machine") << ":/machine-main.bmp";
        QTest::newRow("settings window's machine") << ":/machine-settings.bmp";
        QTest::newRow("result window's machine") << ":/machine-result.bmp";
        for (const char *name : {"zoppel", "anvil", "help", "about", "smiley"})
            QTest::newRow(name) << QStringLiteral(":/%1.bmp").arg(QLatin1String(name));
    }
    void readAtStartStoredAsTheyAre()
    {
        QFETCH(QString, path);
        const QResource resource(path);
        QVERIFY(resource.isValid());
        QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    }
};

QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
