#pragma once

#include <QPlainTextEdit>

// A multi-line text field whose lines are its displayed lines: a line ends at a line break or where a
// wrapped line is full, and each such line is a line of its own.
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
};
