#include "settings/Unit2.h"

#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/tlabel.h"
#include "platform/widgetfactory.h"

#include <QFrame>
#include <QPixmap>

#include <tuple>
#include <utility>

TForm2 *Form2 = nullptr;

namespace {
// The row captions end here and their values begin a little to the right.
constexpr int CaptionRight = 104;
constexpr int ValueLeft = 112;
} // namespace

TForm2::TForm2() : TForm(QStringLiteral("Over . . ."))
{
    setObjectName(QStringLiteral("Form2"));
    setBorder(Border::Single, SystemMenu, true);
    setClientSize(303, 222);
    setCentredOnFirstShow(true);
    setWindowIcon(pictureIcon(QStringLiteral(":/about.bmp")));
    createControls();
}

void TForm2::createControls()
{
    Panel1 = makeCaptionPanel(this, "Panel1", QStringLiteral("Over Dorvik's Zoriduvuvu Programma"), {8, 4, 285, 53});
    QFont title = systemFont();
    title.setBold(true);
    Panel1->setFont(title);
    QPalette blue = Panel1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Panel1->setPalette(blue);

    auto row = [this](const char *captionName, const QString &caption, const char *valueName, const QString &value,
                      int top) {
        TLabel *captionLabel = makeRightAlignedLabel(this, captionName, caption, CaptionRight, top);
        TLabel *valueLabel = makeLabel(this, valueName, value, {ValueLeft, top});
        // A screen reader reads only the longer texts of a window that comes up: the values take the focus
        // in turn, so that the user hears each with its caption. A label draws no focus, so nothing shows.
        captionLabel->setBuddy(valueLabel);
        valueLabel->setFocusPolicy(Qt::TabFocus);
        return std::pair{captionLabel, valueLabel};
    };
    std::tie(Label2, Label5) = row("Label2", QStringLiteral("Versie:"), "Label5", QStringLiteral("V1.0.0"), 64);
    std::tie(Label8, Label1) =
        row("Label8", QStringLiteral("Release datum:"), "Label1", QStringLiteral("25-10-1998"), 84);
    std::tie(Label3, Label6) =
        row("Label3", QStringLiteral("Copyright:"), "Label6", QStringLiteral("1998 Dorvik"), 104);
    std::tie(Label4, Label10) =
        row("Label4", QStringLiteral("Met dank aan:"), "Label10", QStringLiteral("Zwanet Zoppelmans-"), 124);
    Label11 = makeLabel(this, "Label11", QStringLiteral("van den Koffiekamp"), {ValueLeft, 140});

    Image1 = makePicture(this, "Image1", QPixmap::fromImage(readPicture(QStringLiteral(":/smiley.bmp"))),
                         {248, 68, 32, 32}, QStringLiteral("Lachend gezicht met spiraalbril"));
    Image1->setToolTip(QStringLiteral("Wordt er nog zoppel gehaald?"));

    Panel2 = makeRaisedPanel(this, "Panel2", {8, 164, 285, 53});
    Panel2->setAccessibleName(QStringLiteral("Nieuwere versies"));
    Label9 = makeLabel(Panel2, "Label9", QStringLiteral("Nieuwere versies zijn te vinden op:"), {62, 8});
    // The same address as on the main window; here it is only text.
    Label7 = makeLabel(Panel2, "Label7", QStringLiteral("www.dorvik.example/zoppel"), {73, 28});
    Label7->setColour(Qt::blue);
    // Like the values above: the address is too short to be read as the window comes up.
    Label9->setBuddy(Label7);
    Label7->setFocusPolicy(Qt::TabFocus);
}
