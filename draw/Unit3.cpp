#include "draw/Unit3.h"

#include "draw/Unit5.h"
#include "draw/core/drawpace.h"
#include "draw/core/drawrules.h"
#include "draw/drawlist.h"
#include "platform/core/random.h"
#include "platform/dialogs.h"
#include "platform/handler.h"
#include "platform/tlabel.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

using namespace DrawRules;

TForm3 *Form3 = nullptr;
// 32 bits where the original kept 16, so that a list of more than 32,767 names draws over all of it.
qint32 Ongelukkige = 0;
qint32 Kandidaten = 0;

namespace {

// Every entry of the draw list is 16 pixels high, whatever the font asks for.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
    }
};

// 1/100000 of a day.
constexpr std::chrono::milliseconds PauseLength{864};

// The stepping timer waits the interval that the stepping keeps, at the pace in force.
void setStepInterval(QTimer *timer, quint16 interval)
{
    timer->setInterval(drawPace().length(DrawWait::Step, std::chrono::milliseconds{interval}));
}

} // namespace

TForm3::TForm3() : TForm(QStringLiteral("Bepaling van het slachtoffer"))
{
    setObjectName(QStringLiteral("Form3"));
    setBorder(Border::Sizeable, SystemMenu | MaximizeBox);
    setClientSize(292, 214);
    setCentredOnFirstShow(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QLabel(QStringLiteral("Het programma bepaalt de ongelukkige"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setTextFormat(Qt::PlainText);
    Panel1->setFixedHeight(41);
    layout->addWidget(Panel1);

    ListBox1 = new DrawList(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("Deelnemers aan de loting"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setSortingEnabled(false);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new FixedHeightDelegate(ListBox1));
    layout->addWidget(ListBox1, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Intervals of a few milliseconds: a coarse timer would make the stepping jerky.
    Timer1->setTimerType(Qt::PreciseTimer);
    setStepInterval(Timer1, m_interval);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));

    FormCreate();
}

void TForm3::FormCreate()
{
    Randomize();
}

void TForm3::FormShow()
{
    Kandidaten = qint32(ListBox1->count());
    Ongelukkige = qint32(Random(quint32(Kandidaten)));
    ListBox1->setCurrentRowQuietly(Ongelukkige);
    m_interval = 1;
    setStepInterval(Timer1, m_interval);
    Timer1->start();
}

void TForm3::Timer1Timer()
{
    if (!Step())
        return;
    Timer1->stop();
    {
        const QScopedValueRollback<bool> completing(m_completing, true);
        CompleteDraw();
    }
    // The end of every draw, also of a refused one; after a close by the user it changes nothing.
    Close();
}

bool TForm3::Step()
{
    Advance();
    const quint16 r = intervalIncrement();
    const quint16 previous = m_interval;
    m_interval = nextInterval(m_interval, r);
    // An increment of 0 leaves the running timer alone; setting an interval restarts it.
    if (m_interval != previous)
        setStepInterval(Timer1, m_interval);
    return steppingStops(m_interval);
}

// The last tick after the stepping has stopped: the pause, the skip rule and the history, the result window.
// The window stays on screen throughout, also when the user asks to close.
bool TForm3::CompleteDraw()
{
    Pause();
    bool chosen = false;
    const bool handled = runHandler([&] {
        TIniFile Ini(settingsFilePath());
        if (Settings::SkipValue.read(Ini) > 0)
            chosen = ApplySkipRule(Ini);
        else
            chosen = true;
    });
    if (!chosen) {
        // A refusal, or a history write that failed and has been shown in the error box: back to the names.
        if (!handled)
            mainForm()->Show();
        return false;
    }
    m_interval = 1;
    setStepInterval(Timer1, m_interval);
    Form5->Label1->setCaption(selectedName());
    Form5->ShowModal();
    return true;
}

bool TForm3::ApplySkipRule(TIniFile &Ini)
{
    const auto skipValue = [&Ini] { return Settings::SkipValue.read(Ini); };

    if (skipRefused(skipValue(), ListBox1->count())) {
        ShowMessage(skipRefusedMessage());
        mainForm()->Show();
        return false;
    }

    PassedOver passedOver(ListBox1->count());
    bool dubbel;
    do {
        dubbel = false;
        const qint32 skip = skipValue();
        QStringList recent;
        for (qint32 teller = 1; teller <= skip; ++teller)
            recent.append(Settings::History.read(Ini, teller));
        dubbel = isRecent(selectedName(), recent);
        if (dubbel) {
            passedOver.add(ListBox1->currentRow());
            if (passedOver.everyEntry()) {
                ShowMessage(noAcceptableEntryMessage());
                mainForm()->Show();
                return false;
            }
            Advance();
            Pause();
        }
    } while (dubbel);

    const QString name = selectedName();
    // One write under the file's lock, so that a draw on another computer can't slip its name in between.
    Ini.transact([&] {
        Settings::History.write(Ini, 3, Settings::History.read(Ini, 2));
        Settings::History.write(Ini, 2, Settings::History.read(Ini, 1));
        Settings::History.write(Ini, 1, name);
    });
    return true;
}

void TForm3::Advance()
{
    Ongelukkige = nextIndex(Ongelukkige, Kandidaten);
    ListBox1->setCurrentRowQuietly(Ongelukkige);
}

void TForm3::Pause()
{
    // The event loop runs on, so the user can still pick another entry or ask to close; a monotonic clock
    // keeps midnight and clock changes out of it, and a timer keeps the processor idle meanwhile.
    const std::chrono::nanoseconds length = drawPace().length(DrawWait::Pause, PauseLength);
    QElapsedTimer started;
    started.start();
    std::chrono::nanoseconds elapsed{0};
    do {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(length - elapsed);
        QEventLoop loop;
        QTimer wake;
        wake.setTimerType(Qt::PreciseTimer);
        wake.setSingleShot(true);
        connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
        wake.start(std::max(left, std::chrono::milliseconds{1}));
        loop.exec();
        elapsed = std::chrono::nanoseconds{started.nsecsElapsed()};
    } while (elapsed <= length);
}

QString TForm3::selectedName() const
{
    const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void TForm3::closeEvent(QCloseEvent *event)
{
    // A close during the last tick's pauses waits: the tick closes the window itself when it has finished.
    if (m_completing) {
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}
