#pragma once

#include "controls/tcolor.h"

#include <QImage>
#include <QString>
#include <QWidget>

// A picture with one colour made transparent: every pixel of exactly the transparent colour is painted
// in the colour of the parent's background instead, so a picture on a pure green background looks cut
// out on any window. In natural-size mode the control takes the picture's size; in stretched mode the
// picture is scaled over the whole control.
//
// Sizes are logical pixels. A picture with a device pixel ratio of 2 (for instance one loaded by
// loadBitMap() on a high-density screen) counts as half its pixel size.
//
// Wiring on a window:
//     WexBmp1 = new TWexBmp(this);
//     WexBmp1->setObjectName(QStringLiteral("WexBmp1"));
//     WexBmp1->setGeometry(308, 4, 155, 267);
//     WexBmp1->loadBitMap(QStringLiteral(":/machine-main.bmp"));
//     WexBmp1->setTransparentColor(clLime);
//     connect(WexBmp1, &TWexBmp::clicked, this, guarded([this] { Button1Click(); }));
class TWexBmp : public QWidget {
    Q_OBJECT

public:
    explicit TWexBmp(QWidget *parent = nullptr);

    // The picture. A picture file loaded by loadBitMap() is decoded here if it has not been yet.
    const QImage &bitMap() const;
    // The control's own picture, to draw on or load into directly: that neither resizes nor repaints the
    // control (call update()); in natural-size mode the next paint takes the picture's size.
    QImage &editableBitMap();
    // Copies the picture, sizes the control to it (an empty picture gives 32 x 32) and repaints.
    void setBitMap(const QImage &bitMap);
    // As setBitMap() with the picture in a file or resource. Where the device pixel ratio is above 1 and
    // "name@2x.ext" exists beside "name.ext", that one is shown instead, at twice the density; the
    // control's size comes from "name.ext". Only the variant actually painted is decoded, when it is
    // first needed. Returns false (and leaves an empty picture) when "name.ext" cannot be read.
    bool loadBitMap(const QString &path);

    TColor transparentColor() const { return m_transparentColor; }
    // A negative colour means none; 0 (black) is a colour like any other.
    void setTransparentColor(TColor colour);

    bool stretch() const { return m_stretch; }
    void setStretch(bool stretch);

    // The colour that replaces the transparent one: always the parent's background.
    QColor color() const;

    // The width and height of the picture as of the last setBitMap() or loadBitMap().
    qint16 recordedWidth() const { return m_recordedWidth; }
    qint16 recordedHeight() const { return m_recordedHeight; }

    // A control whose click does something: assistive technology announces it as a button that can be
    // pressed; any other is a picture.
    bool isClickable() const;
    // Emits clicked(), as a press and release over the control do.
    void click();

Q_SIGNALS:
    // A left press and release, both over the control.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void adoptRecordedSize();
    const QImage &pictureFor(qreal devicePixelRatio) const;
    QSize naturalSize(const QImage &picture) const;
    QImage withTransparentReplaced(const QImage &picture) const;

    qint16 m_recordedWidth = 32;
    qint16 m_recordedHeight = 32;
    mutable QImage m_bitMap;
    TColor m_transparentColor = -1;
    bool m_stretch = false;

    // A picture file not yet decoded, or decoded for m_decodedRatio.
    QString m_source;
    bool m_hasDoubleDensity = false;
    mutable qreal m_decodedRatio = 0;
    bool m_pressed = false;
};
