#pragma once

#include <QString>

// The running executable's full file name as the system has it, byte for byte (see nativepath.h); empty
// when the system can't tell.
QString moduleFileName();
