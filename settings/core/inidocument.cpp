#include "settings/core/inidocument.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// Windows-1252 differs from Latin-1 in 0x80..0x9F; the five undefined bytes map to the same C1 codes.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        text[i] = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The text, and whether its bytes are UTF-8 without any mark, as serialize() writes them.
std::pair<QString, bool> decodeText(const QByteArray &bytes)
{
    bool exact = true;
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        view = view.sliced(3);
        exact = false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (utf8.hasError()) {
        exact = false;
        // Line by line: a UTF-8 file that one hand edit left with a Windows-1252 line keeps its UTF-8
        // names, and a file saved by an older Windows copy keeps its accents.
        text.clear();
        for (qsizetype start = 0; start < view.size();) {
            qsizetype end = start;
            while (end < view.size() && view[end] != '\n' && view[end] != '\r')
                ++end;
            end = std::min(end + 1, view.size());
            const QByteArrayView line = view.sliced(start, end - start);
            QStringDecoder lineDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = lineDecoder.decode(line);
            text += lineDecoder.hasError() ? decodeCp1252(line) : decoded;
            start = end;
        }
    }
    // A mark repeated by a careless editor is no text either: one left at the start would be written
    // as a mark that the next read drops, and the file would change each time it is rewritten.
    qsizetype marks = 0;
    while (marks < text.size() && text.at(marks) == QChar(0xFEFF))
        ++marks;
    return {text.mid(marks), exact && marks == 0};
}

} // namespace

QString decodeSettingsText(const QByteArray &bytes)
{
    return decodeText(bytes).first;
}

QStringView IniDocument::cut(QStringView name)
{
    // A cut between the two halves of a surrogate pair would leave half a character, which UTF-8 cannot hold.
    qsizetype length = std::min(name.size(), MaxNameLength);
    if (length < name.size() && length > 0 && name[length - 1].isHighSurrogate())
        --length;
    return name.left(length);
}

QString IniDocument::fold(QStringView name)
{
    QString key = cut(name.trimmed()).toString();
    // Folding plain ASCII is lowering its capitals; the Unicode tables are slow for a long list of names.
    for (QChar &c : key) {
        if (c.unicode() >= 0x80)
            return std::move(key).toCaseFolded();
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return key;
}

void IniDocument::Section::addLine(Line line)
{
    if (line.equals >= 0) {
        lastEntry = qsizetype(lines.size());
        indexEntry(line, lastEntry);
    }
    lines.push_back(std::move(line));
}

void IniDocument::Section::indexEntry(const Line &line, qsizetype at)
{
    if (!m_indexed)
        return;
    const QString key = fold(QStringView(line.text).left(line.equals));
    if (!m_index.contains(key))
        m_index.insert(key, at);
}

const QHash<QString, qsizetype> &IniDocument::Section::index() const
{
    if (!m_indexed) {
        m_indexed = true;
        for (qsizetype at = qsizetype(lines.size()) - 1; at >= 0; --at) {
            const Line &line = lines[size_t(at)];
            if (line.equals >= 0)
                m_index.insert(fold(QStringView(line.text).left(line.equals)), at);
        }
    }
    return m_index;
}

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument doc;
    doc.m_sections.emplace_back();
    const auto [text, exact] = decodeText(bytes);
    // Bytes written otherwise than serialize() writes them are written anew by the next save.
    doc.m_changed = !exact;

    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        QString line = text.mid(start, end - start);
        if (end < size && text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n')
            ++end;
        else
            doc.m_changed = true;
        start = end + 1;

        qsizetype equals = line.indexOf(u'=');
        qsizetype first = 0;
        while (first < line.size() && isBlank(line.at(first)))
            ++first;
        qsizetype last = line.size() - 1;
        while (last > first && isBlank(line.at(last)))
            --last;
        const bool bracketed = first < line.size() && line.at(first) == u'[' && last > first && line.at(last) == u']';
        // A hand-edited "[a=b]" can only be a header. The program's own names in brackets are written as the
        // name twice, "[a]=[a]", so brackets inside tell them apart.
        const QStringView inner = bracketed ? QStringView(line).mid(first + 1, last - first - 1) : QStringView();
        if (bracketed && equals >= 0 && !inner.contains(u'[') && !inner.contains(u']'))
            equals = -1;
        if (equals < 0 && first < line.size() && line.at(first) == u'[') {
            qsizetype close = bracketed ? last : line.indexOf(u']', first + 1);
            if (close < 0)
                close = line.size();
            Section section;
            section.name = fold(QStringView(line).mid(first + 1, close - first - 1));
            section.header = std::move(line);
            section.hasHeader = true;
            doc.m_sections.push_back(std::move(section));
            continue;
        }
        doc.m_sections.back().addLine({std::move(line), equals});
    }
    return doc;
}

QByteArray IniDocument::serialize() const
{
    QString text;
    for (const Section &section : m_sections) {
        if (section.hasHeader)
            text.append(section.header).append(QLatin1String("\r\n"));
        for (const Line &line : section.lines)
            text.append(line.text).append(QLatin1String("\r\n"));
    }
    return text.toUtf8();
}

