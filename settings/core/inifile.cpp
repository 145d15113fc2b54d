#include "settings/core/inifile.h"

#include "platform/core/integerconversion.h"
#include "platform/core/modulefile.h"
#include "platform/core/sharedfile.h"
#include "settings/core/inidocument.h"
#include "settings/core/settingskeys.h"

#include <QDir>

namespace {

// A write that finds the file changed under its lock (the lock of a copy that was taken for dead) reads
// it again and applies its change to what is there now; a few rounds are plenty.
constexpr int WriteAttempts = 4;

QString dequoted(const QString &value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// The last bytes parsed and what they gave. A handler reads the same file several times over, and a long
// list of names takes far longer to parse than to read; the file itself is read again every time.
std::shared_ptr<const IniDocument> parsed(const QByteArray &bytes)
{
    static QByteArray lastBytes;
    static std::shared_ptr<const IniDocument> lastDocument;
    if (!lastDocument || bytes != lastBytes) {
        lastDocument = std::make_shared<const IniDocument>(IniDocument::parse(bytes));
        lastBytes = bytes;
    }
    return lastDocument;
}

QString &pathOverride()
{
    static QString path;
    return path;
}

} // namespace

QString settingsFilePath()
{
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString module = moduleFileName();
    if (module.isEmpty())
        return {};
    return module.left(module.lastIndexOf(u'/') + 1) + QStringLiteral("zoppel.ini");
}

void setSettingsFilePathForTesting(const QString &path)
{
    pathOverride() = path;
}

EIniWriteError::EIniWriteError(const QString &fileName)
    : Exception(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)))
{
}

static TIniFile::Transaction *&currentTransaction()
{
    static TIniFile::Transaction *current = nullptr;
    return current;
}

TIniFile::Transaction::Transaction(const TIniFile &ini)
    : m_lock(SharedFile::Lock::take(ini.fileName(), SharedFile::Access::Write))
    , m_outer(currentTransaction())
{
    if (!m_lock)
        throw EIniWriteError(ini.fileName());
    currentTransaction() = this;
}

TIniFile::Transaction::~Transaction()
{
    currentTransaction() = m_outer;
}

void TIniFile::Transaction::see(const QString &fileName, const QByteArray &before, const QByteArray &after)
{
    if (m_seen && before != *m_seen)
        throw ETransactionConflict(fileName);
    m_seen = after;
}

std::shared_ptr<const IniDocument> TIniFile::read() const
{
    const QByteArray bytes = SharedFile::Lock::take(m_fileName, SharedFile::Access::Read)->contents();
    if (Transaction *transaction = currentTransaction())
        transaction->see(m_fileName, bytes, bytes);
    return parsed(bytes);
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    const std::optional<QString> value = read()->value(section, ident);
    return (value ? dequoted(*value) : defaultValue).left(MaxValueLength);
}

qint32 TIniFile::ReadInteger(const QString &section, const QString &ident, qint32 defaultValue) const
{
    QString text = ReadString(section, ident, QString());
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.replace(0, 2, QLatin1Char('$'));
    return convertInteger(text).value_or(defaultValue);
}

bool TIniFile::ReadFlag(const QString &section, const QString &ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    update([&](IniDocument &doc) { doc.setValue(section, ident, value); });
}

void TIniFile::WriteInteger(const QString &section, const QString &ident, qint32 value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteFlag(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::ListKeys(const QString &section, QStringList &strings) const
{
    strings += read()->keys(section);
}

void TIniFile::EraseSection(const QString &section)
{
    update([&](IniDocument &doc) { doc.eraseSection(section); });
}

void TIniFile::update(const std::function<void(IniDocument &)> &change)
{
    // Erasing from a file that is not there leaves nothing to write: do not create an empty file.
    if (!SharedFile::exists(m_fileName)) {
        IniDocument empty;
        change(empty);
        if (empty.serialize().isEmpty())
            return;
    }

    const std::shared_ptr<SharedFile::Lock> lock = SharedFile::Lock::take(m_fileName, SharedFile::Access::Write);
    // Root may write a file without write permission; a read-only file stays read-only for everyone.
    if (!lock || !lock->writable())
        throw EIniWriteError(m_fileName);
    for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
        const QByteArray before = lock->contents();
        IniDocument doc = *parsed(before);
        change(doc);
        Transaction *transaction = currentTransaction();
        if (transaction)
            transaction->see(m_fileName, before, before);
        // Saving what is there already, as every draw does with an unchanged list, need not touch the file.
        if (!doc.changed())
            return;
        const QByteArray after = doc.serialize();
        switch (lock->replace(before, after)) {
        case SharedFile::Outcome::Done:
            if (transaction)
                transaction->see(m_fileName, before, after);
            return;
        case SharedFile::Outcome::Failed:
            throw EIniWriteError(m_fileName);
        case SharedFile::Outcome::Changed:
            break;
        }
    }
    throw EIniWriteError(m_fileName);
}

void saveNames(TIniFile &ini, const QStringList &names)
{
    QList<std::pair<QString, QString>> entries;
    entries.reserve(names.size());
    for (const QString &name : names)
        entries.emplace_back(name, name);
    ini.update([&](IniDocument &doc) { doc.replaceSection(Settings::Deelnemers, entries); });
}

QStringList loadNames(const TIniFile &ini)
{
    QStringList names;
    ini.ListKeys(Settings::Deelnemers, names);
    return names;
}
