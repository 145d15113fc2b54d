#pragma once

#include <QString>

// The running executable's full file name as the system has it, exactly (see nativepath.h), with '/' between
// its parts as Qt has them; empty when the system can't tell.
QString moduleFileName();
