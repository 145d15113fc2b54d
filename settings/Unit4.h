#pragma once

#include "platform/tform.h"

class QPlainTextEdit;

// The listing window: the code of the draw step, to read.
class TForm4 : public TForm {
    Q_OBJECT

public:
    TForm4();

    QPlainTextEdit *Memo1;

protected:
    void FormShow() override;
};

extern TForm4 *Form4;
