#pragma once

#include <memory>

// The program's seven windows, Form1 to Form7, created hidden in that order and destroyed in reverse.
// Form1 is the main window.
class WindowSet {
public:
    WindowSet();
    ~WindowSet();
    WindowSet(const WindowSet &) = delete;
    WindowSet &operator=(const WindowSet &) = delete;

private:
    struct Forms;
    std::unique_ptr<Forms> m_forms;
};
