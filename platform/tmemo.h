#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <array>
#include <optional>

// A multi-line text field whose lines are its displayed lines: a line ends at a line break or where a
// wrapped line is full, and each such line is a line of its own.
//
// The line count follows every change at a cost that does not grow with the length of the text: only
// the paragraphs a change touched are measured again, and a whole recount happens only when the width
// of the text changes.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int MaxLineLength = 255;

    TMemo(const QString &name, QWidget *parent);

    // The displayed lines, each cut to MaxLineLength characters.
    QStringList displayedLines() const;

    // The number of displayed lines, less one when the last is empty.
    int lineCount() const;

    // The lines up to the line count, as they are saved and drawn from.
    QStringList lines() const;

    // Replaces the text by the given lines, each followed by a line break.
    void setLines(const QStringList &lines);

private:
    void noteChange(int position, int removed, int added);
    // Makes the document's count of displayed lines exact for every paragraph.
    void countLines() const;
    const QTextLayout *laidOut(const QTextBlock &block) const;
    bool surelyOneLine(QStringView text, qreal available) const;

    // The lines last given to setLines(), while the text is still theirs and each shows as one line of its
    // own: they are then the lines, which a long list spares taking apart again.
    QStringList m_setLines;
    bool m_setLinesHeld = false;

    // Positions of the paragraphs changed since they were last counted; none when from > to.
    mutable int m_changedFrom = 0;
    mutable int m_changedTo = -1;
    // What the count was made for.
    mutable int m_countedWidth = -1;
    mutable QFont m_countedFont;
    mutable QTextOption::WrapMode m_countedWrap = QTextOption::ManualWrap;

    // Advances of the characters that take part in the quick test, for m_measuredFont; -1 where not
    // measured yet.
    static constexpr int MeasuredCharacters = 0x250;
    mutable QFont m_measuredFont;
    mutable std::optional<QFontMetricsF> m_metrics;
    mutable std::array<qreal, MeasuredCharacters> m_advances{};
    mutable qreal m_slack = 0;
};