IniDocument::Section *IniDocument::findSection(const QString &name)
{
    const QString folded = fold(name);
    for (Section &section : m_sections) {
        if (section.hasHeader && section.name == folded)
            return &section;
    }
    return nullptr;
}

const IniDocument::Section *IniDocument::findSection(const QString &name) const
{
    return const_cast<IniDocument *>(this)->findSection(name);
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return std::nullopt;
    const auto it = s->index().constFind(fold(key));
    if (it == s->index().constEnd())
        return std::nullopt;
    const Line &line = s->lines[size_t(*it)];
    return line.text.mid(line.equals + 1);
}

QStringList IniDocument::keys(const QString &section) const
{
    QStringList result;
    if (const Section *s = findSection(section)) {
        for (const Line &line : s->lines) {
            // Only a key's first characters count, also in a file edited by hand.
            if (line.equals >= 0)
                result.append(cut(QStringView(line.text).left(line.equals)).toString());
        }
    }
    return result;
}

IniDocument::Section &IniDocument::sectionToWrite(const QString &name)
{
    if (Section *s = findSection(name))
        return *s;
    Section added;
    added.name = fold(name);
    added.header = QLatin1Char('[') + cut(name).toString() + QLatin1Char(']');
    added.hasHeader = true;
    m_sections.push_back(std::move(added));
    m_changed = true;
    return m_sections.back();
}

void IniDocument::setValueIn(Section &s, const QString &key, const QString &value)
{
    const QHash<QString, qsizetype> &index = s.index();
    if (const auto it = index.constFind(fold(key)); it != index.constEnd()) {
        Line &line = s.lines[size_t(*it)];
        if (QStringView(line.text).mid(line.equals + 1) != value) {
            line.text = line.text.left(line.equals + 1) + value;
            m_changed = true;
        }
        return;
    }
    m_changed = true;
    QString text = cut(key).toString() + QLatin1Char('=') + value;
    // A key that holds "=" itself is read back as the text before its first "=".
    const qsizetype equals = text.indexOf(u'=');
    Line line{std::move(text), equals};
    // After the last entry, before any blank or comment lines that close the section.
    const qsizetype at = s.lastEntry + 1;
    if (at == qsizetype(s.lines.size())) {
        s.addLine(std::move(line));
    } else {
        s.indexEntry(line, at);
        s.lines.insert(s.lines.begin() + at, std::move(line));
        s.lastEntry = at;
    }
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    setValueIn(sectionToWrite(section), key, value);
}

void IniDocument::eraseSection(const QString &section)
{
    const QString folded = fold(section);
    if (std::erase_if(m_sections, [&](const Section &s) { return s.hasHeader && s.name == folded; }) > 0)
        m_changed = true;
}

quint64 IniDocument::foldedHash(QStringView key)
{
    // FNV-1a over the key as fold() gives it, without building the folded text when it is plain ASCII.
    quint64 hash = 0xcbf29ce484222325ULL;
    auto add = [&hash](char16_t unit) { hash = (hash ^ unit) * 0x100000001b3ULL; };
    const QStringView cutKey = cut(key.trimmed());
    if (std::any_of(cutKey.begin(), cutKey.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
        for (const QChar c : fold(key))
            add(c.unicode());
        return hash;
    }
    for (const QChar c : cutKey)
        add(c >= u'A' && c <= u'Z' ? char16_t(c.unicode() + (u'a' - u'A')) : c.unicode());
    return hash;
}

bool IniDocument::holdsExactly(const QString &section, const QList<std::pair<QString, QString>> &entries) const
{
    // Only the section that a replacement would write anew: the one of that name, last, with its header
    // as it would be written, and nothing in it but the entries in their order.
    const QString folded = fold(section);
    const auto matching = [&](const Section &s) { return s.hasHeader && s.name == folded; };
    // No entries at all takes the section away, header and all.
    if (entries.isEmpty() || m_sections.empty() || std::count_if(m_sections.begin(), m_sections.end(), matching) != 1 ||
        !matching(m_sections.back()))
        return false;
    const Section &s = m_sections.back();
    const QStringView cutName = cut(section);
    if (s.header.size() != cutName.size() + 2 || !s.header.startsWith(u'[') || !s.header.endsWith(u']') ||
        QStringView(s.header).mid(1, cutName.size()) != cutName || s.lines.size() != size_t(entries.size()))
        return false;
    std::vector<quint64> hashes;
    hashes.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Line &line = s.lines[size_t(i)];
        const QStringView key = cut(entries[i].first);
        const QString &value = entries[i].second;
        const QStringView text(line.text);
        if (line.equals != key.size() || text.size() != key.size() + 1 + value.size() || !text.startsWith(key) ||
            text.at(key.size()) != u'=' || !text.endsWith(value))
            return false;
        hashes.push_back(foldedHash(key));
    }
    // Keys that fold alike would become one entry; two hashes alike send the list the long way.
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
}

void IniDocument::replaceSection(const QString &section, const QList<std::pair<QString, QString>> &entries)
{
    // Saving the list that is there already, as every draw does, leaves the document as it is.
    if (holdsExactly(section, entries))
        return;
    eraseSection(section);
    if (entries.isEmpty())
        return;
    Section &s = sectionToWrite(section);
    for (const auto &[key, value] : entries)
        setValueIn(s, key, value);
}
