/*
 * Drives a TSpinEdit through its own calls, through key and mouse events and through its
 * accessibility interfaces, then compares the text in the box with the number read from it. The
 * two are checked apart because they may differ: an empty box reads as the minimum, and a number
 * out of range stays until the focus leaves, a value is set or an arrow steps. Each test builds
 * its own Fixture, so no text, bounds or focus carry over between rows. Tests that depend on focus
 * or on screen positions must first get true from showFocused(). The _data functions supply the
 * rows that the test of the same name fetches by column name.
 */
#include "platform/spinedit.h"

#include <QAccessible>
#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

// The spin edit of the settings window: it keeps what is typed, and clamps only where a value is set.
class TestSpinEdit : public QObject {
    Q_OBJECT

    // A window with the cool-down's box (15 to 120) and a button to move the focus to.
    struct Fixture {
        // Declared before the two pointers because members are initialised in this order and both
        // children take its address as parent. As their parent it also deletes them, so the
        // Fixture needs no destructor.
        QWidget window;
        TSpinEdit *spin = new TSpinEdit(QStringLiteral("SpinEdit2"), &window);
        QPushButton *other = new QPushButton(QStringLiteral("Ander"), &window);

        Fixture()
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(spin);
            layout->addWidget(other);
            // The bounds go in before the value, because setValue() clamps to the bounds that
            // stand when it is called.
            spin->setMinValue(15);
            spin->setMaxValue(120);
            spin->setValue(15);
        }
        // Gives the box the keyboard focus and tells whether that worked. A window system hands
        // out focus only within an active window, hence the wait for activation before setFocus().
        // False means a wait ran out, so callers wrap the call in QVERIFY to stop there.
        bool showFocused()
        {
            window.show();
            if (!QTest::qWaitForWindowActive(&window))
                return false;
            spin->setFocus();
            return QTest::qWaitFor([this] { return spin->hasFocus(); });
        }
    };

    // The regional separator is accepted; the other of '.' and ',' stands for a refused character.
    static QString decimalPoint() { return QLocale::system().decimalPoint(); }
    // With a decimal comma this gives the point; with any other decimal sign it gives the comma.
    static QString otherSeparator() { return decimalPoint() == QLatin1String(",") ? "." : ","; }

