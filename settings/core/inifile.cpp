#include "settings/core/inifile.h"

#include "platform/core/handlerstep.h"
#include "platform/core/integerconversion.h"
#include "platform/core/modulefile.h"
#include "platform/core/sharedfile.h"
#include "settings/core/inidocument.h"
#include "settings/core/settingskeys.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThread>

namespace {

// A write whose lock was taken away in the middle (the lock of a copy that was taken for dead) takes it
// again and applies its change to what is there now; a few rounds are plenty.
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

EIniWriteError::EIniWriteError(const QString &fileName)
    : Exception(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)))
{
}

EIniReadError::EIniReadError(const QString &fileName)
    : Exception(QStringLiteral("Unable to read %1").arg(QDir::toNativeSeparators(fileName)))
{
}

namespace {

TIniFile::Transaction *&currentTransaction()
{
    static TIniFile::Transaction *current = nullptr;
    return current;
}

// The turns of the event loop, counted: a read is reused only within one turn. Without an event loop
// (a command-line tool, a test with no application) every read reads the file.
std::optional<quint64> currentStep()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return std::nullopt;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (!dispatcher)
        return std::nullopt;
    static QPointer<QAbstractEventDispatcher> watched;
    static quint64 turns = 0;
    if (watched != dispatcher) {
        watched = dispatcher;
        ++turns;
        const auto turn = [] { ++turns; };
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, turn);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, turn);
    }
    return turns;
}

// The one read of the current step.
struct StepRead {
    QString fileName;
    quint64 step = 0;
    quint64 handler = 0; // HandlerStep::ended() when it was read: the next handler reads afresh
    std::shared_ptr<const IniDocument> document;
};

std::optional<StepRead> &stepRead()
{
    static std::optional<StepRead> read;
    return read;
}

void endStep()
{
    stepRead().reset();
}

TIniFile::Transaction *transactionOn(const QString &fileName)
{
    for (TIniFile::Transaction *t = currentTransaction(); t; t = t->outer())
        if (t->fileName() == fileName)
            return t;
    return nullptr;
}

} // namespace

void setSettingsFilePathForTesting(const QString &path)
{
    pathOverride() = path;
    endStep();
}

TIniFile::Transaction::Transaction(const TIniFile &ini) : m_fileName(ini.fileName()), m_outer(currentTransaction())
{
    if (Transaction *running = transactionOn(m_fileName)) {
        m_document = running->m_document;
        m_joined = true;
    } else {
        m_writer = SharedFile::Writer::take(m_fileName);
        if (!m_writer)
            throw EIniWriteError(m_fileName);
        m_document = std::make_shared<IniDocument>(*parsed(m_writer->contents()));
    }
    currentTransaction() = this;
}

TIniFile::Transaction::~Transaction()
{
    currentTransaction() = m_outer;
}

void TIniFile::Transaction::commit()
{
    if (m_joined || !m_touched)
        return;
    // As for a single write: refused on a read-only file, nothing written when nothing changed.
    if (!m_writer->writable())
        throw EIniWriteError(m_fileName);
    if (!m_document->changed())
        return;
    endStep();
    switch (m_writer->replace(m_document->serialize())) {
    case SharedFile::Outcome::Done:
        m_touched = false;
        return;
    case SharedFile::Outcome::Changed:
        throw ETransactionConflict(m_fileName);
    case SharedFile::Outcome::Failed:
        break;
    }
    throw EIniWriteError(m_fileName);
}

std::shared_ptr<const IniDocument> TIniFile::read() const
{
    if (const Transaction *transaction = transactionOn(m_fileName))
        return transaction->document();
    const std::optional<quint64> step = HandlerStep::running() ? currentStep() : std::nullopt;
    std::optional<StepRead> &last = stepRead();
    if (step && last && last->step == *step && last->handler == HandlerStep::ended() && last->fileName == m_fileName)
        return last->document;
    const SharedFile::Content content = SharedFile::read(m_fileName);
    if (!content.ok)
        throw EIniReadError(m_fileName);
    std::shared_ptr<const IniDocument> document = parsed(content.bytes);
    if (step)
        last = StepRead{m_fileName, *step, HandlerStep::ended(), document};
    return document;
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
    if (Transaction *transaction = transactionOn(m_fileName)) {
        change(*transaction->m_document);
        transaction->m_touched = true;
        return;
    }
    for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
        const std::unique_ptr<SharedFile::Writer> writer = SharedFile::Writer::take(m_fileName);
        if (!writer)
            throw EIniWriteError(m_fileName);
        IniDocument doc = *parsed(writer->contents());
        change(doc);
        // Erasing from a file that is not there leaves nothing to write.
        if (!doc.changed() && !writer->existed())
            return;
        // Root may write a file without write permission; a read-only file stays read-only for everyone, and
        // its user learns that it can't take their changes also when this one changes nothing.
        if (!writer->writable())
            throw EIniWriteError(m_fileName);
        // Saving what is there already, as every draw does with an unchanged list, need not touch the file.
        if (!doc.changed())
            return;
        endStep();
        switch (writer->replace(doc.serialize())) {
        case SharedFile::Outcome::Done:
            return;
        case SharedFile::Outcome::Failed:
            throw EIniWriteError(m_fileName);
        case SharedFile::Outcome::Changed:
            break;
        }
    }
    throw EIniWriteError(m_fileName);
}

qint32 Settings::IntegerSetting::read(const TIniFile &ini) const
{
    return ini.ReadInteger(section, key, fallback);
}

void Settings::IntegerSetting::write(TIniFile &ini, qint32 value) const
{
    ini.WriteInteger(writtenSection ? *writtenSection : section, key, value);
}

bool Settings::FlagSetting::read(const TIniFile &ini) const
{
    return ini.ReadFlag(section, key, fallback);
}

void Settings::FlagSetting::write(TIniFile &ini, bool value) const
{
    ini.WriteFlag(section, key, value);
}

QString Settings::TextSetting::read(const TIniFile &ini, const QString &fallback) const
{
    return ini.ReadString(section, key, fallback);
}

void Settings::TextSetting::write(TIniFile &ini, const QString &value) const
{
    ini.WriteString(section, key, value);
}

QString Settings::NumberedSetting::read(const TIniFile &ini, qint32 place) const
{
    return ini.ReadString(section, QString::number(place), QString());
}

void Settings::NumberedSetting::write(TIniFile &ini, qint32 place, const QString &value) const
{
    ini.WriteString(section, QString::number(place), value);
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
