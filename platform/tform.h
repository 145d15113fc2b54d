#pragma once

#include <QWidget>

class QEventLoop;

// A top-level window with the life cycle the windows were designed for:
// - FormShow() runs on every change from hidden to visible;
// - closing a window hides it; closing the main form runs FormClose() and then ends the program;
// - ShowModal() shows the window application-modal and returns when it has been hidden again;
// - a window set to centre is centred on the screen at its first show only, and later shows keep the
//   position it had when it was hidden.
class TForm : public QWidget {
    Q_OBJECT

public:
    enum class Border { Single, Sizeable, Dialog, None };
    enum BorderIcon { SystemMenu = 0x1, MinimizeBox = 0x2, MaximizeBox = 0x4 };
    Q_DECLARE_FLAGS(BorderIcons, BorderIcon)

    explicit TForm(const QString &caption);

    // The window whose close ends the program.
    static void setMainForm(TForm *form);

    void Show();      // shows the window if it is hidden, and brings it to the front
    void ShowModal(); // shows it application-modal; returns when it is hidden
    void Close();     // as the system menu's close

    bool isInModalShow() const { return m_modalLoop != nullptr; }

protected:
    void setBorder(Border border, BorderIcons icons, bool stayOnTop = false);
    void setClientSize(int width, int height);
    void setCentredOnFirstShow(bool centred) { m_centreOnFirstShow = centred; }

    virtual void FormShow() {}
    virtual void FormClose() {}

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void centreOnScreen();

    Border m_border = Border::Sizeable;
    bool m_centreOnFirstShow = false;
    bool m_shownBefore = false;
    QEventLoop *m_modalLoop = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TForm::BorderIcons)
