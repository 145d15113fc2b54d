/*
 * Answers how long a wait lasts through one shared pointer, which starts at a pace returning given
 * times unchanged.
 */
#include "draw/core/drawpace.h"

namespace {
const DrawPace givenTimes;
const DrawPace *current = &givenTimes;
} // namespace

std::chrono::milliseconds DrawPace::length(DrawWait, std::chrono::milliseconds given) const
{
    return given;
}

const DrawPace &drawPace()
{
    return *current;
}

void setDrawPaceForTesting(const DrawPace *pace)
{
    // Only the address is kept, so the caller's pace must outlive its time in force.
    current = pace ? pace : &givenTimes;
}
