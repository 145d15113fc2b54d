#pragma once

#include "platform/tform.h"

// The About window.
class TForm2 : public TForm {
    Q_OBJECT

public:
    TForm2();
};

extern TForm2 *Form2;
