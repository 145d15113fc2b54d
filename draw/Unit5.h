#pragma once

#include "platform/tform.h"

class QFrame;
class QPushButton;
class QTimer;
class TLabel;
class TWexBmp;

// Blink ticks since the result window was last shown; 8 bits, so it wraps after 255.
extern quint8 Knipperteller;

// The result window: announces the chosen name over the whole screen.
class TForm5 : public TForm {
    Q_OBJECT

public:
    TForm5();

    QFrame *Panel1;
    QPushButton *Button1;
    TLabel *Label2; // "Dit is een herhaling!"
    QFrame *Panel2;
    TWexBmp *WexBmp1; // the machine, in Panel2
    TLabel *Label1;   // the chosen name
    QTimer *Timer1;

    void Timer1Timer();
    void Button1Click();

    void setVisible(bool visible) override;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

extern TForm5 *Form5;
