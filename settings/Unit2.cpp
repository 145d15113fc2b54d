#include "settings/Unit2.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2() : TForm(QStringLiteral("Over . . ."))
{
    setObjectName(QStringLiteral("Form2"));
    setBorder(Border::Single, SystemMenu, true);
    setClientSize(303, 222);
    setCentredOnFirstShow(true);
}
