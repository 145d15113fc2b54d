/*
 * Declares the settings window, whose controls are public pointers that createControls sets and
 * that their Qt parents own.
 */
#pragma once

#include "platform/tform.h"

class QFrame;
class QPushButton;
class TLabel;
class TSpinEdit;
class TWexBmp;

// The settings window: the skip value and the waiting time.
class TForm6 : public TForm {
    Q_OBJECT

public:
    TForm6();

    TWexBmp *WexBmp1;
    QPushButton *Button1;
    QPushButton *Button2;
    QFrame *Panel1;
    TLabel *Label1;
    TSpinEdit *SpinEdit1;
    TLabel *Label2;
    QFrame *Panel2;
    TLabel *Label3;
    TLabel *Label4;
    TSpinEdit *SpinEdit2;
    TLabel *Label5;

    void Button1Click();
    void Button2Click();

protected:
    void FormShow() override;

private:
    void createControls();
};

// Null until it is assigned; the constructor does not do so.
extern TForm6 *Form6;
