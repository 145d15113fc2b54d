/*
 * Checks TMemo's lineCount() and lines() against a second field built anew for each comparison. A
 * row of countFollowsEdits_data gives a start text and a list of Edit values; apply() carries them
 * out one by one on the same field, and after each one linesFromScratch() copies that field's
 * width, font, wrap mode and text into a fresh Field and reads the lines off its layout. Since a
 * row's edits share one field, their order matters: positions refer to the text as the earlier
 * edits left it. The other two tests cover setLines() replacing typed text, and a count read
 * before the window is first shown.
 */
#include "platform/fonts.h"
#include "platform/tmemo.h"

#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

// The names field's line count follows every edit incrementally; it must always equal a count made
// from scratch: every paragraph laid out at the field's width in a field of its own.
namespace {

// One step of a test row, as plain data so that a whole sequence fits in a table column. The
// helpers below fill it by position, so the order of the fields must stay as it is.
struct Edit {
    enum Kind { Type, Key, Insert, Remove, Undo, Redo, Replace, Load, Width, Font, Wrap } kind;
    int position = 0; // Insert, Remove: where; Key: the key; Width: the field's width; Font: pixels;
                      // Wrap: the QTextOption::WrapMode
    int length = 0;   // Remove
    QString text;     // Type, Insert, Replace; Load: the names, each ended by a line break
};

Edit type(const QString &text)
{
    return {Edit::Type, 0, 0, text};
}
Edit key(Qt::Key k)
{
    return {Edit::Key, k, 0, {}};
}
Edit insert(int position, const QString &text)
{
    return {Edit::Insert, position, 0, text};
}
Edit remove(int position, int length)
{
    return {Edit::Remove, position, length, {}};
}
Edit undo()
{
    return {Edit::Undo, 0, 0, {}};
}
Edit redo()
{
    return {Edit::Redo, 0, 0, {}};
}
Edit replace(const QString &text)
{
    return {Edit::Replace, 0, 0, text};
}
// A list loaded as the main window loads its names.
Edit load(const QStringList &names)
{
    // An empty name keeps its place and an empty list gives an empty text: {"Anna", "", "Bram"}
    // becomes "Anna\n\nBram\n". A name must not hold a '\n' itself, or apply() would split it in
    // two.
    QString text;
    for (const QString &name : names)
        text += name + QLatin1Char('\n');
    return {Edit::Load, 0, 0, text};
}
Edit width(int w)
{
    return {Edit::Width, w, 0, {}};
}
Edit font(int pixels)
{
    return {Edit::Font, pixels, 0, {}};
}

Edit wrap(QTextOption::WrapMode mode)
{
    return {Edit::Wrap, mode, 0, {}};
}

QString manyNames(int count, int longEvery)
{
    // A longEvery of 0 means no long names, and the test for it also keeps the remainder from
    // dividing by zero. With 3, names 0, 3, 6 and so on are long. The text ends in a line break,
    // so it has count + 1 paragraphs, the last one empty.
    QString text;
    for (int i = 0; i < count; ++i) {
        text += longEvery && i % longEvery == 0 ? QStringLiteral("Annemarie van der Berg-Hoogeveen tot Oostkapelle")
                                                : QStringLiteral("Deelnemer %1").arg(i);
        text += QLatin1Char('\n');
    }
    return text;
}

// The field as the main window has it.
struct Field {
    // Must stay declared before memo, whose initialiser takes its address.
    QWidget window;
    TMemo *memo = new TMemo(QStringLiteral("Memo1"), &window);

    explicit Field(int w = 289)
    {
        window.setFont(systemFont());
        window.resize(600, 300);
        memo->setGeometry(8, 24, w, 189);
    }
};

// Every paragraph laid out, in a fresh field of the same width and font that has only this text.
QStringList linesFromScratch(const TMemo *like)
{
    // Width, font and wrap mode are all taken over before the text is set, as each of them decides
    // where lines break.
    Field fresh(like->width());
    fresh.memo->setFont(like->font());
    fresh.memo->setWordWrapMode(like->wordWrapMode());
    fresh.window.show();
    fresh.memo->setPlainText(like->toPlainText());
    QStringList result;
    QTextDocument *doc = fresh.memo->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Called for its side effect: the plain text layout lays a paragraph out only when asked
        // about it, and until then its lineCount() is 0.
        doc->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A line over the limit still counts as one; only its text is cut.
            result.append(block.text().mid(line.textStart(), line.textLength()).left(TMemo::MaxLineLength));
        }
    }
    // The empty paragraph after a final line break is not a line: "Anna\n" gives "Anna" and "", of
    // which one line stays. Just one is dropped, so "\n\n\n", with four empty paragraphs, counts
    // 3, and an empty text counts 0.
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