private Q_SLOTS:
    // Rows for the conversion from text to number. A text that does not convert reads as the
    // minimum, which is 15 in the fixture, so the value 15 marks the failed conversions here.
    void readingConvertsWithoutClamping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("in range") << "60" << 60;
        QTest::newRow("above the range is kept") << "200" << 200;
        QTest::newRow("below the range is kept") << "5" << 5;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("leading blanks") << "  30" << 30;
        // The dollar sign marks base 16: 1 * 16 + 14 = 30. The C prefix 0x, further down, does not
        // convert.
        QTest::newRow("hexadecimal with $") << "$1E" << 30;
        QTest::newRow("largest integer") << "2147483647" << 2147483647;
        QTest::newRow("empty gives the minimum") << "" << 15;
        QTest::newRow("a sign alone") << "-" << 15;
        QTest::newRow("0x is not replaced") << "0x1E" << 15;
        QTest::newRow("a decimal separator") << "1" + decimalPoint() + "5" << 15;
        // Blanks are skipped in front of a number but not behind it, so this gives 15 where the
        // leading blanks above give 30.
        QTest::newRow("trailing blank") << "30 " << 15;
        // One more than the largest 32-bit integer: it must fall back to the minimum and not wrap
        // to a negative number.
        QTest::newRow("out of 32 bits") << "2147483648" << 15;
    }
    void readingConvertsWithoutClamping()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        Fixture f;
        // setText() goes around the key filter, so texts that typing refuses, such as "$1E" or one
        // with blanks, can still reach the conversion.
        f.spin->setText(text);
        QCOMPARE(f.spin->Value(), value);
        // Reading must leave the text alone: "200" still stands there although it lies above the
        // maximum of 120.
        QCOMPARE(f.spin->text(), text);
    }

    // Rows for setValue() with bounds of their own. The bounds are inclusive: 200 within 15 to 120
    // ends at 120, and 5 ends at 15.
    void settingClamps_data()
    {
        QTest::addColumn<int>("minValue");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("inside") << 15 << 120 << 60 << "60";
        QTest::newRow("above") << 15 << 120 << 200 << "120";
        QTest::newRow("below") << 15 << 120 << 5 << "15";
        QTest::newRow("skip value from the file") << 0 << 3 << 7 << "3";
        QTest::newRow("negative to zero") << 0 << 3 << -1 << "0";
        // Equal bounds mean no limits, so 77 passes although both bounds are 0. Code that sets the
        // same minimum and maximum cannot pin the value that way.
        QTest::newRow("equal bounds do not clamp") << 0 << 0 << 77 << "77";
    }
    void settingClamps()
    {
        QFETCH(int, minValue);
        QFETCH(int, maxValue);
        QFETCH(int, value);
        QFETCH(QString, text);
        Fixture f;
        f.spin->setMinValue(minValue);
        f.spin->setMaxValue(maxValue);
        // Comes after both bounds, as it replaces the fixture's 15 and must be measured against
        // the row's range.
        f.spin->setValue(value);
        QCOMPARE(f.spin->text(), text);
    }

    // Rows for what losing the focus does to the text. Only a text that converts to a number out
    // of range is rewritten; one that does not convert stays, even though Value() reads it as 15.
    void leavingClampsOnlyNumbersOutOfRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("above") << "200"
                               << "120";
        QTest::newRow("below") << "5"
                               << "15";
        // Reads as 60, which is in range, so the text is not rewritten to a plain "60" either.
        QTest::newRow("inside stays as typed") << "+60"
                                               << "+60";
        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("a sign alone stays") << "-"
                                            << "-";
        QTest::newRow("a separator alone stays") << decimalPoint() << decimalPoint();
    }
    void leavingClampsOnlyNumbersOutOfRange()
    {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Fixture f;
        QVERIFY(f.showFocused());
        // The fixture left "15" in the box. Selecting it and pressing Backspace empties the box,
        // so that the typed text stands alone and the empty row needs no keys at all.
        f.spin->selectAll();
        QTest::keyClick(f.spin, Qt::Key_Backspace);
        QTest::keyClicks(f.spin, typed);
        // While the box has the focus nothing is clamped: "200" must still be there before the
        // focus moves.
        QCOMPARE(f.spin->text(), typed);
        f.other->setFocus();
        // The clamping hangs on the loss of focus, so the text is compared only once the button
        // really has it.
        QTRY_VERIFY(f.other->hasFocus());
        QCOMPARE(f.spin->text(), after);
    }

    // Rows of single key presses. A refused key leaves "15" as it is and raises keyRefused; keys
    // without text, such as the cursor keys, must pass.
    void typedKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("after"); // the box held "15" with the cursor at its end
        QTest::newRow("digit") << int(Qt::Key_7) << "7" << false << "157";
        QTest::newRow("plus") << int(Qt::Key_Plus) << "+" << false << "15+";
        QTest::newRow("minus") << int(Qt::Key_Minus) << "-" << false << "15-";
        // The key code is 0 because the separator depends on the system's locale; the character in
        // the event's text decides.
        QTest::newRow("regional separator") << 0 << decimalPoint() << false << "15" + decimalPoint();
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << "\b" << false << "1";
        QTest::newRow("cursor key") << int(Qt::Key_Left) << "" << false << "15";
        QTest::newRow("letter") << int(Qt::Key_A) << "a" << true << "15";
        QTest::newRow("blank") << int(Qt::Key_Space) << " " << true << "15";
        QTest::newRow("other separator") << 0 << otherSeparator() << true << "15";
        QTest::newRow("dollar") << int(Qt::Key_Dollar) << "$" << true << "15";
        // Return and Enter carry a carriage return as text and count as refused characters.
        QTest::newRow("return") << int(Qt::Key_Return) << "\r" << true << "15";
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << "\r" << true << "15";
    }
    void typedKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QFETCH(QString, after);
        Fixture f;
        QVERIFY(f.showFocused());
        // Puts the cursor behind "15" and drops any selection; otherwise a typed 7 could replace
        // text instead of giving "157".
        f.spin->end(false);
        QSignalSpy refusals(f.spin, &TSpinEdit::keyRefused);
        // Built by hand so that key code and text can be set apart, which the separator rows need.
        // sendEvent() delivers it before returning, so the checks below need no wait.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(f.spin, &press);
        QCOMPARE(f.spin->text(), after);
        // One signal for a refused key and none for an accepted one, so a single key press never
        // beeps twice.
        QCOMPARE(refusals.size(), refused ? 1 : 0);
        QVERIFY(f.spin->hasFocus());
    }

    // A screen reader reads the digits as text, with the cursor and the selection the user has.
    void textReadsTheBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::newRow("cursor at the end") << "120" << 3 << 0 << 0;
        QTest::newRow("cursor inside") << "120" << 1 << 0 << 0;
        // Selecting two characters from position 1 leaves the cursor at the selection's end, 1 + 2
        // = 3.
        QTest::newRow("selected") << "-45" << 3 << 1 << 2;
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        QTest::newRow("typed out of range") << "2147483647" << 10 << 0 << 0;
    }
    void textReadsTheBox()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        Fixture f;
        f.spin->setText(text);
        // A selection also sets the cursor, so only the rows without one place it themselves.
        if (selectionLength > 0)
            f.spin->setSelection(selectionStart, selectionLength);
        else
            f.spin->setCursorPosition(cursor);
        QAccessibleTextInterface *iface = QAccessible::queryAccessibleInterface(f.spin)->textInterface();
        QVERIFY(iface);
        QCOMPARE(iface->characterCount(), text.size());
        QCOMPARE(iface->text(0, iface->characterCount()), text);
        // The end offset is exclusive: 1 to 2 is one character, the "2" of "120", and nothing in
        // an empty box.
        QCOMPARE(iface->text(1, 2), text.mid(1, 1));
        QCOMPARE(iface->cursorPosition(), cursor);
        QCOMPARE(iface->selectionCount(), selectionLength > 0 ? 1 : 0);
        // Starting from -1 shows whether selection() writes its results: without a selection it
        // must set both to 0, not leave them untouched.
        int start = -1;
        int end = -1;
        iface->selection(0, &start, &end);
        QCOMPARE(start, selectionLength > 0 ? selectionStart : 0);
        QCOMPARE(end, selectionLength > 0 ? selectionStart + selectionLength : 0);
        // The value stays what the box holds, so a reader that reads both says one number.
        QCOMPARE(QAccessible::queryAccessibleInterface(f.spin)->text(QAccessible::Value), text);
    }

    // The opposite direction: cursor and selection set through the interface must show up in the
    // box, and the text must not change.
    void textSetsCursorAndSelection()
    {
        Fixture f;
        f.spin->setText(QStringLiteral("120"));
        QAccessibleTextInterface *iface = QAccessible::queryAccessibleInterface(f.spin)->textInterface();
        iface->setCursorPosition(1);
        QCOMPARE(f.spin->cursorPosition(), 1);
        // Offsets run from the start to just before the end, so 1 to 3 of "120" selects "20".
        iface->addSelection(1, 3);
        QCOMPARE(f.spin->selectedText(), QStringLiteral("20"));
        // The first 0 is the index of the selection, the only one the box can have; 0 to 2 then
        // selects "12".
        iface->setSelection(0, 0, 2);
        QCOMPARE(f.spin->selectedText(), QStringLiteral("12"));
        iface->removeSelection(0);
        QVERIFY(!f.spin->hasSelectedText());
        QCOMPARE(f.spin->text(), QStringLiteral("120"));
    }

    // Each character's place on screen, found again from a point inside it; with the cursor anywhere, as
    // the box tells only where its cursor stands.
    void textGivesEachCharactersPlace_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::newRow("cursor at the start") << 0;
        QTest::newRow("cursor inside") << 2;
        QTest::newRow("cursor at the end") << 4;
    }
    void textGivesEachCharactersPlace()
    {
        QFETCH(int, cursor);
        Fixture f;
        QVERIFY(f.showFocused());
        f.spin->setText(QStringLiteral("1048"));
        f.spin->setCursorPosition(cursor);
        QAccessibleTextInterface *iface = QAccessible::queryAccessibleInterface(f.spin)->textInterface();
        // The interface works in screen coordinates, so the box is mapped to them before it is
        // compared.
        const QRect box(f.spin->mapToGlobal(QPoint(0, 0)), f.spin->size());
        QRect before;
        for (int i = 0; i < iface->characterCount(); ++i) {
            const QRect character = iface->characterRect(i);
            QVERIFY2(box.contains(character), qPrintable(QString::number(i)));
            QVERIFY(character.width() > 0);
            // QRect::right() is left + width - 1, so this lets neighbours share one pixel column:
            // after a character at 10 with width 7, the next may start at 16.
            if (i > 0)
                QVERIFY(character.left() >= before.right());
            QCOMPARE(iface->offsetAtPoint(character.center()), i);
            before = character;
        }
        // Offset 4 lies behind the last of the four characters, where there is no character to
        // measure.
        QCOMPARE(iface->characterRect(4), QRect());
        // A point inside the box but to the right of the digits belongs to no character.
        QCOMPARE(iface->offsetAtPoint(box.topLeft() + QPoint(box.width() - 20, box.height() / 2)), -1);
    }

    // An edit through the text interface takes what the keyboard takes; what a key would beep at it
    // leaves alone. The box held "60" with the cursor at its end.
    void editableTextEditsLikeTheKeyboard_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("value");
        // The 5 goes between 6 and 0. The result, 650, is above the maximum of 120 and is kept, as
        // when typed.
        QTest::newRow("insert a digit") << 1 << 1 << "5"
                                        << "650" << 650;
        QTest::newRow("insert at the end") << 2 << 2 << "0"
                                           << "600" << 600;
        QTest::newRow("delete") << 0 << 1 << ""
                                << "0" << 0;
        QTest::newRow("replace all") << 0 << 2 << "+90"
                                     << "+90" << 90;
        QTest::newRow("a letter is refused") << 1 << 1 << "x"
                                             << "60" << 60;
        // The edit is taken whole or not at all: the 7 must not slip in when the letter behind it
        // is refused.
        QTest::newRow("one refused character refuses all") << 0 << 2 << "7a"
                                                           << "60" << 60;
        QTest::newRow("a line end is refused") << 2 << 2 << "\n"
                                               << "60" << 60;
        QTest::newRow("a blank is refused") << 0 << 0 << " "
                                            << "60" << 60;
        // "60" has offsets 0 to 2, so 3 is outside and the edit is dropped, not moved to the end.
        QTest::newRow("past the end") << 3 << 3 << "1"
                                      << "60" << 60;
        QTest::newRow("backwards") << 2 << 1 << "1"
                                   << "60" << 60;
    }
    void editableTextEditsLikeTheKeyboard()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, text);
        QFETCH(QString, after);
        QFETCH(int, value);
        Fixture f;
        f.spin->setValue(60);
        QAccessibleEditableTextInterface *iface =
            QAccessible::queryAccessibleInterface(f.spin)->editableTextInterface();
        QVERIFY(iface);
        // The row's shape picks the call: no text deletes, an empty range inserts, and the rest
        // replaces.
        if (text.isEmpty())
            iface->deleteText(start, end);
        else if (start == end)
            iface->insertText(start, text);
        else
            iface->replaceText(start, end, text);
        QCOMPARE(f.spin->text(), after);
        // Unclamped, as typing leaves it.
        QCOMPARE(f.spin->Value(), value);
        QCOMPARE(QAccessible::queryAccessibleInterface(f.spin)->valueInterface()->currentValue().toInt(), value);
        // An edit that went through must be undone in one step, also when it replaced several
        // characters, as "+90" does. Refused rows changed nothing, so they have nothing to undo.
        if (after != QLatin1String("60")) {
            f.spin->undo();
            QCOMPARE(f.spin->text(), QStringLiteral("60"));
        }
    }

    void editableTextLeavesAReadOnlyBox()
    {
        Fixture f;
        f.spin->setValue(60);
        f.spin->setReadOnly(true);
        // Were it accepted, the box would read "160".
        QAccessible::queryAccessibleInterface(f.spin)->editableTextInterface()->insertText(0, QStringLiteral("1"));
        QCOMPARE(f.spin->text(), QStringLiteral("60"));
    }

    void arrowsStepAndStopAtTheBounds_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("after");
        QTest::newRow("up") << "60" << true << "61";
        QTest::newRow("down") << "60" << false << "59";
        QTest::newRow("up at the maximum") << "120" << true << "120";
        QTest::newRow("down at the minimum") << "15" << false << "15";
        // The step starts from the typed number and the result is clamped: 200 + 1 = 201 becomes
        // 120, and below, 5 - 1 = 4 becomes 15.
        QTest::newRow("up from a typed 200") << "200" << true << "120";
        QTest::newRow("down from a typed 5") << "5" << false << "15";
        // An empty box counts as the minimum, so the step gives 15 + 1 = 16.
        QTest::newRow("up from an empty box") << "" << true << "16";
        // Adding 1 here does not fit an int. A wrap to a negative number would end at 15, so 120
        // shows that the step stops at the top.
        QTest::newRow("up from the largest integer") << "2147483647" << true << "120";
    }
    void arrowsStepAndStopAtTheBounds()
    {
        QFETCH(QString, start);
        QFETCH(bool, up);
        QFETCH(QString, after);
        Fixture f;
        QVERIFY(f.showFocused());

        f.spin->setText(start);
        QTest::keyClick(f.spin, up ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(f.spin->text(), after);

        // Starts again from the same text, so that the arrow button is held to the same result as
        // the arrow key.
        f.spin->setText(start);
        QTest::mouseClick(up ? f.spin->upButton() : f.spin->downButton(), Qt::LeftButton);
        QCOMPARE(f.spin->text(), after);
        QVERIFY(f.spin->hasFocus());
    }

    void arrowButtonTakesTheFocusToTheBox()
    {
        Fixture f;
        QVERIFY(f.showFocused());
        f.other->setFocus();
        QTRY_VERIFY(f.other->hasFocus());
        QTest::mouseClick(f.spin->upButton(), Qt::LeftButton);
        // Checked without waiting: the click itself must have moved the focus back to the box.
        QVERIFY(f.spin->hasFocus());
        QCOMPARE(f.spin->text(), QStringLiteral("16"));
    }

    void heldArrowRepeats()
    {
        Fixture f;
        f.spin->setValue(60);
        QVERIFY(f.showFocused());
        QToolButton *up = f.spin->upButton();
        // The press steps at once, as the Up key does.
        QTest::mousePress(up, Qt::LeftButton);
        QCOMPARE(f.spin->text(), QStringLiteral("61"));
        // The press alone gives 61, so reaching 63 takes at least two repeats. The time limit is
        // generous because the test waits for the value, not for a fixed delay.
        QTRY_VERIFY_WITH_TIMEOUT(f.spin->Value() >= 63, 5000);
        // The release adds no step of its own, and the repeating ends.
        const int held = f.spin->Value();
        QTest::mouseRelease(up, Qt::LeftButton);
        QCOMPARE(f.spin->Value(), held);
        // Long enough for several repeats, so a timer still running after the release would change
        // the value.
        QTest::qWait(3 * TSpinEdit::RepeatInterval);
        QCOMPARE(f.spin->Value(), held);
    }
};

// Makes a full QApplication, which the widgets and the focus handling need.
QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
