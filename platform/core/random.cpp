#include "platform/core/random.h"

#include <QTime>

namespace {
quint32 seed = 0;
}

quint32 Random(quint32 n)
{
    seed = seed * 134775813u + 1u;
    // The high bits of the product scale the seed to 0 .. n - 1 without the bias of a modulo.
    return quint32((quint64(seed) * n) >> 32);
}

void Randomize()
{
    seed = quint32(QTime::currentTime().msecsSinceStartOfDay());
}

void setRandSeed(quint32 newSeed)
{
    seed = newSeed;
}
