// The settings file's parser and serializer: a parse written out is a fixpoint after one round, and a
// write that touches nothing else keeps every other line.
#include "fuzz/fuzzcheck.h"
#include "settings/core/inidocument.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

QStringList linesOf(const QByteArray &serialized)
{
    // serialize() ends every line with CR LF, so the last piece is always empty.
    QStringList lines = QString::fromUtf8(serialized).split(QLatin1String("\r\n"));
    FUZZ_CHECK(lines.last().isEmpty());
    lines.removeLast();
    return lines;
}

// A name that matches nothing in the file, whatever the letter case.
QString freshName(const QString &text, const char *stem)
{
    for (int n = 0;; ++n) {
        const QString name = QLatin1String(stem) + QString::number(n);
        if (!text.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

// The first line that looks like a section header, read independently of the parser: no "=", and "["
// as its first character after spaces and tabs.
std::optional<QString> firstSectionName(const QStringList &lines)
{
    for (const QString &line : lines) {
        qsizetype open = 0;
        while (open < line.size() && (line[open] == u' ' || line[open] == u'\t'))
            ++open;
        if (open == line.size() || line[open] != u'[')
            continue;
        qsizetype last = line.size() - 1;
        while (last > open && (line[last] == u' ' || line[last] == u'\t'))
            --last;
        // In brackets from end to end: a header, unless it holds "=" and another bracket (a name in brackets).
        if (last > open && line[last] == u']') {
            const QString inner = line.mid(open + 1, last - open - 1);
            if (line.contains(u'=') && (inner.contains(u'[') || inner.contains(u']')))
                continue;
            return inner;
        }
        if (line.contains(u'='))
            continue;
        const qsizetype close = line.indexOf(u']', open + 1);
        return line.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    return std::nullopt;
}

// `after` is `before` with exactly the lines `added` inserted, in that order, as one block.
bool insertedBlock(const QStringList &before, const QStringList &after, const QStringList &added)
{
    if (after.size() != before.size() + added.size())
        return false;
    for (qsizetype at = 0; at <= before.size(); ++at) {
        if (after.mid(0, at) == before.mid(0, at) && after.mid(at, added.size()) == added &&
            after.mid(at + added.size()) == before.mid(at))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    const IniDocument parsed = IniDocument::parse(input);
    const QByteArray once = parsed.serialize();
    const IniDocument reparsed = IniDocument::parse(once);
    FUZZ_CHECK(reparsed.serialize() == once);
    // Only bytes that a save would write otherwise count as changed before any edit.
    FUZZ_CHECK(parsed.changed() == (once != input));
    FUZZ_CHECK(!reparsed.changed());

    const QStringList before = linesOf(once);
    const QString text = QString::fromUtf8(once);

    // A section that is not in the file comes at the end, and nothing else moves.
    {
        IniDocument doc = reparsed;
        const QString section = freshName(text, "fuzzsection");
        doc.setValue(section, QStringLiteral("key"), QStringLiteral("value"));
        const QStringList after = linesOf(doc.serialize());
        FUZZ_CHECK(after.mid(0, before.size()) == before);
        FUZZ_CHECK(after.mid(before.size()) ==
                   QStringList({QLatin1Char('[') + section + QLatin1Char(']'), QStringLiteral("key=value")}));
        FUZZ_CHECK(doc.value(section, QStringLiteral("key")) == QStringLiteral("value"));
    }

    // A key that is not in an existing section adds its one line, and every other read stays the same.
    if (const auto section = firstSectionName(before)) {
        IniDocument doc = reparsed;
        const QString key = freshName(text, "fuzzkey");
        const QStringList keysBefore = doc.keys(*section);
        doc.setValue(*section, key, QStringLiteral("v"));
        const QStringList after = linesOf(doc.serialize());
        FUZZ_CHECK(insertedBlock(before, after, {key + QLatin1String("=v")}));
        FUZZ_CHECK(doc.keys(*section) == keysBefore + QStringList(key));
        FUZZ_CHECK(doc.value(*section, key) == QStringLiteral("v"));
        for (const QString &other : keysBefore)
            FUZZ_CHECK(doc.value(*section, other) == reparsed.value(*section, other));
    }

    // Replacing a section with entries, here its own keys as names, is the erase and the writes one by one,
    // and a document that says it is unchanged writes the bytes it was parsed from.
    if (const auto section = firstSectionName(before)) {
        QList<std::pair<QString, QString>> entries;
        for (const QString &key : reparsed.keys(*section))
            entries.emplace_back(key, key);
        IniDocument oneByOne = reparsed;
        oneByOne.eraseSection(*section);
        for (const auto &[key, value] : entries)
            oneByOne.setValue(*section, key, value);
        IniDocument replaced = reparsed;
        replaced.replaceSection(*section, entries);
        const QByteArray bytes = replaced.serialize();
        FUZZ_CHECK(bytes == oneByOne.serialize());
        FUZZ_CHECK(replaced.changed() || bytes == once);
        IniDocument again = IniDocument::parse(bytes);
        again.replaceSection(*section, entries);
        FUZZ_CHECK(again.changed() || again.serialize() == bytes);
    }
    return 0;
}
