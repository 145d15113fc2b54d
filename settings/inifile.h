#pragma once

#include "platform/exception.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class IniDocument;

// "Unable to write to %s", with the settings file's full path.
class EIniWriteError : public Exception {
public:
    explicit EIniWriteError(const QString &fileName);
};

// Access to one settings file. It holds nothing but the path: every call reads the file, and every write
// replaces it whole (all-or-nothing) before it returns, under a lock beside the file so that running
// copies sharing the file lose no update. A file without its owner's write permission is never replaced.
class TIniFile {
public:
    static constexpr qsizetype MaxValueLength = 255;

    explicit TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

    const QString &fileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    qint32 ReadInteger(const QString &section, const QString &ident, qint32 defaultValue) const;
    bool ReadFlag(const QString &section, const QString &ident, bool defaultValue) const;

    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, qint32 value);
    void WriteFlag(const QString &section, const QString &ident, bool value);

    // Appends the section's keys, in file order, to `strings`.
    void ListKeys(const QString &section, QStringList &strings) const;
    void EraseSection(const QString &section);

    // Applies several changes as one replacement of the file.
    void update(const std::function<void(IniDocument &)> &change);

private:
    IniDocument read() const;

    QString m_fileName;
};

// The integer conversion of the settings file: blanks first, an optional sign, then "$" and hexadecimal
// digits (all 32 bits, as a bit pattern) or decimal digits in the signed 32-bit range; nothing after.
std::optional<qint32> convertInteger(QStringView text);

// Saving the names: erase the section and write each name as key and value, as one replacement.
void saveNames(TIniFile &ini, const QStringList &names);

// Loading the names: the section's keys, in file order.
QStringList loadNames(const TIniFile &ini);
