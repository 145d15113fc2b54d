#include "settings/Unit7.h"

TForm7 *Form7 = nullptr;

TForm7::TForm7() : TForm(QStringLiteral("Help - S.O.S. - Mayday Mayday - E.H.B.O."))
{
    setObjectName(QStringLiteral("Form7"));
    setBorder(Border::Single, SystemMenu, true);
    setClientSize(440, 294);
    setCentredOnFirstShow(true);
}
