#pragma once

#include "platform/tform.h"

// The listing window: the code of the draw step, to read.
class TForm4 : public TForm {
    Q_OBJECT

public:
    TForm4();
};

extern TForm4 *Form4;
