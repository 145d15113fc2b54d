#include "platform/tmemo.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

TMemo::TMemo(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A name longer than the field continues on the next line even without a blank to break at.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

QStringList TMemo::displayedLines() const
{
    QStringList result;
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Lays the block out at the field's current width if it is not laid out yet.
        layout->blockBoundingRect(block);
        const QTextLayout *lines = block.layout();
        const QString text = block.text();
        if (lines->lineCount() == 0) {
            result.append(text.left(MaxLineLength));
            continue;
        }
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            result.append(text.mid(line.textStart(), line.textLength()).left(MaxLineLength));
        }
    }
    return result;
}

int TMemo::lineCount() const
{
    return int(lines().size());
}

QStringList TMemo::lines() const
{
    QStringList all = displayedLines();
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

void TMemo::setLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    setPlainText(text);
}
