#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The settings file as a list of lines grouped into sections. Lines the program does not understand are
// kept as they were. parse() and serialize() are pure functions of their input.
//
// Reading rules:
// - a line that stands in brackets, "[" first and "]" last, with no other bracket between them, is a
//   section header, named by the text between them, also when it holds "=";
// - any other line that holds "=" is an entry: its key is the text before the first "=", its value the rest;
// - any other line whose first non-blank character is "[" is a section header, named by the text up to
//   the last "]" where the line ends in one, else up to the next "]";
// - every other line (blank, comment, junk) is kept and ignored.
// Section names and keys match without regard to letter case or to blanks at either end, and only their
// first 127 characters count. The text of a key and of a value is kept exactly, so a name that begins
// with "[" or ";", or with a blank, comes back as it was written.
class IniDocument {
public:
    static constexpr qsizetype MaxNameLength = 127;

    // Bytes as UTF-8; where they are not valid UTF-8, each line that isn't is read as Windows-1252. Lines may
    // end in CR LF, LF or CR.
    static IniDocument parse(const QByteArray &bytes);

    // UTF-8, every line ended by CR LF.
    QByteArray serialize() const;

    // The value of the first matching entry of the first matching section, as stored.
    std::optional<QString> value(const QString &section, const QString &key) const;

    // The keys of the first matching section, in file order.
    QStringList keys(const QString &section) const;

    // Replaces the entry's value in place, or adds "key=value" after the section's last entry; a missing
    // section is added at the end with the name as given.
    void setValue(const QString &section, const QString &key, const QString &value);

    // Removes every matching section with all its lines.
    void eraseSection(const QString &section);

    // eraseSection() and then setValue() for each entry in turn, with one search for the section.
    void replaceSection(const QString &section, const QList<std::pair<QString, QString>> &entries);

    // False when serialize() surely gives back the parsed bytes: they were written the way serialize()
    // writes them (encoding, mark, line ends), and no edit since has changed anything.
    bool changed() const { return m_changed; }

    bool operator==(const IniDocument &other) const { return serialize() == other.serialize(); }

private:
    struct Line {
        QString text;
        qsizetype equals = -1; // position of the first "=", or -1 when the line is not an entry
    };
    struct Section {
        QString name;   // folded for matching; empty for the lines before the first header
        QString header; // the header line as it stands; none for the leading lines
        bool hasHeader = false;
        std::vector<Line> lines;
        qsizetype lastEntry = -1;

        void addLine(Line line);
        // Folded key -> first entry line holding it. Built on the first lookup: a long list of names is
        // read in order and seldom looked up, and folding every key is most of a parse.
        const QHash<QString, qsizetype> &index() const;
        void indexEntry(const Line &line, qsizetype at);

    private:
        mutable QHash<QString, qsizetype> m_index;
        mutable bool m_indexed = false;
    };

    static QStringView cut(QStringView name); // the first MaxNameLength characters
    static QString fold(QStringView name);
    static quint64 foldedHash(QStringView key);
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    Section &sectionToWrite(const QString &name);
    void setValueIn(Section &s, const QString &key, const QString &value);
    bool holdsExactly(const QString &section, const QList<std::pair<QString, QString>> &entries) const;

    std::vector<Section> m_sections;
    bool m_changed = false;
};

// The text decoding used for the settings file, exposed for the tests.
QString decodeSettingsText(const QByteArray &bytes);
