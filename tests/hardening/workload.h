#pragma once

#include <QString>
#include <QStringList>

#include <cstdlib>

// What the worker process writes, so that a test can tell every state of the file it may find.
namespace Workload {

// Save number i: between 10 and 70 names, all marked with i, so that two saves never look alike and a
// file put together from two of them cannot pass for either.
inline QStringList namesFor(qint64 i)
{
    QStringList names;
    const int count = 10 + int(i % 61);
    for (int j = 0; j < count; ++j)
        names.append(QStringLiteral("Naam %1-%2 Zo\u00EBpel").arg(i).arg(j));
    return names;
}

inline QString counterSection()
{
    return QStringLiteral("Tellers");
}

// Each writer's counter key, and the key that only its write number n makes.
inline QString counterKey(int writer)
{
    return QStringLiteral("p%1").arg(writer);
}

inline QString writeKey(int writer, qint64 n)
{
    return QStringLiteral("p%1-%2").arg(writer).arg(n);
}

// A bound of a stress test, from the environment so that a longer run needs no rebuild.
inline int setting(const char *name, int fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

} // namespace Workload
