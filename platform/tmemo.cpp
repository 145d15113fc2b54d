#include "platform/tmemo.h"

#include <QFontMetricsF>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

TMemo::TMemo(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A name longer than the field continues on the next line even without a blank to break at.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // Before textChanged: the layout has taken the change in by the time anyone asks for the count.
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::noteChange);
}

void TMemo::noteChange(int position, int removed, int added)
{
    m_setLinesHeld = false;
    m_setLines.clear();
    const int end = position + added;
    if (m_changedFrom > m_changedTo) {
        m_changedFrom = position;
        m_changedTo = end;
        return;
    }
    // The range noted before moves with the text behind the change.
    if (m_changedTo >= position + removed)
        m_changedTo += added - removed;
    else if (m_changedTo > position)
        m_changedTo = end;
    m_changedFrom = std::min(m_changedFrom, position);
    m_changedTo = std::max(m_changedTo, end);
}

bool TMemo::surelyOneLine(QStringView text, qreal available) const
{
    const QFont font = document()->defaultFont();
    if (!m_metrics || font != m_measuredFont) {
        m_metrics.emplace(font);
        m_advances.fill(-1);
        // Kerning moves a glyph by a small part of the em; a quarter of the line height per character is
        // far more than that.
        m_slack = m_metrics->height() / 4;
        m_measuredFont = font;
    }
    qreal width = 0;
    for (const QChar c : text) {
        // Only characters that shape as themselves, one glyph each: Latin letters, digits, blanks and
        // punctuation. Anything else (tabs, marks, soft hyphens, other scripts) goes to the real layout.
        const ushort u = c.unicode();
        if (u >= MeasuredCharacters || u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0xad)
            return false;
        // Measured when first met: the whole table would cost more than a short list at start-up.
        qreal &advance = m_advances[u];
        if (advance < 0)
            advance = m_metrics->horizontalAdvance(c);
        width += advance + m_slack;
        if (width > available)
            return false;
    }
    return true;
}

void TMemo::countLines() const
{
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    if (!layout)
        return;
    QTextDocument *doc = document();
    // A new width, font or way of wrapping lays every paragraph out afresh.
    const QTextOption::WrapMode wrap = doc->defaultTextOption().wrapMode();
    if (viewport()->width() != m_countedWidth || doc->defaultFont() != m_countedFont || wrap != m_countedWrap) {
        m_countedWidth = viewport()->width();
        m_countedFont = doc->defaultFont();
        m_countedWrap = wrap;
        m_changedFrom = 0;
        m_changedTo = doc->characterCount();
    } else if (m_changedFrom > m_changedTo) {
        return;
    }
    // The width the field gives a line, less a margin for the cursor. Where the layout has not taken
    // the field's width yet, it does not wrap at all, so a line that fits here fits there too.
    const qreal available = m_countedWidth - 2 * doc->documentMargin() - 2 * cursorWidth() - 2;
    QTextBlock block = doc->findBlock(m_changedFrom);
    const QTextBlock end = doc->findBlock(std::min(m_changedTo, doc->characterCount() - 1)).next();
    // When every paragraph is measured (loading, a new width), the whole text in one piece: a
    // paragraph's own text() looks it up anew each time, which costs more than the measuring.
    const bool everything = block == doc->firstBlock() && !end.isValid();
    const QString all = everything ? doc->toRawText() : QString();
    for (qsizetype at = 0; block.isValid() && block != end; at += block.length(), block = block.next()) {
        const QString own = everything ? QString() : block.text();
        const QStringView text = everything ? QStringView(all).mid(at, block.length() - 1) : QStringView(own);
        // A changed paragraph keeps the count it had (a new one counts one line) until the layout lays it
        // out again. One line that surely fits is right as it stands; any other count is made right by
        // laying the paragraph out, unless it is laid out already.
        if (block.lineCount() == 1 && surelyOneLine(text, available))
            continue;
        if (block.layout()->lineCount() == 0)
            laidOut(block);
    }
    m_changedFrom = 0;
    m_changedTo = -1;
}

QStringList TMemo::displayedLines() const
{
    countLines();
    QStringList result;
    result.reserve(document()->lineCount());
    const QString all = document()->toRawText();
    qsizetype at = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); at += block.length(), block = block.next()) {
        const QStringView text = QStringView(all).mid(at, block.length() - 1);
        // The count is exact; the layout of a paragraph out of view may have been let go.
        if (block.lineCount() <= 1) {
            result.append(text.left(MaxLineLength).toString());
            continue;
        }
        const QTextLayout *lines = laidOut(block);
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            result.append(text.mid(line.textStart(), line.textLength()).left(MaxLineLength).toString());
        }
    }
    return result;
}

int TMemo::lineCount() const
{
    countLines();
    const QTextBlock last = document()->lastBlock();
    bool lastEmpty = last.text().isEmpty();
    if (last.lineCount() > 1) {
        const QTextLayout *lines = laidOut(last);
        lastEmpty = lines->lineAt(lines->lineCount() - 1).textLength() == 0;
    }
    return document()->lineCount() - (lastEmpty ? 1 : 0);
}

const QTextLayout *TMemo::laidOut(const QTextBlock &block) const
{
    // Lays the paragraph out at the field's current width if it is not laid out yet.
    document()->documentLayout()->blockBoundingRect(block);
    return block.layout();
}

QStringList TMemo::lines() const
{
    // One paragraph a line, and one line a paragraph: the text is the lines it was given, none cut.
    if (m_setLinesHeld) {
        countLines();
        const QTextDocument *doc = document();
        if (doc->blockCount() == m_setLines.size() + 1 && doc->lineCount() == doc->blockCount())
            return m_setLines;
    }
    QStringList all = displayedLines();
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

void TMemo::setLines(const QStringList &lines)
{
    qsizetype length = 0;
    for (const QString &line : lines)
        length += line.size() + 1;
    QString text;
    text.reserve(length);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    // Through the document: the field's own fill walks every paragraph once more to set the default
    // format. As in that fill, there is no cursor while the text goes in, so none is carried to the end.
    setTextCursor(QTextCursor());
    document()->setPlainText(text);
    document()->setModified(false);
    setTextCursor(QTextCursor(document()));
    m_setLinesHeld =
        std::all_of(lines.begin(), lines.end(), [](const QString &line) { return line.size() <= MaxLineLength; });
    if (m_setLinesHeld)
        m_setLines = lines;
}
