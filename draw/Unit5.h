#pragma once

#include "platform/tform.h"

class TLabel;

// The result window: announces the chosen name over the whole screen.
class TForm5 : public TForm {
    Q_OBJECT

public:
    TForm5();

    TLabel *Label1; // the chosen name
    TLabel *Label2; // "Dit is een herhaling!"
};

extern TForm5 *Form5;
