#pragma once

#include <QFont>

// The fonts the windows were laid out in, by character height in pixels. Each is resolved once.

QFont systemFont();               // "System", height 13: the window font
QFont msSansSerif();              // "MS Sans Serif", height 11
QFont arialFont(int pixelHeight); // "Arial"; fontconfig maps it to a metric twin
