#pragma once

#include <QString>

// The running executable's full file name as the system has it, exactly (see nativepath.h), with '/' between
// its parts as Qt has them; empty when the system can't tell.
QString moduleFileName();

// Where the executable lies on a share, its code is read into memory now and kept there, so that a share
// that goes away while the program runs can't take the running program with it. False, with the reason on
// standard error, where that could not be done.
bool keepModuleInMemory();