void apply(TMemo *memo, const Edit &edit)
{
    // A cursor of its own, so Insert and Remove work anywhere in the document without going
    // through the field's cursor, which is where Type and Key land.
    QTextCursor cursor(memo->document());
    switch (edit.kind) {
    case Edit::Type:
        QTest::keyClicks(memo, edit.text);
        break;
    case Edit::Key:
        QTest::keyClick(memo, Qt::Key(edit.position));
        break;
    case Edit::Insert:
        cursor.setPosition(edit.position);
        cursor.insertText(edit.text);
        break;
    case Edit::Remove:
        cursor.setPosition(edit.position);
        // Moving with the anchor kept selects the range. A line break is one position, so removing
        // just that one joins two paragraphs. Rows must keep both ends inside the text, because
        // setPosition() ignores a position out of range.
        cursor.setPosition(edit.position + edit.length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        break;
    case Edit::Undo:
        memo->undo();
        break;
    case Edit::Redo:
        memo->redo();
        break;
    case Edit::Replace:
        memo->setPlainText(edit.text);
        break;
    case Edit::Load: {
        // Undoes what load() joined: the part after the last break is empty and is dropped. An
        // empty text splits into one empty string, so it ends as an empty list, not as one empty
        // name.
        QStringList names = edit.text.split(u'\n');
        names.removeLast();
        memo->setLines(names);
        break;
    }
    case Edit::Width:
        memo->resize(edit.position, memo->height());
        break;
    case Edit::Font: {
        QFont f = memo->font();
        f.setPixelSize(edit.position);
        memo->setFont(f);
        break;
    }
    case Edit::Wrap:
        memo->setWordWrapMode(QTextOption::WrapMode(edit.position));
        break;
    }
}

} // namespace

// Lets QTest store the edits in a column and fetch them again. It has to be outside the unnamed
// namespace, as it specialises a Qt template.
Q_DECLARE_METATYPE(QList<Edit>)

