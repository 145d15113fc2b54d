#include "settings/Unit4.h"

TForm4 *Form4 = nullptr;

TForm4::TForm4() : TForm(QStringLiteral("Code voor bepalen wie zoppel moet halen"))
{
    setObjectName(QStringLiteral("Form4"));
    setBorder(Border::Dialog, SystemMenu);
    setClientSize(565, 208);
    setCentredOnFirstShow(true);
}
