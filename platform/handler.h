#pragma once

#include <functional>

// The boundary every event handler runs through. An error that escapes the handler is shown in the
// error box; the rest of the handler does not run and the event loop goes on. Returns false then.
bool runHandler(const std::function<void()> &handler);

// Wraps a handler for connect(): connect(Button1, &QPushButton::clicked, this, guarded([this] { ... })).
template <typename F> auto guarded(F handler)
{
    return [handler]() { runHandler(handler); };
}
