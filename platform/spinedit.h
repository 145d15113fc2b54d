#pragma once

#include <QLineEdit>

class QToolButton;

// A one-line box for an integer with a pair of small arrow buttons at its right edge. Unlike a spin box
// it keeps whatever digits the user types: reading Value does not clamp, and only setting Value (by
// code, the arrows, the Up and Down keys, or leaving a box that holds a number out of range) does.
class TSpinEdit : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int RepeatDelay = 400;    // ms before a held arrow button repeats
    static constexpr int RepeatInterval = 100; // ms between the repeats

    TSpinEdit(const QString &name, QWidget *parent);

    // The text converted as the settings file converts integers; MinValue when it does not convert.
    qint32 Value() const;
    // Clamps to MinValue..MaxValue (unless the two are equal) and shows the result.
    void setValue(qint32 value);

    qint32 MinValue() const { return m_minValue; }
    void setMinValue(qint32 value) { m_minValue = value; }
    qint32 MaxValue() const { return m_maxValue; }
    void setMaxValue(qint32 value) { m_maxValue = value; }
    qint32 Increment() const { return m_increment; }
    void setIncrement(qint32 value) { m_increment = value; }

    void stepUp();   // Value + Increment
    void stepDown(); // Value - Increment

    QToolButton *upButton() const { return m_upButton; }
    QToolButton *downButton() const { return m_downButton; }

    // Whether the box takes a typed character: digits, signs, the regional decimal separator and
    // control characters other than Enter.
    static bool isAcceptedCharacter(QChar c);

Q_SIGNALS:
    void keyRefused(); // a typed key was refused; the user heard a beep

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qint32 clamped(qint64 value) const;
    void stepBy(qint64 delta);
    void placeButtons();

    qint32 m_minValue = 0;
    qint32 m_maxValue = 100;
    qint32 m_increment = 1;
    QToolButton *m_upButton;
    QToolButton *m_downButton;
};