class TestMemo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countFollowsEdits_data()
    {
        const QString longName = QStringLiteral("Annemarie van der Berg-Hoogeveen tot Oostkapelle");
        // Without a blank there is no gap between words to wrap at.
        const QString unbroken(90, u'w');
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<Edit>>("edits");
        QTest::newRow("typing into an empty field")
            << QString() << QList<Edit>{type("Anna"), key(Qt::Key_Return), type("Bram"), key(Qt::Key_Return)};
        QTest::newRow("typing a name past the field's width")
            << QString() << QList<Edit>{type(QString(60, u'w')), key(Qt::Key_Return), type(longName)};
        // From the empty last paragraph, two steps up pass "Bram" and reach the last displayed
        // line of the long name. The thirteen backspaces then take "Oostkapelle", the blank before
        // it and the last letter of "tot".
        QTest::newRow("erasing a wrapped name key by key")
            << longName + QStringLiteral("\nBram\n")
            << QList<Edit>{
                   key(Qt::Key_Up),        key(Qt::Key_Up),        key(Qt::Key_End),       key(Qt::Key_Backspace),
                   key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace),
                   key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace),
                   key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace)};
        // The second position lies before the first break, so it is not shifted: 90 letters become
        // 45 and 45, then 10, 35 and 45.
        QTest::newRow("a line break splits a wrapped line")
            << unbroken + QLatin1Char('\n')
            << QList<Edit>{insert(45, QStringLiteral("\n")), insert(10, QStringLiteral("\n"))};
        QTest::newRow("joining two lines into one that wraps")
            << QString(30, u'w') + QLatin1Char('\n') + QString(30, u'm') << QList<Edit>{remove(30, 1)};
        // Typing nothing checks that the count stands still. The counts run 2, 2, 2, 3, 2, 2: a
        // first trailing break adds no line, a second one does.
        QTest::newRow("the trailing line break, added and taken away")
            << QStringLiteral("Anna\nBram") << QList<Edit>{type(QString()),        key(Qt::Key_Return),
                                                           key(Qt::Key_Backspace), insert(9, QStringLiteral("\n\n")),
                                                           remove(9, 1),           remove(9, 1)};
        QTest::newRow("a trailing wrapped line and an empty one")
            << unbroken << QList<Edit>{insert(90, QStringLiteral("\n"))};
        QTest::newRow("only line breaks")
            << QStringLiteral("\n\n\n") << QList<Edit>{remove(0, 1), insert(0, QStringLiteral("\n\n"))};
        // Each of the first names takes 12 positions with its break, so 30 falls inside the third,
        // after "Deelne". The first pasted name joins that piece, and "mer 2" is left as a
        // paragraph after the paste.
        QTest::newRow("pasting many lines in the middle")
            << manyNames(20, 0) << QList<Edit>{insert(30, manyNames(1000, 7)), insert(5, longName)};
        QTest::newRow("removing a range across wrapped lines")
            << manyNames(300, 3) << QList<Edit>{remove(100, 2000), remove(0, 40), remove(0, 1)};
        // The last two undos take back the removal and then the paste; the final redo brings only
        // the paste back.
        QTest::newRow("undo and redo a paste and a removal")
            << manyNames(50, 5)
            << QList<Edit>{insert(200, manyNames(400, 9)), undo(), redo(), remove(0, 3000), undo(), undo(), redo()};
        QTest::newRow("loading a list replaces the text")
            << manyNames(10, 2) << QList<Edit>{replace(manyNames(2000, 11)), replace(QString()), replace(longName)};
        QTest::newRow("a narrower and a wider field")
            << manyNames(200, 4) << QList<Edit>{width(150), insert(0, longName), width(400), width(289)};
        QTest::newRow("a larger and a smaller font")
            << manyNames(200, 4) << QList<Edit>{font(26), insert(3, QStringLiteral("x")), font(9), font(13)};
        QTest::newRow("another way of wrapping")
            << QStringLiteral("Anna\n") + longName + QStringLiteral("\nBram ") + QString(60, u'w') + manyNames(100, 3)
            << QList<Edit>{wrap(QTextOption::WrapAnywhere), insert(0, QStringLiteral("x")), wrap(QTextOption::NoWrap),
                           wrap(QTextOption::WrapAtWordBoundaryOrAnywhere)};
        // The removal takes the 20 inserted blanks and 5 of the letters, leaving 35 before the
        // long run of blanks.
        QTest::newRow("blanks at a line's end") << QString(40, u'w') + QString(60, u' ') + QStringLiteral("\nAnna")
                                                << QList<Edit>{insert(0, QString(20, u' ')), remove(0, 25)};
        // The lines of a loaded list are the names themselves only while each shows as one line of its own.
        const QStringList names{"Anna", "Bram", "Carla"};
        QTest::newRow("a loaded list") << QString() << QList<Edit>{load(names)};
        QTest::newRow("a loaded list without names") << longName << QList<Edit>{load({})};
        QTest::newRow("a loaded list with an empty name") << QString() << QList<Edit>{load({"Anna", "", "Bram"})};
        QTest::newRow("a loaded list with a name that wraps") << QString() << QList<Edit>{load({"Anna", longName})};
        // The wide field comes second, so that the name's text can run on in a line long enough to
        // be cut.
        QTest::newRow("a loaded list with a name longer than a line may be")
            << QString() << QList<Edit>{load({"Anna", QString(300, u'i')}), width(2000)};
        // apply() splits at '\n' only, so the carriage return reaches setLines() inside the name.
        QTest::newRow("a loaded list with a carriage return in a name")
            << QString() << QList<Edit>{load({"Anna\rBram", "Carla"})};
        QTest::newRow("a loaded list with a paragraph separator in a name")
            << QString() << QList<Edit>{load({QStringLiteral("Anna\u2029Bram"), "Carla"})};
        QTest::newRow("a loaded list with tabs and blanks") << QString() << QList<Edit>{load({"Anna\t", "  Bram  "})};
        QTest::newRow("a loaded list, typed into")
            << QString()
            << QList<Edit>{load(names), insert(4, QStringLiteral("x")), undo(), insert(2, QStringLiteral("\n"))};
        QTest::newRow("a loaded list, a narrower field and a larger font")
            << QString()
            << QList<Edit>{load({"Anna", "Bram " + QString(20, u'w')}), width(120), width(289), font(26), font(13)};
        QTest::newRow("a loaded list, loaded again")
            << QString() << QList<Edit>{load(names), load({longName}), replace(longName)};
        // Positions count UTF-16 units, so 2 is just after the first letter and its mark; the 30
        // marks pile up on that letter, adding characters but no letters.
        QTest::newRow("other scripts, marks and tabs")
            << QStringLiteral("e\u0301e\u0301\tcafe\u0301\n") + QString(40, QChar(0x4e2d)) + QLatin1Char('\n') +
                   QString(70, QChar(0x0628)) + QLatin1Char('\n') + QString(50, QChar(0x00e9))
            << QList<Edit>{insert(2, QString(30, QChar(0x0301))),
                           insert(0, QStringLiteral("\t\t\t\t\t\t\t\t\t\t\t\tAnna"))};
    }
    void countFollowsEdits()
    {
        QFETCH(QString, start);
        QFETCH(QList<Edit>, edits);
        Field field;
        field.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field.window));
        field.memo->setPlainText(start);
        field.memo->setFocus();
        // Typed text goes to the end, and the key-by-key row relies on starting there.
        field.memo->moveCursor(QTextCursor::End);
        QCOMPARE(field.memo->lineCount(), linesFromScratch(field.memo).size());
        for (int i = 0; i < edits.size(); ++i) {
            apply(field.memo, edits.at(i));
            // Lets events posted by the edit, such as a layout request, be handled before the
            // field is compared.
            QCoreApplication::processEvents();
            const QStringList expected = linesFromScratch(field.memo);
            QVERIFY2(field.memo->lineCount() == expected.size(),
                     qPrintable(QStringLiteral("after edit %1: %2 lines counted, %3 displayed")
                                    .arg(i)
                                    .arg(field.memo->lineCount())
                                    .arg(expected.size())));
            // An equal count could still hide lines broken at other places, so the texts are
            // compared too.
            QCOMPARE(field.memo->lines(), expected);
        }
    }

    // A list loaded into the field leaves it as a fresh one: nothing to undo, unmodified, the cursor at the
    // start with nothing selected, and the count made for the new text, whatever the user did before.
    void fillLeavesAFreshField_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("an empty field, no names") << QString() << QStringList();
        QTest::newRow("an empty field, three names") << QString() << QStringList{"Anna", "Bram", "Carla"};
        QTest::newRow("typed names, a shorter list") << QStringLiteral("Anna\nBram\nCarla\nDirk") << QStringList{"Eva"};
        QTest::newRow("typed names, no names") << QStringLiteral("Anna\nBram") << QStringList();
        // Skipping empty parts drops the one after the last break, leaving exactly 5000 names.
        QTest::newRow("a typed name, a long list")
            << QStringLiteral("Anna") << manyNames(5000, 0).split(u'\n', Qt::SkipEmptyParts);
    }
    void fillLeavesAFreshField()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, names);
        Field field;
        field.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field.window));
        field.memo->setFocus();
        // Typed, so that there is something to undo, the text is modified and the cursor is at its end.
        const QStringList typed = before.split(u'\n');
        // Return goes between names, not after the last. An empty start text splits into one empty
        // part, so no key is sent.
        for (qsizetype i = 0; i < typed.size(); ++i) {
            if (i)
                QTest::keyClick(field.memo, Qt::Key_Return);
            QTest::keyClicks(field.memo, typed.at(i));
        }
        // Selects the whole text, so that setLines() has a selection to clear.
        field.memo->moveCursor(QTextCursor::Start, QTextCursor::KeepAnchor);
        int changes = 0;
        connect(field.memo, &TMemo::textChanged, this, [&] { ++changes; });

        field.memo->setLines(names);

        QString expected;
        for (const QString &name : names)
            expected += name + QLatin1Char('\n');
        QCOMPARE(field.memo->toPlainText(), expected);
        // The number of signals is left open; a listener needs at least one, even when no text was
        // there before.
        QVERIFY(changes >= 1);
        QCOMPARE(field.memo->textCursor().position(), 0);
        QVERIFY(!field.memo->textCursor().hasSelection());
        QVERIFY(!field.memo->document()->isUndoAvailable());
        QVERIFY(!field.memo->document()->isRedoAvailable());
        QVERIFY(!field.memo->document()->isModified());
        QCOMPARE(field.memo->lines(), names);
        QCOMPARE(field.memo->verticalScrollBar()->value(), 0);

        // Typing afterwards is undone back to the loaded list, and no further.
        QTest::keyClicks(field.memo, QStringLiteral("Zeno"));
        QTest::keyClick(field.memo, Qt::Key_Return);
        QVERIFY(field.memo->document()->isModified());
        QVERIFY(field.memo->toPlainText().startsWith(QStringLiteral("Zeno\n")));
        // Typing may be stored as several undo steps. The loop ends at the loaded list because the
        // load itself left no step to undo.
        while (field.memo->document()->isUndoAvailable())
            field.memo->undo();
        QCOMPARE(field.memo->toPlainText(), expected);
        QVERIFY(!field.memo->document()->isModified());
    }

    void countedBeforeTheFirstShow()
    {
        // The main window loads its names in its show handler, while the field may not have its width yet.
        Field field;
        field.memo->setPlainText(manyNames(100, 3));
        // Read before the window is shown, so that counting starts without the final layout;
        // showing must then bring the count up to date.
        const int before = field.memo->lineCount();
        field.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field.window));
        QCOMPARE(field.memo->lineCount(), linesFromScratch(field.memo).size());
        // Only a lower bound: each of the 100 names takes at least one line, and how many the long
        // ones take depends on the width at that moment.
        QVERIFY(before >= 100);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the test class is declared in a source file, not in a header.
QTEST_MAIN(TestMemo)
#include "tst_tmemo.moc"
