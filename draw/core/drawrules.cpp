/*
 * Works out the stepping index, the tick interval and the skip rule's answers from the arguments
 * alone, apart from the random increment and PassedOver, which keeps a flag per entry and a count
 * of those still open.
 */
#include "draw/core/drawrules.h"

#include "platform/core/random.h"

namespace DrawRules {

qint32 nextIndex(qint32 index, qint32 count)
{
    ++index;
    // With 3 entries, 2 becomes 3, exceeds 2 and turns into 0.
    if (index > count - 1)
        index = 0;
    return index;
}

quint16 intervalIncrement()
{
    const quint16 a = quint16(Random(20));
    return quint16(Random(a));
}

quint16 nextInterval(quint16 interval, quint16 increment)
{
    // The sum is made as int; the cast wraps it, so 65535 + 1 gives 0.
    return quint16(interval + increment);
}

bool steppingStops(quint16 interval)
{
    return interval >= StopInterval;
}

bool skipRefused(qint32 skipValue, qsizetype entryCount)
{
    return skipValue >= entryCount;
}

bool isRecent(const QString &name, const QStringList &recentNames)
{
    // Every recent name is compared; a match does not end the comparison early.
    bool dubbel = false;
    for (const QString &recent : recentNames)
        if (recent == name)
            dubbel = true;
    return dubbel;
}

void PassedOver::add(qsizetype index)
{
    // An entry passed over twice must lower the count once, or everyEntry() would turn true too
    // early.
    if (index < 0 || index >= m_passed.size() || m_passed[index])
        return;
    m_passed[index] = true;
    --m_remaining;
}

QString skipRefusedMessage()
{
    return QStringLiteral("Aantal beurten overslaan overtreft / is gelijk aan het aantal deelnemers.\r\n"
                          "Pas uw instellingen aan.");
}

QString noAcceptableEntryMessage()
{
    return QStringLiteral("Alle deelnemers zijn onlangs al aangewezen en worden overgeslagen.\r\n"
                          "Er is niemand over om zoppel te halen. Pas uw instellingen of de lijst aan.");
}

} // namespace DrawRules
