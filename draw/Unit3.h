#pragma once

#include "platform/tform.h"

// The draw window: steps through the names and chooses the unlucky one.
class TForm3 : public TForm {
    Q_OBJECT

public:
    TForm3();
};

extern TForm3 *Form3;
