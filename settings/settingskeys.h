#pragma once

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
} // namespace Settings
