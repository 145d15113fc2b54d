#pragma once

#include <QStringView>

#include <optional>

// The integer conversion that the settings file and the spin edits share: blanks first, an optional sign,
// then "$" and hexadecimal digits (all 32 bits, as a bit pattern) or decimal digits in the signed 32-bit
// range; nothing after.
std::optional<qint32> convertInteger(QStringView text);
