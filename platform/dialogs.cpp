#include "platform/dialogs.h"

#include "platform/application.h"
#include "platform/core/modulefile.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QWindow>

namespace {

DialogHandler *testHandler = nullptr;
BoxPlacement placement;

constexpr QChar ZeroWidthSpace(0x200B);

// The box breaks its lines between words only, so a word wider than the box could make it wider than the
// screen. Such a word gets an invisible break opportunity between each two of its characters.
QString breakableText(const QString &text, const QFontMetrics &metrics, int widest)
{
    QString result;
    QTextBoundaryFinder words(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    for (qsizetype end = words.toNextBoundary(); end != -1; start = end, end = words.toNextBoundary()) {
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= widest) {
            result += word;
            continue;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
        qsizetype from = 0;
        for (qsizetype to = characters.toNextBoundary(); to != -1; from = to, to = characters.toNextBoundary()) {
            if (from > 0)
                result += ZeroWidthSpace;
            result += word.mid(from, to - from);
        }
    }
    return result;
}

void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    QMessageBox box(icon, caption, QString(), QMessageBox::NoButton);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() / 3 : 300;
    box.setText(breakableText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                              QFontMetrics(box.font()), widest));
    // Names come from the user: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole));
    // First: for a message box this resets the window flags.
    box.setWindowModality(Qt::ApplicationModal);
    // The help window stays on top of ordinary windows; a modal box hidden behind it would leave the
    // program waiting for a box nobody can see.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Where "stay on top" is ignored, the box still belongs to the window it was opened from, and stays above it.
    box.winId();
    if (const QWidget *owner = placement.owner ? placement.owner(&box) : nullptr)
        box.windowHandle()->setTransientParent(owner->windowHandle());
    if (placement.keepReachable)
        placement.keepReachable(&box);
    // A loop of our own that only the box's button or close ends: the box may be taken off the screen and
    // put back on top meanwhile (see TForm::changeEvent), which would end exec().
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec(QEventLoop::DialogExec);
}

} // namespace

void ShowMessage(const QString &text)
{
    if (testHandler) {
        testHandler->message(text);
        return;
    }
    showBox(QMessageBox::NoIcon, QFileInfo(moduleFileName()).fileName(), text);
}

void ShowErrorBox(const QString &errorText)
{
    const QString shown = errorText + QLatin1Char('.');
    if (testHandler) {
        testHandler->error(shown);
        return;
    }
    showBox(QMessageBox::Critical, applicationTitle().left(63), shown);
}

void setBoxPlacement(const BoxPlacement &boxPlacement)
{
    placement = boxPlacement;
}

void setDialogsForTesting(DialogHandler *handler)
{
    testHandler = handler;
}
