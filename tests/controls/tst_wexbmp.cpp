/*
 * Checks a picture control by painting it and comparing pixels, sizes, signals and paint events
 * with what is expected. Helpers build pictures and bitmap files in memory and a coloured window
 * that holds the control; the test slots set its properties, paint it into an image or on the
 * screen, and look at the result. Painting is a step of its own in these sequences: with stretch
 * off, the control takes its picture's size when it is painted. The loading tests use QImage and
 * QIcon as the reference. No state passes from one slot to another.
 */
#include "controls/wexbmp16.h"

#include "platform/pictures.h"

#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>

namespace {

// Red, green and blue differ in both colours, so a mix-up of red and blue changes the pixel and
// fails the comparison.
const QRgb parentRgb = qRgb(0x33, 0x66, 0x99);
const QRgb neutral = qRgb(200, 100, 50);

// Changes the window role alone, in a copy of the widget's palette, so the other roles stay as
// they were.
void setBackground(QWidget &widget, QRgb rgb)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(rgb));
    widget.setPalette(palette);
}

// A 24-bit picture, as the windows' pictures are stored.
QImage picture(QSize size, QRgb fill)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(fill);
    return image;
}

// The pixel as an opaque colour, whatever the image's format.
QRgb opaque(QRgb pixel)
{
    return qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

// Drops the alpha, so pixels of images in different formats can be compared as plain colours.
QRgb rgbAt(const QImage &image, int x, int y)
{
    return opaque(image.pixel(x, y));
}

// True for an image without pixels too, since the loops then never run; where the size matters,
// the caller checks it separately.
bool allPixelsAre(const QImage &image, QRgb rgb)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y) != opaque(rgb))
                return false;
    return true;
}

