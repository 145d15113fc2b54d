#include "draw/Unit3.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3() : TForm(QStringLiteral("Bepaling van het slachtoffer"))
{
    setObjectName(QStringLiteral("Form3"));
    setBorder(Border::Sizeable, SystemMenu | MaximizeBox);
    setClientSize(292, 214);
    setCentredOnFirstShow(true);
}
