#pragma once

#include <QString>

// The two boxes every window uses. Both are modal and return when the user has closed them.

// The message box: caption the executable's file name, no icon, one button "&OK". CR LF starts a new line.
void ShowMessage(const QString &text);

// The error box: caption the application title, stop icon, the error's text followed by ".".
void ShowErrorBox(const QString &errorText);

// Test seam: receives the texts instead of a real box. Install with setDialogsForTesting(); nullptr
// restores the real boxes.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    virtual void message(const QString &text) = 0;
    virtual void error(const QString &shownText) = 0;
};

void setDialogsForTesting(DialogHandler *handler);
