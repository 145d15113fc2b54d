#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

// The program's pictures are uncompressed bitmaps, 24-bit, or 32-bit with alpha in the bytes of an ARGB
// word, and they are read here straight from those bytes. Qt's image reader loads and asks every image
// format plug-in before it reads even a header, the largest single cost of a start; any other file is
// still left to it, with the same result.

// The picture, as QImage(path) reads it, the density that a "name@2x" file's name gives included.
QImage readPicture(const QString &path);

// The picture's size in pixels from its header alone; invalid when the file holds no picture.
QSize pictureSize(const QString &path);

// "name.ext" -> "name@2x.ext", the file that holds the picture at twice the density.
QString doubleDensityPath(const QString &path);

// The icon that QIcon(path) makes of the picture: the picture itself, and its "name@2x" twin where the
// screen's density asks for one.
QIcon pictureIcon(const QString &path);
