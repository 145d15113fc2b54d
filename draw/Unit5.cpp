#include "draw/Unit5.h"

#include "controls/wexbmp16.h"
#include "draw/core/drawpace.h"
#include "draw/namelabel.h"
#include "platform/fonts.h"
#include "platform/handler.h"
#include "platform/tlabel.h"
#include "platform/widgetfactory.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TForm5 *Form5 = nullptr;
quint8 Knipperteller = 0;

namespace {
constexpr std::chrono::milliseconds BlinkInterval{500};

// What a screen reader says when the window comes up: the outcome, once there is one.
QString accessibleWindowName(const QString &chosen)
{
    const QString name = QStringLiteral("Uitslag van de loting");
    return chosen.isEmpty() ? name : name + QStringLiteral(": ") + chosen;
}
} // namespace

TForm5::TForm5() : TForm(QStringLiteral("Form5"))
{
    setObjectName(QStringLiteral("Form5"));
    setBorder(Border::None, {}, true);
    setClientSize(677, 430);
    // The caption is never displayed, but a screen reader would read it out.
    setAccessibleName(accessibleWindowName(QString()));
    // A screen reader reads an alert whole when it comes up: the outcome, the repeat remark, the button.
    setAccessibleRole(QAccessible::AlertMessage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(65);
    Panel1->setAccessibleName(QStringLiteral("Bevestiging"));
    layout->addWidget(Panel1);

    Button1 =
        makeButton(Panel1, "Button1", QStringLiteral("En dan is het tijd voor zoppel . . ."), {4, 4, 253, 33}, font());
    // Drawn as the default button also while another control has the focus.
    Button1->setAutoDefault(false);
    Button1->setDefault(true);
    Button1->setEnabled(false);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("Dit is een herhaling!"), {8, 40});
    Label2->setFont(systemFont());
    Label2->setVisible(false);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(165);
    Panel2->setAccessibleName(QStringLiteral("Automaat"));
    row->addWidget(Panel2);
    WexBmp1 = new TWexBmp(Panel2);
    WexBmp1->setObjectName(QStringLiteral("WexBmp1"));
    WexBmp1->move(-6, 10);
    WexBmp1->loadBitMap(QStringLiteral(":/machine-result.bmp"));
    WexBmp1->setTransparentColor(clLime);
    WexBmp1->setAccessibleName(QStringLiteral("Koffieautomaat"));

    Label1 = new NameLabel(this);
    QFont font = arialFont(64);
    font.setUnderline(true);
    Label1->setFont(font);
    Label1->setColour(Qt::blue);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    // The name alone would be read without saying what it is; FormShow puts it in the description.
    Label1->setAccessibleName(QStringLiteral("Gekozen slachtoffer"));
    // The name takes the rest of the window whatever its length, and keeps its place while it blinks.
    QSizePolicy fill(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fill.setRetainSizeWhenHidden(true);
    Label1->setSizePolicy(fill);
    row->addWidget(Label1, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(BlinkInterval);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
}

void TForm5::setVisible(bool visible)
{
    // Covers the whole screen at every show; the panels and the name follow its size.
    if (visible && isHidden()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->geometry());
        setWindowState(Qt::WindowFullScreen);
    }
    TForm::setVisible(visible);
}

void TForm5::FormShow()
{
    Knipperteller = 0;
    Label1->setAccessibleDescription(Label1->caption());
    setAccessibleName(accessibleWindowName(Label1->caption()));
    // A repeat keeps the button as an earlier show left it.
    if (Label2->isHidden())
        Button1->setEnabled(false);
    Timer1->start(drawPace().length(DrawWait::Blink, BlinkInterval));
}

void TForm5::Timer1Timer()
{
    Label1->setVisible(Label1->isHidden());
    ++Knipperteller;
    if (Knipperteller >= 10) {
        // A screen reader speaks the control that takes the focus: the user hears that the button is usable.
        const bool becomesUsable = !Button1->isEnabled();
        Button1->setEnabled(true);
        if (becomesUsable)
            Button1->setFocus();
    }
}

void TForm5::Button1Click()
{
    Timer1->stop();
    Close();
    mainForm()->Show();
}

void TForm5::closeEvent(QCloseEvent *event)
{
    // The window has no system menu: only its button dismisses it, so the main window always comes back.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}

void TForm5::keyPressEvent(QKeyEvent *event)
{
    // The default button: Enter presses it wherever the focus is, while it is enabled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Button1->isEnabled()) {
        Button1->click();
        return;
    }
    TForm::keyPressEvent(event);
}
