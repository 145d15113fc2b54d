#pragma once

#include <QString>

class QFont;
class QFrame;
class QLabel;
class QPixmap;
class QPoint;
class QPushButton;
class QRect;
class QWidget;
class TLabel;

// The small controls that the windows build from their layout tables. Each factory gives a control its
// name, its font and its behaviour, the same on every window; where it stands and how big it is comes
// from the window's own table.

// A label sized to its caption, its top left corner at `at`.
TLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, const QPoint &at);
// A label sized to its caption whose right edge stays at `right`.
TLabel *makeRightAlignedLabel(QWidget *parent, const char *name, const QString &caption, int right, int top);
// A label of a fixed width that breaks its caption into as many lines as it needs.
TLabel *makeWrappedLabel(QWidget *parent, const char *name, const QString &caption, const QPoint &at, int width);

// A push button in the buttons' font. Enter on the focused button presses it; no button answers Enter or
// Escape for the whole window.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry);
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
                        const QFont &font);

// An empty panel with a raised edge, a frame for the controls placed on it.
QFrame *makeRaisedPanel(QWidget *parent, const char *name, const QRect &geometry);
// A raised panel that shows a caption, as plain text, in its middle.
QLabel *makeCaptionPanel(QWidget *parent, const char *name, const QString &caption, const QRect &geometry);

// A picture at its own size, its top left corner where `geometry` has it; a picture that can't be read
// leaves an empty control of the size given. `description` is what a screen reader says for it.
QLabel *makePicture(QWidget *parent, const char *name, const QPixmap &picture, const QRect &geometry,
                    const QString &description);
