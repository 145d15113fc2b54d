/*
 * Keeps one nesting depth shared by all live steps.
 */
#include "platform/core/handlerstep.h"

namespace {
int depth = 0;
quint64 endedCount = 0;
} // namespace

HandlerStep::HandlerStep()
{
    ++depth;
}

HandlerStep::~HandlerStep()
{
    // Two nested steps: 2 to 1 adds nothing, 1 to 0 adds one.
    if (--depth == 0)
        ++endedCount;
}

bool HandlerStep::running()
{
    return depth > 0;
}

quint64 HandlerStep::ended()
{
    return endedCount;
}
