#pragma once

#include <QString>

class QWidget;

// The two boxes every window uses. Both are modal and return when the user has closed them.

// The message box: caption the executable's file name, no icon, one button "&OK". CR LF starts a new line.
void ShowMessage(const QString &text);

// The error box: caption the application title, stop icon, the error's text followed by ".".
void ShowErrorBox(const QString &errorText);

// Where a box stands among the program's windows: the window it belongs to (nullptr for none) and what keeps
// it on screen while it blocks the others. The windows' base fills these in, as it knows the main window and
// the modal one open now; until then a box belongs to no window.
struct BoxPlacement {
    QWidget *(*owner)(const QWidget *box) = nullptr;
    void (*keepReachable)(QWidget *box) = nullptr;
};

void setBoxPlacement(const BoxPlacement &placement);

// Test seam: receives the texts instead of a real box. Install with setDialogsForTesting(); nullptr
// restores the real boxes.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    virtual void message(const QString &text) = 0;
    virtual void error(const QString &shownText) = 0;
};

void setDialogsForTesting(DialogHandler *handler);
