#include "draw/Unit5.h"

#include "platform/tlabel.h"

TForm5 *Form5 = nullptr;

TForm5::TForm5() : TForm(QStringLiteral("Form5"))
{
    setObjectName(QStringLiteral("Form5"));
    setBorder(Border::None, {}, true);
    setClientSize(677, 430);
    Label1 = new TLabel(QStringLiteral("Label1"), QString(), this);
    Label2 = new TLabel(QStringLiteral("Label2"), QStringLiteral("Dit is een herhaling!"), this);
    Label2->placeAt(8, 40);
    Label2->setVisible(false);
}
