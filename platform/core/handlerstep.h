#pragma once

#include <QtGlobal>

// A handler at work, for as long as the object lives: the handler boundary opens one around every handler.
// What a handler reads may be kept for the rest of its step, as the settings file's reads are; the next
// handler must read afresh.
class HandlerStep {
public:
    HandlerStep();
    ~HandlerStep();
    HandlerStep(const HandlerStep &) = delete;
    HandlerStep &operator=(const HandlerStep &) = delete;

    // Whether a handler is at work now.
    static bool running();
    // How many handlers have ended, nested ones not counted: what was kept for one is stale once it changes.
    static quint64 ended();
};
