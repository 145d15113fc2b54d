#include "main/Unit1.h"

#include "controls/wexbmp16.h"
#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "main/core/drawgate.h"
#include "platform/application.h"
#include "platform/core/datetime.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/handler.h"
#include "platform/livenotice.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"
#include "platform/widgetfactory.h"
#include "settings/Unit2.h"
#include "settings/Unit4.h"
#include "settings/Unit6.h"
#include "settings/Unit7.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

// Null until it is assigned from outside: the constructor does not set it.
TForm1 *Form1 = nullptr;

TForm1::TForm1() : TForm(QStringLiteral("Dorvik's Zoriduvuvu Programma"))
{
    setObjectName(QStringLiteral("Form1"));
    setBorder(Border::Single, SystemMenu | MinimizeBox);
    // The menu comes first, because createControls() hands MainMenu1 to the layout.
    createMenu();
    createControls();
    FormCreate();
}

void TForm1::createMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // The member pointer is captured by value: the action fires long after this call and its
    // parameters are gone.
    auto command = [this](QMenu *menu, const char *name, const QString &caption, void (TForm1::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, guarded([this, handler] { (this->*handler)(); }));
        return action;
    };
    auto separator = [](QMenu *menu, const char *name) {
        QAction *action = menu->addSeparator();
        action->setObjectName(QLatin1String(name));
        return action;
    };

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    MnuHerhaalUitkomst =
        command(File1, "MnuHerhaalUitkomst", QStringLiteral("&Herhaal uitkomst"), &TForm1::MnuHerhaalUitkomstClick);
    MnuHerhaalUitkomst->setShortcut(Qt::Key_F10);
    // Nothing can be repeated before a draw, so F10 does nothing until Button1Click() has got past
    // the gate and enables the entry.
    MnuHerhaalUitkomst->setEnabled(false);
    N1 = separator(File1, "N1");
    Quit1 = command(File1, "Quit1", QStringLiteral("&Quit"), &TForm1::Quit1Click);

    Opties1 = MainMenu1->addMenu(QStringLiteral("&Instellingen"));
    Opties1->setObjectName(QStringLiteral("Opties1"));
    Instellenopties1 =
        command(Opties1, "Instellenopties1", QStringLiteral("Veranderen instellingen"), &TForm1::Instellenopties1Click);

    Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = command(Help1, "About1", QStringLiteral("&Over . . ."), &TForm1::About1Click);
    About1->setShortcut(Qt::Key_F2);
    N3 = separator(Help1, "N3");
    Bekiijkalgorithme1 =
        command(Help1, "Bekiijkalgorithme1", QStringLiteral("Bekiijk algorithme"), &TForm1::Bekiijkalgorithme1Click);
    N2 = separator(Help1, "N2");
    Help2 = command(Help1, "Help2", QStringLiteral("&Help"), &TForm1::Help2Click);
    Help2->setShortcut(Qt::Key_F1);
}

void TForm1::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setMenuBar(MainMenu1);
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    clientArea->setFixedSize(468, 273);
    layout->addWidget(clientArea);

    Label1 = makeLabel(clientArea, "Label1", QStringLiteral("Mensen die genomineerd zijn zoppel te halen:"), {8, 8});

    Memo1 = new TMemo(QStringLiteral("Memo1"), clientArea);
    Memo1->setGeometry(8, 24, 289, 189);
    Memo1->setAccessibleName(QStringLiteral("Mensen die genomineerd zijn zoppel te halen"));
    connect(Memo1, &TMemo::textChanged, this, guarded([this] { Memo1Change(); }));

    Label5 = makeRightAlignedLabel(clientArea, "Label5", QStringLiteral("Nominaties:"), 219 + 55, 216);
    Label6 = makeRightAlignedLabel(clientArea, "Label6", QStringLiteral("0"), 295, 216);
    // A bare number says nothing to a screen reader: the name tells what it counts, the description is the count.
    Label6->setAccessibleName(QStringLiteral("Aantal nominaties"));
    Label6->setAccessibleDescription(Label6->caption());
    countNotice = new LiveNotice(QStringLiteral("countNotice"), clientArea);

    const QColor blue(Qt::blue);
    Label4 = makeLabel(clientArea, "Label4", QStringLiteral("V1.0.0"), {56, 224});
    Label4->setColour(blue);
    // The window's icon is the application's: the program icon, built once at start-up.
    Image1 = makePicture(clientArea, "Image1", windowIcon().pixmap(QSize(32, 32), qApp->devicePixelRatio()),
                         {12, 228, 32, 32}, QStringLiteral("Zoppelapparaat"));
    Label2 = makeLabel(clientArea, "Label2", QStringLiteral("Een uitgave van Dorvik"), {56, 240});
    Label2->setColour(blue);
    Label3 = makeLabel(clientArea, "Label3", QStringLiteral("www.dorvik.example/zoppel"), {56, 256});
    Label3->setColour(blue);
    connect(Label3, &TLabel::clicked, this, guarded([this] { Label4Click(); }));

    WexBmp1 = new TWexBmp(clientArea);
    WexBmp1->setObjectName(QStringLiteral("WexBmp1"));
    WexBmp1->move(308, 4);
    WexBmp1->loadBitMap(QStringLiteral(":/machine-main.bmp"));
    WexBmp1->setTransparentColor(clLime);
    WexBmp1->setAccessibleName(QStringLiteral("Zoppelautomaat: bepaal wie de ongelukkige is"));
    connect(WexBmp1, &TWexBmp::clicked, this, guarded([this] { Button1Click(); }));

    // The two buttons lie below the client area: never seen, but they take the focus and the keys.
    Button1 =
        makeButton(clientArea, "Button1", QStringLiteral("Bepaal wie de ongelukkige is"), {44, 492, 245, 69}, font());
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    Button5 = makeButton(clientArea, "Button5", QStringLiteral("Ongelukkige"), {400, 528, 89, 33});
    Button5->setEnabled(false);
    connect(Button5, &QPushButton::clicked, this, guarded([this] { Button5Click(); }));

    setTabOrder(Button1, Memo1);
    setTabOrder(Memo1, Button5);
    Button1->setFocus();
}

