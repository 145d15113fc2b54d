#include "platform/application.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

// The program's style draws a tall scroll bar band by band, so that no fill of it goes to Qt's thread
// pool. The bands together must give the pixels the style gives the bar in one piece: no band left out,
// shifted or drawn twice, whatever the bar's size, the slider's place and the screen's density.
namespace {

class Bar : public QScrollBar {
public:
    using QScrollBar::initStyleOption;
    using QScrollBar::QScrollBar;
};

// The bar as its window draws it, one pixel down from the window's top and clipped to the bar.
QImage drawn(const QStyle *style, const QStyleOptionSlider &option, const QWidget *bar, qreal density)
{
    QImage image((QSizeF(option.rect.size() + QSize(0, 1)) * density).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(density);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    painter.translate(0, 1);
    painter.setClipRect(option.rect);
    style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, bar);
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
        QTest::addColumn<int>("value");
        QTest::addColumn<qreal>("density");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("the names field's, a few names over") << Qt::Vertical << 189 << 12 << 3 << 1.0 << false;
        QTest::newRow("the names field's, a long list") << Qt::Vertical << 189 << 1 << 20 << 1.0 << false;
        QTest::newRow("the listing's") << Qt::Vertical << 208 << 12 << 0 << 1.0 << false;
        QTest::newRow("the slider held down") << Qt::Vertical << 189 << 12 << 8 << 1.0 << true;
        QTest::newRow("shorter than a band") << Qt::Vertical << 60 << 12 << 3 << 1.0 << false;
        QTest::newRow("a band's height and one row") << Qt::Vertical << 65 << 12 << 3 << 1.0 << false;
        QTest::newRow("a tall window's") << Qt::Vertical << 900 << 30 << 10 << 1.0 << false;
        QTest::newRow("dense screen") << Qt::Vertical << 189 << 12 << 3 << 2.0 << false;
        QTest::newRow("denser screen") << Qt::Vertical << 189 << 12 << 3 << 3.0 << false;
        QTest::newRow("fractional density") << Qt::Vertical << 189 << 12 << 3 << 1.5 << false;
        QTest::newRow("horizontal") << Qt::Horizontal << 400 << 12 << 3 << 1.0 << false;
    }
    void bandsGiveTheWholeBar()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(int, length);
        QFETCH(int, page);
        QFETCH(int, value);
        QFETCH(qreal, density);
        QFETCH(bool, pressed);
        Bar bar(orientation);
        bar.setRange(0, 20);
        bar.setPageStep(page);
        bar.setValue(value);
        bar.resize(orientation == Qt::Vertical ? QSize(16, length) : QSize(length, 16));
        QStyleOptionSlider option;
        bar.initStyleOption(&option);
        // As the bar's own paint asks for it.
        option.subControls = QStyle::SC_All;
        if (pressed) {
            option.activeSubControls = QStyle::SC_ScrollBarSlider;
            option.state |= QStyle::State_Sunken;
        }
        const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
        QVERIFY(style);

        const QImage banded = drawn(style, option, &bar, density);
        const QImage whole = drawn(style->baseStyle(), option, &bar, density);

        QCOMPARE(banded, whole);
    }
};

QTEST_MAIN(TestScrollBar)
#include "tst_scrollbar.moc"
