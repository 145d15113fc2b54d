/*
 * Shows a short guide to the program, with a check box that is kept in the settings file as the
 * HelpAtStart flag. The constructor lays out the texts and controls at fixed positions. FormShow
 * then sets the box from the file, and the close button writes its state back before closing the
 * window. The flag is the only thing this form reads or stores; the guide itself is fixed text.
 */
#include "settings/Unit7.h"

#include "platform/fonts.h"
#include "platform/handler.h"
#include "platform/pictures.h"
#include "platform/tlabel.h"
#include "platform/widgetfactory.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

#include <QCheckBox>
#include <QPushButton>

TForm7 *Form7 = nullptr;

TForm7::TForm7() : TForm(QStringLiteral("Help - S.O.S. - Mayday Mayday - E.H.B.O."))
{
    setObjectName(QStringLiteral("Form7"));
    setBorder(Border::Single, SystemMenu, true);
    setClientSize(440, 294);
    setCentredOnFirstShow(true);
    setWindowIcon(pictureIcon(QStringLiteral(":/help.bmp")));
    createControls();
}

void TForm7::createControls()
{
    // Every text stands at the left margin.
    auto wrapped = [this](const char *name, int top, int width, const QString &text) {
        // The tops are fixed numbers, so a longer text does not push the next one down. Label2,
        // for example, has the 40 pixels from 40 to 80 before Label4 begins; a text that wraps
        // onto more lines needs the tops below it changed too.
        return makeWrappedLabel(this, name, text, {4, top}, width);
    };
    auto line = [this](const char *name, int top, const QString &text) {
        return makeLabel(this, name, text, {4, top});
    };

    Label1 = wrapped("Label1", 4, 428,
                     QStringLiteral("Hieronder vindt u een korte uitleg over het programma. De rest zult u zelf "
                                    "moeten uitvinden. Dit is niet zo heel moeilijk, omdat het programma niet "
                                    "echt ingewikkeld is."));
    // Label4 carries the last words of Label2's sentence on a line of their own.
    Label2 = wrapped("Label2", 40, 420,
                     QStringLiteral("Als eerste moet u aangeven welke personen genomineerd zijn om zoppel te "
                                    "halen. U kunt de namen (zoveel als u wilt) invullen in het witte vlak. U moet "
                                    "elke naam op een aparte regel zetten. De namen worden automatisch bewaard, "
                                    "zodat u ze maar 1 keer hoeft "));
    Label4 = line("Label4", 80, QStringLiteral("in te vullen"));
    Label3 = wrapped("Label3", 104, 421,
                     QStringLiteral("Als u dat gedaan heeft, kunt u op de zoppelmachine drukken, en er wordt "
                                    "automatisch bepaald wie er zoppel moet halen."));
    Label5 = wrapped("Label5", 140, 417,
                     QStringLiteral("Bij de instellingen kunt u instellen hoe lang u moet wachten voordat u weer "
                                    "een persoon kan aanwijzen en hoeveel zoppelhaalbeurten u cadeau krijgt. Deze "
                                    "instellingen worden automatisch bewaard."));
    // Likewise Label7 ends Label6's paragraph.
    Label6 = wrapped("Label6", 188, 421,
                     QStringLiteral("Dit programma is freeware: het is vrij te verspreiden en te gebruiken, zolang "
                                    "het ongewijzigd en gratis wordt doorgegeven. Het gebruik is voor eigen risico. "
                                    "Vragen en opmerkingen zijn welkom op dorvik@zoppel.example; ook fouten kunt u "
                                    "daar "));
    // The next statement joins this caption to Label6's without adding a space, so the blank that
    // ends Label6's text has to stay.
    Label7 = line("Label7", 228, QStringLiteral("gerust melden."));
    // A screen reader skips a window's texts of one or two words: it hears the sentence whole from Label6.
    Label6->setAccessibleName(Label6->caption() + Label7->caption());
    Label8 = line("Label8", 256, QStringLiteral("25-10-1998, Dorvik"));

    Button1 = makeButton(this, "Button1", QStringLiteral("Sluiten"), {340, 256, 89, 33});
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    CheckBox1 = new QCheckBox(QStringLiteral("Dit scherm weergeven bij opstarten"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setFont(msSansSerif());
    // Ends at 272 + 17 = 289, the same bottom edge as Button1 at 256 + 33, in a window 294 high.
    CheckBox1->setGeometry(4, 272, 193, 17);
    // Holds only until FormShow puts the stored flag in its place.
    CheckBox1->setChecked(true);

    setTabOrder(Button1, CheckBox1);
    Button1->setFocus();
}

void TForm7::FormShow()
{
    TIniFile Ini(settingsFilePath());
    // The flag is read as an integer and any value but 0 ticks the box, so a hand-edited 2 counts
    // as on. Text that is no integer gives the setting's fallback.
    CheckBox1->setChecked(Settings::HelpAtStart.read(Ini));
}

void TForm7::Button1Click()
{
    TIniFile Ini(settingsFilePath());
    // Stored as "1" or "0". An unchanged flag leaves the file unwritten, but a read-only file
    // raises EIniWriteError even then, and Close() is not reached.
    Settings::HelpAtStart.write(Ini, CheckBox1->isChecked());
    Close();
}
