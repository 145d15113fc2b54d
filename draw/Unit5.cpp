#include "draw/Unit5.h"

#include "controls/wexbmp16.h"

#include "main/Unit1.h"
#include "platform/fonts.h"
#include "platform/handler.h"
#include "platform/tlabel.h"

#include <QCloseEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

TForm5 *Form5 = nullptr;
quint8 Knipperteller = 0;

namespace {

// The chosen name: its lines centred, from the top down. A line breaks between words, and inside a word
// only where the word alone is wider than the label, so that a name without blanks still wraps instead of
// running off the screen. A name too long for the label at the designed size is drawn smaller, so that
// all of it stays on the screen.
class NameLabel : public TLabel {
public:
    explicit NameLabel(QWidget *parent) : TLabel(QStringLiteral("Label1"), QString(), parent) {}

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return fitted(width, height()).size.height(); }
    QSize sizeHint() const override { return measure(font(), QWIDGETSIZE_MAX).size; }
    // The room the name takes in the label as it is now: no line is wider than the label.
    QSize minimumSizeHint() const override { return fitted(width(), height()).size; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Fit fit = fitted(width(), height());
        QTextLayout layout;
        const Extent extent = layOut(layout, fit.font, width());
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        layout.draw(&painter, QPointF(0, extent.inkAbove));
    }

private:
    static constexpr int SmallestPixelSize = 8;

    struct Extent {
        QSize size;         // the widest line and the height, marks stacked above or below included
        qreal inkAbove = 0; // how far stacked marks reach above the first line
    };
    struct Fit {
        QFont font;
        QSize size;
    };

    Extent layOut(QTextLayout &layout, const QFont &font, int width) const
    {
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(Qt::LayoutDirectionAuto);
        layout.setText(text());
        layout.setFont(font);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        qreal y = 0;
        qreal widest = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        QRectF ink;
        for (const QGlyphRun &run : layout.glyphRuns())
            ink |= run.boundingRect();
        const qreal above = std::max(0.0, -ink.top());
        const qreal height = above + std::max(y, ink.bottom());
        return {QSize(int(std::ceil(widest)), int(std::ceil(height))), above};
    }

    Extent measure(const QFont &font, int width) const
    {
        QTextLayout layout;
        return layOut(layout, font, width);
    }

    Fit fitted(int width, int height) const
    {
        if (m_fit && m_fitText == text() && m_fitArea == QSize(width, height) && m_fitFont == font())
            return *m_fit;
        QFont shown = font();
        Extent extent = measure(shown, width);
        for (int pixels = font().pixelSize() - 1; pixels >= SmallestPixelSize && extent.size.height() > height;
             --pixels) {
            shown.setPixelSize(pixels);
            extent = measure(shown, width);
        }
        m_fit = Fit{shown, extent.size};
        m_fitText = text();
        m_fitArea = QSize(width, height);
        m_fitFont = font();
        return *m_fit;
    }

    mutable std::optional<Fit> m_fit;
    mutable QString m_fitText;
    mutable QSize m_fitArea;
    mutable QFont m_fitFont;
};

} // namespace

TForm5::TForm5() : TForm(QStringLiteral("Form5"))
{
    setObjectName(QStringLiteral("Form5"));
    setBorder(Border::None, {}, true);
    setClientSize(677, 430);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(65);
    layout->addWidget(Panel1);

    Button1 = new QPushButton(QStringLiteral("En dan is het tijd voor zoppel . . ."), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(4, 4, 253, 33);
    Button1->setDefault(true);
    Button1->setEnabled(false);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    Label2 = new TLabel(QStringLiteral("Label2"), QStringLiteral("Dit is een herhaling!"), Panel1);
    Label2->setFont(systemFont());
    Label2->placeAt(8, 40);
    Label2->setVisible(false);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(165);
    row->addWidget(Panel2);
    WexBmp1 = new TWexBmp(Panel2);
    WexBmp1->setObjectName(QStringLiteral("WexBmp1"));
    WexBmp1->move(-6, 10);
    WexBmp1->loadBitMap(QStringLiteral(":/machine-result.bmp"));
    WexBmp1->setTransparentColor(clLime);

    Label1 = new NameLabel(this);
    QFont font = arialFont(64);
    font.setUnderline(true);
    Label1->setFont(font);
    Label1->setColour(Qt::blue);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    // The name takes the rest of the window whatever its length, and keeps its place while it blinks.
    QSizePolicy fill(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fill.setRetainSizeWhenHidden(true);
    Label1->setSizePolicy(fill);
    row->addWidget(Label1, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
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
    // A repeat keeps the button as an earlier show left it.
    if (Label2->isHidden())
        Button1->setEnabled(false);
    Timer1->start();
}

void TForm5::Timer1Timer()
{
    Label1->setVisible(Label1->isHidden());
    ++Knipperteller;
    if (Knipperteller >= 10)
        Button1->setEnabled(true);
}

void TForm5::Button1Click()
{
    Timer1->stop();
    Close();
    Form1->Show();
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
