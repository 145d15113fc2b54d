#pragma once

#include "platform/tform.h"

class QFrame;
class QLabel;
class TLabel;

// The About window.
class TForm2 : public TForm {
    Q_OBJECT

public:
    TForm2();

    QLabel *Panel1; // a raised panel with its caption centred
    TLabel *Label2;
    TLabel *Label5;
    TLabel *Label8;
    TLabel *Label1;
    TLabel *Label3;
    TLabel *Label6;
    TLabel *Label4;
    TLabel *Label10;
    TLabel *Label11;
    QLabel *Image1;
    QFrame *Panel2;
    TLabel *Label9;
    TLabel *Label7;

private:
    void createControls();
};

extern TForm2 *Form2;
