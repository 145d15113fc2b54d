#include "platform/application.h"

#include <QApplication>
#include <QImage>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTest>

// The program's style draws a tall scroll bar in bands, so that no fill of it goes to Qt's thread pool.
// The bands together must give the bar the style draws in one piece, for bars as tall as the windows'
// fields: no band left out or drawn twice, at any density. Only the faint edge along the groove's side
// comes out a shade darker, by more the more bands a bar has.
namespace {

QImage drawn(QScrollBar &bar, qreal density)
{
    QImage image((QSizeF(bar.size()) * density).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(density);
    image.fill(Qt::magenta);
    bar.render(&image);
    return image;
}

} // namespace

class TestScrollBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initApplication(); }

    void bandsGiveTheWholeBar_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("page");
        QTest::addColumn<qreal>("density");
        QTest::newRow("the names field's, a few names over") << Qt::Vertical << 189 << 12 << 1.0;
        QTest::newRow("the names field's, a long list") << Qt::Vertical << 189 << 1 << 1.0;
        QTest::newRow("the listing's") << Qt::Vertical << 208 << 12 << 1.0;
        QTest::newRow("shorter than a band") << Qt::Vertical << 60 << 12 << 1.0;
        QTest::newRow("a band's height and one row") << Qt::Vertical << 65 << 12 << 1.0;
        QTest::newRow("the names field's, dense screen") << Qt::Vertical << 189 << 12 << 2.0;
        QTest::newRow("fractional density") << Qt::Vertical << 189 << 12 << 1.5;
        QTest::newRow("horizontal") << Qt::Horizontal << 400 << 12 << 1.0;
    }
    void bandsGiveTheWholeBar()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(int, length);
        QFETCH(int, page);
        QFETCH(qreal, density);
        QScrollBar bar(orientation);
        bar.setRange(0, 20);
        bar.setPageStep(page);
        bar.setValue(3);
        bar.resize(orientation == Qt::Vertical ? QSize(16, length) : QSize(length, 16));
        const QImage banded = drawn(bar, density);
        const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
        QVERIFY(style);
        bar.setStyle(style->baseStyle());
        const QImage whole = drawn(bar, density);

        QCOMPARE(banded.size(), whole.size());
        int differing = 0;
        int largest = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = banded.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                const int step = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                           std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                differing += step > 0;
                largest = std::max(largest, step);
            }
        }
        // At most one column's worth of pixels, each by a shade.
        QVERIFY2(differing <= whole.height() && largest <= 24,
                 qPrintable(QStringLiteral("%1 pixels differ, by up to %2").arg(differing).arg(largest)));
    }
};

QTEST_MAIN(TestScrollBar)
#include "tst_scrollbar.moc"
