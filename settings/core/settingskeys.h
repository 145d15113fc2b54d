#pragma once

#include "settings/core/inifile.h"

#include <QString>

// The sections and keys of zoppel.ini, spelled as the file has them.
namespace Settings {
inline const QString Deelnemers = QStringLiteral("Deelnemers");
inline const QString Info = QStringLiteral("Info");
inline const QString Run = QStringLiteral("Run");
inline const QString Help = QStringLiteral("Help");
inline const QString Instellingen = QStringLiteral("Instellingen");
// The settings window writes the waiting time through the lower-case spelling; it names the same section.
inline const QString instellingen = QStringLiteral("instellingen");
inline const QString BeurtenOverslaan = QStringLiteral("Beurten overslaan");
inline const QString Wachttijd = QStringLiteral("Wachttijd");
inline const QString SlachtOffers = QStringLiteral("SlachtOffers");

// The settings that are read with a default, each with its section, its key and that default, so that
// every read of one gives the same.
struct IntegerSetting {
    const QString &section;
    const QString &key;
    qint32 fallback;

    qint32 read(const TIniFile &ini) const { return ini.ReadInteger(section, key, fallback); }
};

struct FlagSetting {
    const QString &section;
    const QString &key;
    bool fallback;

    bool read(const TIniFile &ini) const { return ini.ReadFlag(section, key, fallback); }
};

// The skip value: how many of the last people chosen are passed over.
inline const IntegerSetting SkipValue{Instellingen, BeurtenOverslaan, 0};
// The cool-down in minutes.
inline const IntegerSetting WaitingTime{Instellingen, Wachttijd, 15};
// Whether the help window opens at start-up.
inline const FlagSetting HelpAtStart{Info, Help, true};
} // namespace Settings
