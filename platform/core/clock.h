#pragma once

#include <functional>

// A moment as a count of days since 30-12-1899; the fraction is the time of day.
using TDateTime = double;

// The current local moment.
TDateTime Now();

// Test seam: replaces the system clock; an empty function restores it.
void setClockForTesting(std::function<TDateTime()> clock);
