#pragma once

#include <chrono>

// The waits of a draw: the stepping timer's interval, the pause of the last tick, the result window's blink.
enum class DrawWait { Step, Pause, Blink };

// How long the draw's waits really last. The program waits the times it is given; a test may put in a pace
// of its own that shortens them, so that a draw runs as fast as the machine allows. The handlers still see
// the given times: the interval that the stepping keeps, the number of blinks.
class DrawPace {
public:
    virtual ~DrawPace() = default;
    virtual std::chrono::milliseconds length(DrawWait wait, std::chrono::milliseconds given) const;
};

// The pace in force: the given times, unless a test has set one of its own.
const DrawPace &drawPace();
// nullptr puts the given times back.
void setDrawPaceForTesting(const DrawPace *pace);
