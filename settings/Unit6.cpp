#include "settings/Unit6.h"

TForm6 *Form6 = nullptr;

TForm6::TForm6() : TForm(QStringLiteral("Instellingen"))
{
    setObjectName(QStringLiteral("Form6"));
    setBorder(Border::Single, SystemMenu);
    setClientSize(391, 317);
    setCentredOnFirstShow(true);
}
