#pragma once

#include <QtGlobal>

// The pseudo-random generator of the draw: a 32-bit linear congruential generator with one global seed.

// A uniform integer in 0 .. n - 1, and 0 for n = 0.
// The range is 32 bits wide, so that a list of any length draws uniformly; up to 65,535 it gives the
// numbers a 16-bit range would.
quint32 Random(quint32 n);

// Seeds the generator from the time of day.
void Randomize();

void setRandSeed(quint32 seed);
