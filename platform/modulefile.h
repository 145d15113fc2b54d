#pragma once

#include <QString>

// The running executable's full file name as the system has it, byte for byte (see nativepath.h); empty
// when the system can't tell.
QString moduleFileName();

// The settings file: zoppel.ini in the executable's folder. Empty when that folder is unknown: the program
// then reads defaults and every write fails, rather than using a file somewhere else.
QString settingsFilePath();

// Test seam: another settings file path; an empty path restores the default.
void setSettingsFilePathForTesting(const QString &path);
