#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The decisions of a draw, free of any window, so that the handlers and the tests share them.
namespace DrawRules {

// The stepping stops at the tick that brings the interval to this many milliseconds or more.
inline constexpr quint16 StopInterval = 150;

// The index after `index` in a list of `count` entries: one further, and back to 0 after the last.
qint32 nextIndex(qint32 index, qint32 count);

// The random growth of the tick interval: a = Random(20), then Random(a). Draws two numbers.
quint16 intervalIncrement();

// The tick interval after an increment, as the 16-bit value the timer keeps.
quint16 nextInterval(quint16 interval, quint16 increment);

// True once the interval has reached the stop: the tick that reached it completes the draw.
bool steppingStops(quint16 interval);

// The skip rule refuses a skip value that is not below the number of entries.
bool skipRefused(qint32 skipValue, qsizetype entryCount);

// True when `name` equals one of the recent names exactly, letter case included.
bool isRecent(const QString &name, const QStringList &recentNames);

// The entries the skip rule has compared and passed over during one draw. Once every entry of the list
// has been passed over, no entry can be chosen and the rule would go round for ever.
class PassedOver {
public:
    explicit PassedOver(qsizetype entryCount) : m_passed(entryCount, false), m_remaining(entryCount) {}

    // Notes that the entry at `index` was passed over; an index outside the list is not counted.
    void add(qsizetype index);
    bool everyEntry() const { return m_remaining == 0; }

private:
    QList<bool> m_passed;
    qsizetype m_remaining;
};

// The texts of the draw's boxes; lines are separated by CR LF.
QString skipRefusedMessage();
QString noAcceptableEntryMessage();

} // namespace DrawRules
