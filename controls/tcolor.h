#pragma once

#include <QColor>
#include <QtGlobal>

// A colour value as the windows store it: 0 or more is an RGB colour with red in the lowest byte
// (0x00BBGGRR); a negative value names a system colour as -(index + 1).
using TColor = qint32;

constexpr TColor clBlack = 0x00000000;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clLime = 0x0000FF00;
constexpr TColor clWhite = 0x00FFFFFF;

// The RGB value of a colour of 0 or more, for comparing with image pixels (the top byte is ignored).
constexpr QRgb rgbFromTColor(TColor colour)
{
    return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}