// A bitmap file of the given depth, its rows from the bottom up or, with a negative height, from the top
// down, every pixel of its own colour. `cut` bytes are left off the end.
QByteArray bitmapFile(int width, int height, int bits, int cut = 0)
{
    // A negative height marks rows stored from the top down; the number of rows is its absolute
    // value.
    const int rows = std::abs(height);
    // Rows of a bitmap file are filled up to a multiple of four bytes. 7 pixels of 24 bits take 21
    // bytes, and (21 + 3) & ~3 gives 24; 8 pixels take 24 bytes and stay at 24.
    const int stride = (width * bits / 8 + 3) & ~3;
    // 54 bytes are the file header of 14 and the information header of 40. Starting from zeros
    // leaves the row padding and the header fields not set below at zero, which for the
    // compression field means uncompressed. A 7 by 5 picture of 24 bits gives 54 + 24 * 5 = 174
    // bytes.
    QByteArray bytes(54 + stride * rows, '\0');
    // Writes the low byte first, whatever the machine's byte order. The cast to unsigned keeps the
    // two's complement pattern of a negative height: -4 becomes FC FF FF FF.
    auto put32 = [&bytes](int at, qint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(quint32(value) >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, qint32(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bytes[26] = 1;
    bytes[28] = char(bits);
    put32(34, stride * rows);
    // The horizontal and vertical resolutions differ, so a reader that swaps them fails the
    // comparison of dots per metre.
    put32(38, 3780);
    put32(42, 2835);
    // Steps of 37 per pixel, 53 per row and 101 per channel, wrapped to a byte, make a flipped
    // picture, a wrong row length or swapped channels visible. With a positive height, row 0 here
    // is the bottom row of the picture.
    for (int row = 0; row < rows; ++row)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bits / 8; ++c)
                bytes[54 + row * stride + x * bits / 8 + c] = char(x * 37 + row * 53 + c * 101);
    // Cut after the headers are filled in, so they still state the full size and the file is
    // shorter than it claims.
    bytes.chop(cut);
    return bytes;
}

// A 32-bit bitmap file with a BITMAPV4HEADER and bit fields: the masks of red, green, blue and alpha, and
// every pixel of its own colour and alpha.
QByteArray bitFieldsFile(int width, int height, const std::array<quint32, 4> &masks)
{
    // The pixels follow the file header of 14 bytes and the version 4 header of 108, so they begin
    // at 122.
    constexpr int offset = 14 + 108;
    const int rows = std::abs(height);
    QByteArray bytes(offset + width * 4 * rows, '\0');
    auto put32 = [&bytes](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, quint32(bytes.size()));
    put32(10, offset);
    put32(14, 108);
    put32(18, quint32(width));
    put32(22, quint32(height));
    bytes[26] = 1;
    bytes[28] = 32;
    // Compression 3 says that bit fields are used: a reader must take the channels from the masks
    // and not from a fixed byte order.
    put32(30, 3);
    put32(34, quint32(width * 4 * rows));
    // The masks begin at 54, straight after the first 40 bytes of the information header, in the
    // order red, green, blue, alpha.
    for (int i = 0; i < 4; ++i)
        put32(54 + 4 * i, masks[i]);
    // Runs over the alpha bytes as well, so alpha varies from pixel to pixel and a reader that
    // ignores it, or takes it from the wrong byte, gives other pixels.
    for (int i = offset; i < bytes.size(); ++i)
        bytes[i] = char(i * 37 + i / 5 * 11);
    return bytes;
}

// Renders the control without needing its window on the screen. The paint handler really runs, so
// a call can change the control's size; some tests call this for that effect alone.
QImage shot(TWexBmp &control)
{
    return control.grab().toImage();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The filter is installed on the widget, which neither owns the counter nor is owned by it. Qt
    // drops the filter when the counter is destroyed.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }
};

// A coloured window with the control on it, as the windows hold it.
struct Window {
    Window()
    {
        setBackground(form, parentRgb);
        form.resize(300, 300);
        // The form is the parent and deletes the control when it is destroyed, so there is no
        // delete here.
        control = new TWexBmp(&form);
        control->setObjectName(QStringLiteral("WexBmp1"));
    }
    QWidget form;
    TWexBmp *control;
};

// A window whose control shows an all-lime picture with lime transparent, on the screen with `extra` (a
// widget of the test's own on the same window).
struct LimeWindow : Window {
    // The extra widget is a member and also a child of the form. Members of the derived struct are
    // destroyed before the base, so it leaves the form's list of children before the form deletes
    // those that remain.
    explicit LimeWindow(const QRect &extraGeometry) : extra(&form)
    {
        control->setBitMap(picture(QSize(20, 20), qRgb(0, 255, 0)));
        control->setTransparentColor(clLime);
        extra.setGeometry(extraGeometry);
    }
    // Returns false when the window does not get exposed in time; callers must check it before
    // they count paints or read the screen.
    bool show()
    {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
    QWidget extra;
};

} // namespace

class TestWexBmp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newControl()
    {
        Window w;
        TWexBmp &c = *w.control;
        QCOMPARE(c.size(), QSize(32, 32));
        QCOMPARE(c.recordedWidth(), qint16(32));
        QCOMPARE(c.recordedHeight(), qint16(32));
        QVERIFY(c.bitMap().isNull());
        QCOMPARE(c.transparentColor(), TColor(-1));
        QVERIFY(!c.stretch());
        // With this attribute Qt does not fill the background before a paint, so the control has
        // to cover its whole area itself, including the places that show the parent's colour.
        QVERIFY(c.testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage image = shot(c);
        QCOMPARE(image.size(), QSize(32, 32));
        // Without a picture the control paints white, not the colour of its parent.
        QVERIFY(allPixelsAre(image, qRgb(255, 255, 255)));
    }

    void transparentColour_data()
    {
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<TColor>("transparent");
        QTest::addColumn<QRgb>("source");
        QTest::addColumn<bool>("replaced");
        struct Row {
            const char *name;
            TColor transparent;
            QRgb source;
            bool replaced;
        };
        // The match is exact, and negative values match nothing. TColor holds red in its low byte
        // where QRgb holds blue, so comparing the raw numbers would take blue for red; the last
        // two rows catch that.
        const Row rows[] = {
            {"exact lime replaced", clLime, qRgb(0, 255, 0), true},
            {"#00FE00 kept", clLime, qRgb(0, 254, 0), false},
            {"-1 is none", -1, qRgb(0, 255, 0), false},
            {"system colour is none", -16, qRgb(0, 255, 0), false},
            {"0 replaces black", clBlack, qRgb(0, 0, 0), true},
            {"0 keeps lime", clBlack, qRgb(0, 255, 0), false},
            {"red is the low byte", clBlue, qRgb(0, 0, 255), true},
            {"red is the low byte, not blue", clBlue, qRgb(255, 0, 0), false},
        };
        // Every case runs at natural size and stretched, so the replacement is checked on both
        // ways of painting.
        for (const bool stretch : {false, true})
            for (const Row &row : rows)
                QTest::addRow("%s: %s", stretch ? "stretched" : "natural", row.name)
                    << stretch << row.transparent << row.source << row.replaced;
    }

    void transparentColour()
    {
        QFETCH(bool, stretch);
        QFETCH(TColor, transparent);
        QFETCH(QRgb, source);
        QFETCH(bool, replaced);

        Window w;
        TWexBmp &c = *w.control;
        QImage image = picture(QSize(3, 2), neutral);
        // One pixel in the top row gets the tested colour, and its neighbours stay neutral to show
        // that nothing else is replaced.
        image.setPixel(1, 0, source);
        c.setBitMap(image);
        c.setTransparentColor(transparent);
        c.setStretch(stretch);
        const int scale = stretch ? 4 : 1;
        c.resize(3 * scale, 2 * scale); // a natural-size control takes the picture's size again at paint

        const QImage shown = shot(c);
        QCOMPARE(shown.size(), QSize(3 * scale, 2 * scale));
        // Stretched by 4, source pixel (1, 0) covers x 4 to 7 and y 0 to 3. The point read, (4,
        // 0), is its corner, where smoothing between neighbours would show as a mixed colour.
        QCOMPARE(rgbAt(shown, 1 * scale, 0), replaced ? parentRgb : source);
        QCOMPARE(rgbAt(shown, 0, 0), neutral);
        QCOMPARE(rgbAt(shown, 2 * scale, scale), neutral);
    }

    void writeResizes_data()
    {
        QTest::addColumn<QSize>("before");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("after");
        QTest::addColumn<QSize>("recorded");
        QTest::newRow("new control") << QSize(32, 32) << false << QSize(155, 267) << 1.0 << QSize(155, 267)
                                     << QSize(155, 267);
        QTest::newRow("larger, stretched")
            << QSize(400, 400) << true << QSize(155, 267) << 1.0 << QSize(155, 267) << QSize(155, 267);
        // 310 by 534 pixels at a ratio of 2 make 155 by 267 in the control's own units; the
        // recorded size is counted in those units too.
        QTest::newRow("double density counts half")
            << QSize(32, 32) << false << QSize(310, 534) << 2.0 << QSize(155, 267) << QSize(155, 267);
        // An empty picture gives the control 32 by 32, while the recorded size becomes 0 by 0, so
        // the two are compared separately.
        QTest::newRow("empty gives 32") << QSize(155, 267) << false << QSize(0, 0) << 1.0 << QSize(32, 32)
                                        << QSize(0, 0);
        QTest::newRow("empty, stretched")
            << QSize(10, 300) << true << QSize(0, 0) << 1.0 << QSize(32, 32) << QSize(0, 0);
    }

    void writeResizes()
    {
        QFETCH(QSize, before);
        QFETCH(bool, stretch);
        QFETCH(QSize, pictureSize);
        QFETCH(qreal, ratio);
        QFETCH(QSize, after);
        QFETCH(QSize, recorded);

        Window w;
        TWexBmp &c = *w.control;
        c.setStretch(stretch);
        c.setBitMap(picture(QSize(7, 9), neutral));
        // Comes after the first picture, because setting a picture resizes the control and would
        // undo the starting size.
        c.resize(before);
        QImage image = pictureSize.isEmpty() ? QImage() : picture(pictureSize, neutral);
        image.setDevicePixelRatio(ratio);
        c.setBitMap(image);
        QCOMPARE(c.size(), after);
        QCOMPARE(QSize(c.recordedWidth(), c.recordedHeight()), recorded);
        if (pictureSize.isEmpty())
            QVERIFY(allPixelsAre(shot(c), qRgb(255, 255, 255)));
        else
            QVERIFY(allPixelsAre(shot(c), neutral));
    }

    void naturalSizeTakenAtPaint()
    {
        Window w;
        TWexBmp &c = *w.control;
        c.setBitMap(picture(QSize(8, 4), neutral));
        c.resize(20, 20);
        // Called for the paint alone: it brings the control from 20 by 20 back to the picture's 8
        // by 4.
        shot(c);
        QCOMPARE(c.size(), QSize(8, 4));

        // Loading straight into the control's picture, as a window layout does: the size follows at paint.
        c.editableBitMap() = picture(QSize(10, 6), qRgb(1, 2, 3));
        QCOMPARE(c.size(), QSize(8, 4));
        shot(c);
        QCOMPARE(c.size(), QSize(10, 6));
        // The pixels are taken from a further shot, made when the control already has its final
        // size.
        QVERIFY(allPixelsAre(shot(c), qRgb(1, 2, 3)));
    }

    void stretchScalesEachDirection_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addRow("enlarged") << QSize(40, 10);
        QTest::addRow("reduced") << QSize(2, 1);
    }

    void stretchScalesEachDirection()
    {
        QFETCH(QSize, size);
        Window w;
        TWexBmp &c = *w.control;
        // Left half red, right half lime.
        QImage image = picture(QSize(4, 2), qRgb(0, 255, 0));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        c.setBitMap(image);
        c.setTransparentColor(clLime);
        c.setStretch(true);
        c.resize(size);
        const QImage shown = shot(c);
        QCOMPARE(c.size(), size);
        QCOMPARE(shown.size(), size);
        // The points lie in the middle of each half. At 40 by 10 they are (10, 5) and (30, 5); at
        // 2 by 1 they are (0, 0) and (1, 0), one pixel for each half.
        QCOMPARE(rgbAt(shown, size.width() / 4, size.height() / 2), qRgb(255, 0, 0));
        QCOMPARE(rgbAt(shown, size.width() * 3 / 4, size.height() / 2), parentRgb);
    }

    void repaintsOnlyOnChange_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("changed");
        QTest::newRow("same transparent colour") << "transparent" << false;
        QTest::newRow("other transparent colour") << "transparent" << true;
        QTest::newRow("same stretch") << "stretch" << false;
        QTest::newRow("other stretch") << "stretch" << true;
    }

    void repaintsOnlyOnChange()
    {
        QFETCH(QString, property);
        QFETCH(bool, changed);

        // Another control on the same window: once it has repainted, so has everything that was pending.
        LimeWindow w(QRect(200, 200, 10, 10));
        TWexBmp &c = *w.control;
        QWidget &sentinel = w.extra;
        QVERIFY(w.show());
        PaintCounter controlPaints(&c);
        PaintCounter sentinelPaints(&sentinel);
        // Asks for a repaint of the other widget and runs the event loop until it arrives. Its
        // paint count is the signal that pending repaints are done, which a fixed waiting time
        // could not tell.
        auto settle = [&] {
            sentinelPaints.paints = 0;
            sentinel.update();
            QTRY_VERIFY(sentinelPaints.paints > 0);
        };
        // Lets the paints from showing the window pass first, so that the count below starts from
        // a quiet window.
        settle();
        controlPaints.paints = 0;

        // The window starts with lime transparent and stretch off, so lime and false are the
        // unchanged values.
        if (property == QLatin1String("transparent"))
            c.setTransparentColor(changed ? clBlack : clLime);
        else
            c.setStretch(changed);
        settle();
        QCOMPARE(controlPaints.paints, changed ? 1 : 0);
    }

    void followsTheParentsColour_data()
    {
        QTest::addColumn<bool>("reparent");
        QTest::newRow("parent's colour changes") << false;
        QTest::newRow("moved onto another panel") << true;
    }

    void followsTheParentsColour()
    {
        QFETCH(bool, reparent);
        LimeWindow w(QRect(100, 100, 100, 100));
        TWexBmp &c = *w.control;
        QWidget &panel = w.extra;
        QVERIFY(w.show());

        // What is on the screen, not a fresh rendering.
        auto screenPixel = [&] {
            // Mapped anew at each call, since the control may have moved to the panel: the point
            // is then (110, 110) on the form instead of (10, 10). The picture is all lime, so the
            // parent's colour is expected there.
            const QPoint at = c.mapTo(&w.form, QPoint(10, 10));
            return opaque(w.form.screen()->grabWindow(w.form.winId()).toImage().pixel(at));
        };
        // Retried, because the screen catches up only as the event loop runs. It also proves the
        // old colour was visible before the change.
        QTRY_COMPARE(screenPixel(), parentRgb);

        const QRgb newRgb = qRgb(0xC0, 0x10, 0x20);
        if (reparent) {
            // The panel gets its colour before the move, so the move itself is what has to bring
            // the new colour.
            setBackground(panel, newRgb);
            c.setParent(&panel);
            // Changing a widget's parent hides it, so it has to be shown again.
            c.show();
        } else {
            setBackground(w.form, newRgb);
        }
        // The colour property must follow at once, without waiting for a paint.
        QCOMPARE(c.color().rgb(), newRgb);
        QTRY_COMPARE(screenPixel(), newRgb);
    }

    void click_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("clicks");
        // The control has no picture and measures 32 by 32, so (31, 31) is its last pixel and x =
        // 32 is the first column outside.
        QTest::newRow("left, released over it") << Qt::LeftButton << QPoint(15, 15) << 1;
        QTest::newRow("left, released on its last pixel") << Qt::LeftButton << QPoint(31, 31) << 1;
        QTest::newRow("left, released outside") << Qt::LeftButton << QPoint(32, 15) << 0;
        QTest::newRow("right button") << Qt::RightButton << QPoint(15, 15) << 0;
    }

    void click()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, release);
        QFETCH(int, clicks);
        Window w;
        TWexBmp &c = *w.control;
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        int count = 0;
        connect(&c, &TWexBmp::clicked, this, [&count] { ++count; });
        QTest::mousePress(&c, button, {}, QPoint(5, 5));
        QTest::mouseRelease(&c, button, {}, release);
        QCOMPARE(count, clicks);
    }

    void doubleDensityPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("resource") << ":/pictures/machine-main.png"
                                  << ":/pictures/machine-main@2x.png";
        // The mark goes before the last dot of the file name, and at the end of a name without
        // one; a dot in a folder's name does not count.
        QTest::newRow("dot in the folder, none in the name") << "/a.b/name"
                                                             << "/a.b/name@2x";
        QTest::newRow("two dots") << "x/name.v2.bmp"
                                  << "x/name.v2@2x.bmp";
    }

    void doubleDensityPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The leading colons are needed: inside the class the plain name means this test slot, not
        // the function under test.
        QCOMPARE(::doubleDensityPath(path), expected);
    }

    void loadPicksTheDensityPainted_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("withDoubleFile");
        QTest::addColumn<QRgb>("shown");
        QTest::newRow("ratio 1") << 1.0 << true << qRgb(255, 0, 0);
        QTest::newRow("ratio 2") << 2.0 << true << qRgb(0, 0, 255);
        QTest::newRow("ratio 2 without a 2x file") << 2.0 << false << qRgb(255, 0, 0);
    }

    void loadPicksTheDensityPainted()
    {
        QFETCH(qreal, ratio);
        QFETCH(bool, withDoubleFile);
        QFETCH(QRgb, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("machine.png"));
        QVERIFY(picture(QSize(4, 2), qRgb(255, 0, 0)).save(path));
        // The two files differ in colour, red for the ordinary one and blue for the double one, so
        // the painted colour tells which was used.
        if (withDoubleFile)
            QVERIFY(picture(QSize(8, 4), qRgb(0, 0, 255)).save(::doubleDensityPath(path)));

        Window w;
        TWexBmp &c = *w.control;
        QVERIFY(c.loadBitMap(path));
        QCOMPARE(c.size(), QSize(4, 2));
        // At ratio 2 the target has 8 by 4 pixels but still measures 4 by 2 in the control's
        // units. The black fill makes an unpainted pixel fail the check.
        QImage target(QSize(4, 2) * ratio, QImage::Format_RGB32);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::black);
        c.render(&target);
        QCOMPARE(c.size(), QSize(4, 2));
        QVERIFY(allPixelsAre(target, shown));
    }

    // The windows' pictures are read by the control itself; what it reads must be what the general image
    // reader reads, pixel for pixel, and any other file is left to that reader.
    void readsWhatTheImageReaderReads_data()
    {
        // A row gives either the path of a picture in the resources or the bytes of a file; with
        // an empty path the test writes those bytes to a temporary file.
        QTest::addColumn<QString>("shipped");
        QTest::addColumn<QByteArray>("file");
        for (const char *name : {"machine-main", "machine-result", "machine-settings"}) {
            QTest::newRow(name) << QStringLiteral(":/%1.bmp").arg(QLatin1String(name)) << QByteArray();
            QTest::newRow((name + QByteArray("@2x")).constData())
                << QStringLiteral(":/%1@2x.bmp").arg(QLatin1String(name)) << QByteArray();
        }
        QTest::newRow("rows padded to four bytes") << QString() << bitmapFile(7, 5, 24);
        QTest::newRow("from the top down") << QString() << bitmapFile(6, -4, 24);
        QTest::newRow("one pixel") << QString() << bitmapFile(1, 1, 24);
        QTest::newRow("rows without padding") << QString() << bitmapFile(8, 3, 24);
        QTest::newRow("32 bits") << QString() << bitmapFile(5, 3, 32);
        for (const char *name : {"zoppel", "anvil", "help", "about", "smiley"}) {
            QTest::newRow(name) << QStringLiteral(":/%1.bmp").arg(QLatin1String(name)) << QByteArray();
            QTest::newRow((name + QByteArray("@2x")).constData())
                << QStringLiteral(":/%1@2x.bmp").arg(QLatin1String(name)) << QByteArray();
        }
        // These masks match the layout of QRgb. The rows after the first two use others: one has
        // alpha in the lowest byte, so the channels must be moved, and one has no alpha mask
        // although the fourth byte of its pixels is filled.
        const std::array<quint32, 4> argb{0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
        QTest::newRow("32 bits with alpha") << QString() << bitFieldsFile(5, 3, argb);
        QTest::newRow("32 bits with alpha, from the top down") << QString() << bitFieldsFile(3, -4, argb);
        QTest::newRow("32 bits, alpha first")
            << QString() << bitFieldsFile(4, 2, {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0xFFu});
        QTest::newRow("32 bits without alpha") << QString() << bitFieldsFile(4, 2, {0xFF0000u, 0xFF00u, 0xFFu, 0});
    }
    void readsWhatTheImageReaderReads()
    {
        QFETCH(QString, shipped);
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        QString path = shipped;
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("picture.bmp"));
            // The file object ends with this block, which closes it and puts its contents on disk
            // before the readers below open the path.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        }
        QImage expected(path);
        QVERIFY(!expected.isNull());
        QCOMPARE(readPicture(path).devicePixelRatio(), expected.devicePixelRatio());
        Window w;
        TWexBmp &c = *w.control;
        QVERIFY(c.loadBitMap(path));
        // QImage gives its size in pixels whatever its density, so a file named directly by its
        // @2x path must give the control its full pixel size, not half.
        QCOMPARE(c.size(), expected.size());
        // The density is the control's business; the pixels are compared.
        QImage read = c.bitMap();
        read.setDevicePixelRatio(1);
        expected.setDevicePixelRatio(1);
        QCOMPARE(read.format(), expected.format());
        QCOMPARE(read, expected);
        QCOMPARE(read.dotsPerMeterX(), expected.dotsPerMeterX());
        QCOMPARE(read.dotsPerMeterY(), expected.dotsPerMeterY());
    }

    // Not read past its end (the sanitizer build would see it); the reader fills what is missing as it likes.
    void aCutFileIsLeftToTheImageReader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.bmp"));
        QFile out(path);
        // Rows are 20 bytes, 18 of pixels and 2 of padding. Cutting 5 bytes takes the padding and
        // the last pixel of the final stored row, leaving 129 of the 134 bytes the header states.
        const QByteArray file = bitmapFile(6, 4, 24, 5);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        // Closed by hand, because the object lives on to the end of the test and the data might
        // otherwise still sit in its buffer.
        out.close();
        Window w;
        TWexBmp &c = *w.control;
        c.loadBitMap(path);
        const QImage expected(path);
        QCOMPARE(c.bitMap().size(), expected.size());
        QCOMPARE(c.bitMap().format(), expected.format());
    }

    // The windows' icons are made from the pictures without QIcon's reading: the same sizes and pixels.
    void iconIsWhatQIconMakes_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *name : {"zoppel", "anvil", "help", "about", "smiley"})
            QTest::newRow(name) << QStringLiteral(":/%1.bmp").arg(QLatin1String(name));
    }
    void iconIsWhatQIconMakes()
    {
        QFETCH(QString, path);
        const QIcon expected(path);
        const QIcon icon = pictureIcon(path);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), expected.availableSizes());
        // Two fixed sizes are added to those the icon offers, so that what it makes of a size it
        // may not hold is compared too.
        for (const QSize size : expected.availableSizes() + QList<QSize>{QSize(16, 16), QSize(48, 48)}) {
            const QPixmap pixmap = icon.pixmap(size);
            const QPixmap expectedPixmap = expected.pixmap(size);
            QCOMPARE(pixmap.devicePixelRatio(), expectedPixmap.devicePixelRatio());
            QCOMPARE(pixmap.toImage(), expectedPixmap.toImage());
        }
    }

    void loadFailureLeavesEmpty()
    {
        Window w;
        TWexBmp &c = *w.control;
        // A picture is set first, to show that a failed load removes it and does not keep the old
        // one.
        c.setBitMap(picture(QSize(8, 4), neutral));
        // Must come before the load. It also makes the warning a requirement, since QTest fails a
        // test whose announced message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read the picture"));
        QVERIFY(!c.loadBitMap(QStringLiteral(":/no/such/picture.png")));
        QCOMPARE(c.size(), QSize(32, 32));
        QVERIFY(allPixelsAre(shot(c), qRgb(255, 255, 255)));
    }
};

// Creates the application object that widgets need and runs the private slots, with a slot ending
// in _data supplying the rows for its namesake. The class is declared in a source file, so its
// generated meta-object code has to be included below.
QTEST_MAIN(TestWexBmp)
#include "tst_wexbmp.moc"
