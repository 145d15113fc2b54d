#pragma once

#include <QString>

class TIniFile;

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

// Each setting with its section, its key and its default, so that every read of one gives the same and no
// write spells its section or key again. The reads and writes are TIniFile's calls, made in inifile.cpp.
struct IntegerSetting {
    const QString &section;
    const QString &key;
    qint32 fallback;
    // The spelling of the section that the write goes through, where it is not the one read.
    const QString *writtenSection = nullptr;

    qint32 read(const TIniFile &ini) const;
    void write(TIniFile &ini, qint32 value) const;
};

struct FlagSetting {
    const QString &section;
    const QString &key;
    bool fallback;

    bool read(const TIniFile &ini) const;
    void write(TIniFile &ini, bool value) const;
};

// A text whose default its reader works out at the time of the read.
struct TextSetting {
    const QString &section;
    const QString &key;

    QString read(const TIniFile &ini, const QString &fallback) const;
    void write(TIniFile &ini, const QString &value) const;
};

// Texts at the places 1, 2, ..., each under its number in decimal, the empty text by default.
struct NumberedSetting {
    const QString &section;

    QString read(const TIniFile &ini, qint32 place) const;
    void write(TIniFile &ini, qint32 place, const QString &value) const;
};

// The skip value: how many of the last people chosen are passed over.
inline const IntegerSetting SkipValue{Instellingen, BeurtenOverslaan, 0};
// The cool-down in minutes.
inline const IntegerSetting WaitingTime{Instellingen, Wachttijd, 15, &instellingen};
// Whether the help window opens at start-up.
inline const FlagSetting HelpAtStart{Info, Help, true};
// When the last draw passed the gate, as a date-time text.
inline const TextSetting LastRun{Info, Run};
// The history: the last three names chosen, the newest at place 1.
inline const NumberedSetting History{SlachtOffers};
} // namespace Settings
