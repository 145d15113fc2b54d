#pragma once

#include "platform/tform.h"

// The settings window: the skip value and the waiting time.
class TForm6 : public TForm {
    Q_OBJECT

public:
    TForm6();
};

extern TForm6 *Form6;
