/*
 * Lets the user edit two settings, the number of turns a fetcher sits out and the minimum wait in
 * minutes. The constructor builds the controls, and FormShow fills both spin boxes from the
 * settings file. The save button writes the two values back and closes the window; the cancel
 * button only closes it, so the file stays as it was.
 */
#include "settings/Unit6.h"

#include "controls/wexbmp16.h"
#include "platform/handler.h"
#include "platform/pictures.h"
#include "platform/spinedit.h"
#include "platform/tlabel.h"
#include "platform/widgetfactory.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

#include <QFrame>
#include <QPushButton>

TForm6 *Form6 = nullptr;

TForm6::TForm6() : TForm(QStringLiteral("Instellingen"))
{
    setObjectName(QStringLiteral("Form6"));
    setBorder(Border::Single, SystemMenu);
    setClientSize(391, 317);
    setCentredOnFirstShow(true);
    setWindowIcon(pictureIcon(QStringLiteral(":/anvil.bmp")));
    createControls();
}

void TForm6::createControls()
{
    WexBmp1 = new TWexBmp(this);
    WexBmp1->setObjectName(QStringLiteral("WexBmp1"));
    WexBmp1->move(8, 4);
    WexBmp1->loadBitMap(QStringLiteral(":/machine-settings.bmp"));
    WexBmp1->setTransparentColor(clLime);
    WexBmp1->setAccessibleName(QStringLiteral("Drankautomaat"));

    Button1 = makeButton(this, "Button1", QStringLiteral("Instellingen bewaren"), {196, 236, 185, 33});
    // With this as the context object, Qt drops the connection when the form goes, so the captured
    // pointer is not used after that.
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    Button2 = makeButton(this, "Button2", QStringLiteral("Annuleren"), {196, 276, 185, 33});
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));

    Panel1 = makeRaisedPanel(this, "Panel1", {188, 8, 197, 65});
    Panel1->setAccessibleName(QStringLiteral("Beurten overslaan"));
    Label1 = makeLabel(Panel1, "Label1", QStringLiteral("Iemand die zoppel heeft gehaald doet"), {8, 8});
    SpinEdit1 = new TSpinEdit(QStringLiteral("SpinEdit1"), Panel1);
    // Positions count from the panel, not the window: x 8 inside Panel1 at 188 is window x 196,
    // level with the buttons.
    SpinEdit1->setGeometry(8, 24, 33, 22);
    SpinEdit1->setMinValue(0);
    SpinEdit1->setMaxValue(3);
    SpinEdit1->setValue(0);
    SpinEdit1->setAccessibleName(QStringLiteral("Aantal beurten overslaan"));
    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("x niet meer mee"), {47, 28});

    Panel2 = makeRaisedPanel(this, "Panel2", {188, 80, 197, 77});
    Panel2->setAccessibleName(QStringLiteral("Wachttijd"));
    Label3 = makeLabel(Panel2, "Label3", QStringLiteral("Periode tussen het bepalen wie er"), {9, 8});
    Label4 = makeLabel(Panel2, "Label4", QStringLiteral("zoppel moet halen is minimaal"), {9, 28});
    SpinEdit2 = new TSpinEdit(QStringLiteral("SpinEdit2"), Panel2);
    SpinEdit2->setGeometry(8, 45, 49, 22);
    SpinEdit2->setMinValue(15);
    SpinEdit2->setMaxValue(120);
    SpinEdit2->setValue(15);
    SpinEdit2->setAccessibleName(QStringLiteral("Minimale wachttijd in minuten"));
    Label5 = makeLabel(Panel2, "Label5", QStringLiteral("minuten."), {65, 48});

    // Each call puts its second widget right after its first, so the calls must follow the chain
    // from Button1 to SpinEdit2.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, SpinEdit1);
    setTabOrder(SpinEdit1, SpinEdit2);
    Button1->setFocus();
}

void TForm6::FormShow()
{
    TIniFile Ini(settingsFilePath());
    // Stored text that does not convert to an integer gives the setting's fallback.
    SpinEdit1->setValue(Settings::SkipValue.read(Ini));
    SpinEdit2->setValue(Settings::WaitingTime.read(Ini));
}

void TForm6::Button1Click()
{
    TIniFile Ini(settingsFilePath());
    // Both values go into the file as one write.
    Ini.transact([&] {
        Settings::SkipValue.write(Ini, SpinEdit1->Value());
        Settings::WaitingTime.write(Ini, SpinEdit2->Value());
    });
    // Comes after the write, so an exception leaving transact() keeps the window open with the
    // entered numbers.
    Close();
}

void TForm6::Button2Click()
{
    Close();
}
