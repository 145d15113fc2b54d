/*
 * Declares a form of labels, a button and a check box, with a click handler, a show override and
 * one global pointer to it.
 */
#pragma once

#include "platform/tform.h"

// Forward declarations are enough here, since the class holds only pointers to these types.
class QCheckBox;
class QPushButton;
class TLabel;

// The help window, the only one shown modelessly.
class TForm7 : public TForm {
    Q_OBJECT

public:
    TForm7();

    TLabel *Label1;
    TLabel *Label2;
    TLabel *Label4;
    TLabel *Label3;
    TLabel *Label5;
    TLabel *Label6;
    TLabel *Label7;
    TLabel *Label8;
    QPushButton *Button1;
    QCheckBox *CheckBox1;

    void Button1Click();

protected:
    void FormShow() override;

private:
    void createControls();
};

// Declared only; exactly one source file must define it.
extern TForm7 *Form7;
