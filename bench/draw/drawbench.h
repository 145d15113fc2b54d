#pragma once

#include "draw/Unit5.h"
#include "settings/core/inifile.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

// What the draw benchmarks share: a settings file of their own, and a user who dismisses the result.

// Points the program at a zoppel.ini in `dir` that holds `content`.
inline bool useSettingsFile(const QTemporaryDir &dir, const QByteArray &content)
{
    setSettingsFilePathForTesting(dir.filePath(QStringLiteral("zoppel.ini")));
    QFile ini(settingsFilePath());
    return ini.open(QIODevice::WriteOnly) && ini.write(content) == content.size();
}

// Dismisses the result window as soon as it is up: its ten blinks stepped by hand, then its button.
inline void dismissResultSoon()
{
    QTimer::singleShot(0, [] {
        for (int tick = 0; tick < 10; ++tick)
            Form5->Timer1Timer();
        Form5->Button1->click();
    });
}
