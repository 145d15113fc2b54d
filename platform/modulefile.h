#pragma once

#include <QString>

// The running executable's full file name.
QString moduleFileName();

// The settings file: zoppel.ini in the executable's directory.
QString settingsFilePath();

// Test seam: another settings file path; an empty path restores the default.
void setSettingsFilePathForTesting(const QString &path);
