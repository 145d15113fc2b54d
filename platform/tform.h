#pragma once

#include <QAccessible>
#include <QWidget>

class QEventLoop;

// A top-level window with the life cycle the windows were designed for:
// - FormShow() runs on every change from hidden to visible;
// - closing a window hides it; closing the main form runs FormClose() and then ends the program;
// - ShowModal() shows the window application-modal and returns when it has been hidden again;
// - a window set to centre is centred on the screen at its first show only, and later shows keep the
//   position it had when it was hidden;
// - every secondary window belongs to the window it was opened from (its transient parent), so that window
//   managers and compositors keep it above that window;
// - a window without a minimise box comes back at once when the desktop minimises it (windowkeeper.h).
class TForm : public QWidget {
    Q_OBJECT

public:
    enum class Border { Single, Sizeable, Dialog, None };
    enum BorderIcon { SystemMenu = 0x1, MinimizeBox = 0x2, MaximizeBox = 0x4 };
    Q_DECLARE_FLAGS(BorderIcons, BorderIcon)

    explicit TForm(const QString &caption);

    // The window whose close ends the program.
    static void setMainForm(TForm *form);
    // The main window, for the windows that bring it back without knowing its class.
    static TForm *mainForm();

    void Show();      // shows the window if it is hidden, and brings it to the front
    void ShowModal(); // shows it application-modal; returns when it is hidden
    void Close();     // as the system menu's close

    bool isInModalShow() const { return m_modalLoop != nullptr; }

    void setVisible(bool visible) override;

    // Above every other window of the program, without running the show handler again.
    void putOnTop();

    // What a screen reader takes the window for: the main window a frame, the others dialogs.
    QAccessible::Role accessibleRole() const;

protected:
    void setBorder(Border border, BorderIcons icons, bool stayOnTop = false);
    void setClientSize(int width, int height);
    void setCentredOnFirstShow(bool centred) { m_centreOnFirstShow = centred; }
    void setAccessibleRole(QAccessible::Role role) { m_accessibleRole = role; }

    virtual void FormShow() {}
    virtual void FormClose() {}

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void centreOnScreen();
    void attachToOwner();

    Border m_border = Border::Sizeable;
    bool m_centreOnFirstShow = false;
    bool m_shownBefore = false;
    QEventLoop *m_modalLoop = nullptr;
    bool m_remapping = false;
    QAccessible::Role m_accessibleRole = QAccessible::NoRole;
};

// The window a modal window or box belongs to: the modal window open now, else the main window; nullptr
// when neither is on screen.
QWidget *modalOwner(const QWidget *window);

// Whether the windowing system places and stacks the windows itself (Wayland, also for X11 programs
// through XWayland): a client can neither move nor raise its windows there; only a window that comes on
// screen anew goes on top.
bool compositorStacksWindows();

// A modal window that the user minimises comes back at once: while it is open the other windows take no
// input, so a minimised one would leave the program blocked with nothing on screen to use. A message box
// runs a loop of its own, which taking it off the screen and putting it on again does not end.
void keepModalWindowReachable(QWidget *window);

Q_DECLARE_OPERATORS_FOR_FLAGS(TForm::BorderIcons)
