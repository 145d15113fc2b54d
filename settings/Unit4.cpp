#include "settings/Unit4.h"

#include "platform/fonts.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

TForm4 *Form4 = nullptr;

namespace {

QString listing()
{
    QFile file(QStringLiteral(":/listing.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TForm4::TForm4() : TForm(QStringLiteral("Code voor bepalen wie zoppel moet halen"))
{
    setObjectName(QStringLiteral("Form4"));
    setBorder(Border::Dialog, SystemMenu);
    setClientSize(565, 208);
    setCentredOnFirstShow(true);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Code voor bepalen wie zoppel moet halen"));
    Memo1->setGeometry(0, 0, 565, 208);
    Memo1->setFont(msSansSerif());
    Memo1->setReadOnly(true);
    // Read-only still lets the user select and copy, with the mouse and with the keyboard.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);
    // The file ends in a line break, which is no line of the listing.
    QString text = listing();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Through the document: the field's own fill walks the text once more to set the default format, and
    // lays out its cursor's paragraph while the window is hidden. The cursor comes at the first show.
    Memo1->setTextCursor(QTextCursor());
    Memo1->document()->setPlainText(text);
    Memo1->document()->setModified(false);
}

void TForm4::FormShow()
{
    if (Memo1->textCursor().isNull())
        Memo1->setTextCursor(QTextCursor(Memo1->document()));
}