void TForm1::FormCreate()
{
    // A reference to shared settings, so the change holds beyond this form. In these patterns "nn"
    // is the minutes, since "mm" already stands for the month.
    FormatSettings &format = formatSettings();
    format.dateSeparator = QLatin1Char('-');
    format.shortDateFormat = QStringLiteral("dd-mm-yyyy");
    format.longTimeFormat = QStringLiteral("hh:nn:ss");
}

void TForm1::FormShow()
{
    TIniFile Ini(settingsFilePath());
    // Read before the list is cleared: a file that can't be read leaves the names shown as they were.
    const QStringList names = loadNames(Ini);
    Memo1->clear();
    Memo1->setLines(names);
    namesRead = true;
    // The help window's own show handler reads the file too, while this access is still open. It comes to
    // the front without taking the activation: the main window, put on screen next, is the active one, so
    // Enter at start-up still runs the draw.
    if (Settings::HelpAtStart.read(Ini)) {
        Form7->show();
        Form7->raise();
    }
}

void TForm1::FormClose()
{
    TIniFile Ini(settingsFilePath());
    refuseUnreadFile(Ini);
    saveNames(Ini, Memo1->lines());
}

// A copy that could never read the file (its share was away at the start) does not know the team's names:
// saving its own over them would lose them.
void TForm1::refuseUnreadFile(const TIniFile &Ini) const
{
    if (namesRead)
        return;
    std::fprintf(stderr, "zoppel: saving: the names were never read from this file; not saved over it: %s\n",
                 qPrintable(Ini.fileName()));
    throw EIniWriteError(Ini.fileName());
}

// Does the same save as a normal close, but catches Exception here, so that it does not travel on
// to the handler boundary and its error box.
void TForm1::saveAtSessionEnd()
{
    try {
        FormClose();
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s: %s.\n", qPrintable(applicationTitle()), e.what());
    }
}

void TForm1::Memo1Change()
{
    Label6->setCaption(QString::number(Memo1->lineCount()));
    Label6->setAccessibleDescription(Label6->caption());
    // The counter is not in the focus order: the names field carries the count as its description, which a
    // screen reader speaks with the field, and a change is told while the user types. The field keeps the
    // focus while the window is away, when it is filled anew.
    const QString count = Label5->caption() + QLatin1Char(' ') + Label6->caption();
    // Most typing changes the text but not the number of lines. With three names the text stays
    // "Nominaties: 3" while a name is being corrected, and nothing is announced; a fourth line
    // makes it "Nominaties: 4" and goes on.
    if (Memo1->accessibleDescription() == count)
        return;
    Memo1->setAccessibleDescription(count);
    if (Memo1->hasFocus() && isActiveWindow())
        countNotice->announce(count);
}

void TForm1::Button1Click()
{
    const QStringList lines = Memo1->lines();
    if (lines.isEmpty()) {
        ShowMessage(emptyListMessage());
        return;
    }
    TIniFile Ini(settingsFilePath());
    refuseUnreadFile(Ini);
    // The new run stamp and the names go into the file together, or neither does.
    const QString refusal = passCoolDown(Ini, lines);
    if (!refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    Button5->setEnabled(true);
    MnuHerhaalUitkomst->setEnabled(true);
    Form3->ListBox1->setNames(lines);
    hide();
    // The whole draw runs inside this modal show; the settings access stays open until it returns.
    Form3->ShowModal();
}

void TForm1::Label4Click()
{
    TIniFile Ini(settingsFilePath());
    Settings::LastRun.write(Ini, QStringLiteral("01-01-1980 00:00:00"));
}

void TForm1::Button5Click()
{
    // The label is visible for this modal show alone. ShowModal() returns when the window is
    // closed, and the label is then hidden for shows that start elsewhere.
    Form5->Label2->setVisible(true);
    Form5->ShowModal();
    Form5->Label2->setVisible(false);
}

void TForm1::MnuHerhaalUitkomstClick()
{
    Button5Click();
}

void TForm1::About1Click()
{
    Form2->ShowModal();
}

void TForm1::Bekiijkalgorithme1Click()
{
    Form4->ShowModal();
}

void TForm1::Instellenopties1Click()
{
    Form6->ShowModal();
}

void TForm1::Help2Click()
{
    // Not modal, unlike the other windows opened from the menu, so the main window stays usable
    // beside the help.
    Form7->Show();
}

void TForm1::Quit1Click()
{
    // Quitting goes through the form's own close, so that the names are saved by FormClose() as
    // with the window's close button.
    Close();
}
