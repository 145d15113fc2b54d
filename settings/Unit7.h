#pragma once

#include "platform/tform.h"

// The help window, the only one shown modelessly.
class TForm7 : public TForm {
    Q_OBJECT

public:
    TForm7();
};

extern TForm7 *Form7;
