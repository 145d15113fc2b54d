#pragma once

#include <QtGlobal>

// The pseudo-random generator of the draw: a 32-bit linear congruential generator with one global seed.

// A uniform integer in 0 .. n - 1, and 0 for n = 0.
quint16 Random(quint16 n);

// Seeds the generator from the time of day.
void Randomize();

void setRandSeed(quint32 seed);
