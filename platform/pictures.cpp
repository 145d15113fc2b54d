#include "platform/pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

#include <optional>

namespace {

quint32 little32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 little16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

struct BitmapLayout {
    qint32 width = 0;
    qint32 height = 0;
    bool topDown = false;
    bool alpha = false; // 32 bits a pixel, else 24
    qint64 offset = 0;
    qint64 stride = 0;
    qint32 dotsX = 0;
    qint32 dotsY = 0;
};

// The layout of an uncompressed bitmap of one of the two kinds read here, nothing for any other file or
// for one whose pixels do not all lie within `size`.
std::optional<BitmapLayout> bitmapLayout(const uchar *data, qint64 size)
{
    constexpr qint64 fileHeader = 14;
    constexpr qint64 infoHeader = 40;
    constexpr qint64 masksEnd = 56; // BITMAPV4HEADER and later hold the four masks in bytes 40 to 55
    constexpr quint32 bitFields = 3;
    if (size < fileHeader + infoHeader || data[0] != 'B' || data[1] != 'M')
        return std::nullopt;
    const uchar *info = data + fileHeader;
    const qint64 infoSize = little32(info);
    BitmapLayout layout;
    layout.offset = little32(data + 10);
    layout.width = qint32(little32(info + 4));
    const qint32 rawHeight = qint32(little32(info + 8));
    const quint16 bits = little16(info + 14);
    const quint32 compression = little32(info + 16);
    if (infoSize < infoHeader || fileHeader + infoSize > size || little16(info + 12) != 1 || layout.width <= 0 ||
        layout.width > 32767 || rawHeight == 0 || rawHeight < -32767 || rawHeight > 32767)
        return std::nullopt;
    if (bits == 32) {
        // Only the masks of an ARGB word stored little-endian, so that a pixel's bytes are its QRgb.
        if (compression != bitFields || infoSize < masksEnd || little32(info + 40) != 0x00FF0000u ||
            little32(info + 44) != 0x0000FF00u || little32(info + 48) != 0x000000FFu ||
            little32(info + 52) != 0xFF000000u)
            return std::nullopt;
        layout.alpha = true;
    } else if (bits != 24 || compression != 0) {
        return std::nullopt;
    }
    // A negative height means the rows are stored from the top down.
    layout.topDown = rawHeight < 0;
    layout.height = layout.topDown ? -rawHeight : rawHeight;
    layout.stride = (qint64(layout.width) * (bits / 8) + 3) & ~qint64(3);
    if (layout.offset < fileHeader + infoSize || layout.offset + layout.stride * layout.height > size)
        return std::nullopt;
    layout.dotsX = qint32(little32(info + 24));
    layout.dotsY = qint32(little32(info + 28));
    return layout;
}

// The same image as Qt's bitmap reader gives, several times faster a pixel; a null image for any file
// bitmapLayout() does not take.
QImage readBitmap(const uchar *data, qint64 size)
{
    const std::optional<BitmapLayout> layout = bitmapLayout(data, size);
    if (!layout)
        return {};
    QImage image(layout->width, layout->height, layout->alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (qint32 y = 0; y < layout->height; ++y) {
        const uchar *src = data + layout->offset + layout->stride * (layout->topDown ? y : layout->height - 1 - y);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (layout->alpha) {
            for (qint32 x = 0; x < layout->width; ++x, src += 4)
                line[x] = little32(src);
        } else {
            // Four bytes read for each pixel's three, the fourth masked off: half the instructions of putting
            // a pixel together byte by byte. The last pixel of a row may end the file, so not that one.
            const qint32 last = layout->width - 1;
            for (qint32 x = 0; x < last; ++x, src += 3)
                line[x] = 0xFF000000u | (little32(src) & 0x00FFFFFFu);
            line[last] = qRgb(src[2], src[1], src[0]);
        }
    }
    if (layout->dotsX > 0)
        image.setDotsPerMeterX(layout->dotsX);
    if (layout->dotsY > 0)
        image.setDotsPerMeterY(layout->dotsY);
    return image;
}

// Qt's own switch for "name@2x" files, honoured as Qt's reader and QIcon honour it.
bool densityFromNames()
{
    static const bool enabled = qEnvironmentVariableIsEmpty("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING");
    return enabled;
}

// The density Qt's image reader gives a file: N where the name up to its first dot ends in "@Nx".
qreal densityInName(const QString &path)
{
    const QString base = QFileInfo(path).baseName();
    if (!densityFromNames() || base.size() < 3 || base.at(base.size() - 3) != u'@' || !base.endsWith(u'x'))
        return 1;
    const QChar n = base.at(base.size() - 2);
    return n >= u'2' && n <= u'9' ? n.digitValue() : 1;
}

// Calls `read` with the file's bytes: a picture stored uncompressed in the resources, or any file that
// can be mapped, without a copy.
template <typename Read> auto withBytes(const QString &path, Read read) -> decltype(read(nullptr, 0))
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (const uchar *mapped = file.map(0, file.size()))
        return read(mapped, file.size());
    const QByteArray bytes = file.readAll();
    return read(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
}

} // namespace

QImage readPicture(const QString &path)
{
    QImage image = withBytes(path, readBitmap);
    if (image.isNull())
        return QImage(path);
    image.setDevicePixelRatio(densityInName(path));
    return image;
}

QSize pictureSize(const QString &path)
{
    const std::optional<BitmapLayout> layout = withBytes(path, bitmapLayout);
    if (layout)
        return QSize(layout->width, layout->height);
    QImageReader reader(path);
    const QSize size = reader.size();
    return size.isValid() ? size : reader.read().size();
}

QString doubleDensityPath(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int end = dot > slash + 1 ? dot : int(path.size());
    return path.left(end) + QStringLiteral("@2x") + path.mid(end);
}

QIcon pictureIcon(const QString &path)
{
    QIcon icon;
    const auto add = [&icon](const QString &file) {
        // At the density its name gives it, as QIcon(path) has the twin.
        const QImage image = readPicture(file);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    };
    add(path);
    // Where QIcon(path) looks for the twin: on a screen denser than 1, as long as the switch allows it.
    const QString twin = doubleDensityPath(path);
    if (qGuiApp->devicePixelRatio() > 1 && densityFromNames() && QFileInfo::exists(twin))
        add(twin);
    return icon;
}
