#include "platform/spinedit.h"

#include "platform/core/integerconversion.h"
#include "platform/fonts.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace {

constexpr int ButtonWidth = 15;

QToolButton *arrowButton(const QString &name, Qt::ArrowType arrow, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    // The arrows never take the focus; pressing one puts it in the box instead.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(TSpinEdit::RepeatDelay);
    button->setAutoRepeatInterval(TSpinEdit::RepeatInterval);
    return button;
}

// What a typed key may put into the box; the control characters that it lets through are editing keys.
bool isTypedCharacter(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() != 0x7f && TSpinEdit::isAcceptedCharacter(c);
}

// A screen reader reads a spin box with its name, its role and its value, and speaks each step. A line
// edit it reads as text: the name is lost and a step says nothing. So the box is a spin box that also
// gives its digits as text, to read and to edit, as a stock spin box does through its line edit.
class SpinEditAccessible : public QAccessibleWidget,
                           public QAccessibleValueInterface,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit SpinEditAccessible(TSpinEdit *edit) : QAccessibleWidget(edit, QAccessible::SpinBox) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        switch (type) {
        case QAccessible::ValueInterface:
            return static_cast<QAccessibleValueInterface *>(this);
        case QAccessible::TextInterface:
            return static_cast<QAccessibleTextInterface *>(this);
        case QAccessible::EditableTextInterface:
            return static_cast<QAccessibleEditableTextInterface *>(this);
        default:
            return QAccessibleWidget::interface_cast(type);
        }
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return edit()->Value(); }
    void setCurrentValue(const QVariant &value) override { edit()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return edit()->MaxValue(); }
    QVariant minimumValue() const override { return edit()->MinValue(); }
    QVariant minimumStepSize() const override { return edit()->Increment(); }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }

    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override
    {
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }

    QRect characterRect(int offset) const override
    {
        const QString text = edit()->text();
        if (offset < 0 || offset >= text.size())
            return {};
        // Qt tells only where the cursor stands, in the middle of the rectangle it gives for it; a
        // character's place follows from the text's advance between the cursor and that character.
        const QRectF cursor = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
        const QFontMetricsF metrics(edit()->font());
        const qreal left = cursor.center().x() + metrics.horizontalAdvance(text.left(offset)) -
                           metrics.horizontalAdvance(text.left(edit()->cursorPosition()));
        const QRectF character(left, cursor.top(), metrics.horizontalAdvance(text.mid(offset, 1)), cursor.height());
        return QRect(edit()->mapToGlobal(character.topLeft().toPoint()), character.size().toSize());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        // Qt gives the gap between two characters nearest to the point; the point lies in one of those two,
        // or in none where it is beside the text.
        const QPointF local = edit()->mapFromGlobal(point);
        const int gap = edit()->inputMethodQuery(Qt::ImCursorPosition, local).toInt();
        for (int offset : {gap - 1, gap}) {
            if (characterRect(offset).contains(point))
                return offset;
        }
        return -1;
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        // One run of plain text, without attributes of its own.
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // An edit from a screen reader takes what the keyboard takes, and nothing where a key would beep.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        TSpinEdit *box = edit();
        const int size = characterCount();
        if (box->isReadOnly() || !box->isEnabled() || startOffset < 0 || startOffset > endOffset || endOffset > size)
            return;
        if (!std::all_of(text.cbegin(), text.cend(), isTypedCharacter))
            return;
        // Through the box's own editing, so that the user can undo it and the value follows.
        box->setSelection(startOffset, endOffset - startOffset);
        box->insert(text);
    }

private:
    TSpinEdit *edit() const { return static_cast<TSpinEdit *>(widget()); }
};

QAccessibleInterface *spinEditAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TSpinEdit") && object && object->isWidgetType())
        return new SpinEditAccessible(static_cast<TSpinEdit *>(object));
    return nullptr;
}

} // namespace

TSpinEdit::TSpinEdit(const QString &name, QWidget *parent)
    : QLineEdit(parent)
    , m_upButton(arrowButton(QStringLiteral("upButton"), Qt::UpArrow, this))
    , m_downButton(arrowButton(QStringLiteral("downButton"), Qt::DownArrow, this))
{
    setObjectName(name);
    setFont(msSansSerif());
    setTextMargins(0, 0, ButtonWidth, 0);
    m_upButton->setAccessibleName(QStringLiteral("Hoger"));
    m_downButton->setAccessibleName(QStringLiteral("Lager"));
    for (QToolButton *button : {m_upButton, m_downButton})
        connect(button, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    // A step on the press, as the Up key steps, and on each repeat (which signals released, clicked and
    // pressed again); clicked would add one more step on the release.
    connect(m_upButton, &QToolButton::pressed, this, &TSpinEdit::stepUp);
    connect(m_downButton, &QToolButton::pressed, this, &TSpinEdit::stepDown);
    static const bool accessibleSpinEdits = (QAccessible::installFactory(spinEditAccessible), true);
    Q_UNUSED(accessibleSpinEdits);
    connect(this, &QLineEdit::textChanged, this, [this] {
        QAccessibleValueChangeEvent changed(this, Value());
        QAccessible::updateAccessibility(&changed);
    });
    setValue(0);
}

qint32 TSpinEdit::Value() const
{
    return convertInteger(text()).value_or(m_minValue);
}

void TSpinEdit::setValue(qint32 value)
{
    setText(QString::number(clamped(value)));
}

qint32 TSpinEdit::clamped(qint64 value) const
{
    // Written out rather than std::clamp: bounds set the wrong way round must not be undefined.
    if (m_minValue != m_maxValue) {
        if (value < m_minValue)
            value = m_minValue;
        else if (value > m_maxValue)
            value = m_maxValue;
    }
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

void TSpinEdit::stepBy(qint64 delta)
{
    // In 64 bits, so a step from a typed 2147483647 stops at the bound instead of wrapping round.
    setText(QString::number(clamped(qint64(Value()) + delta)));
}

void TSpinEdit::stepUp()
{
    stepBy(m_increment);
}

void TSpinEdit::stepDown()
{
    stepBy(-qint64(m_increment));
}

bool TSpinEdit::isAcceptedCharacter(QChar c)
{
    if (c == u'\r')
        return false;
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
        return true;
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || QLocale::system().decimalPoint() == c;
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepUp();
        event->accept();
        return;
    case Qt::Key_Down:
        stepDown();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        break;
    default:
        // Keys that type nothing (arrows, Home, Delete, Ctrl+C ...) are no characters to refuse.
        if (event->text().isEmpty() || std::all_of(event->text().cbegin(), event->text().cend(), isAcceptedCharacter)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
    }
    event->accept();
    QApplication::beep();
    Q_EMIT keyRefused();
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    const qint32 value = Value();
    if (clamped(value) != value)
        setValue(value);
    QLineEdit::focusOutEvent(event);
}

void TSpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButtons();
}

void TSpinEdit::placeButtons()
{
    // Inside the sunken frame, at the right edge: the up arrow over the down arrow.
    const int frame = 2;
    const int inner = height() - 2 * frame;
    const int upHeight = (inner + 1) / 2;
    m_upButton->setGeometry(width() - frame - ButtonWidth, frame, ButtonWidth, upHeight);
    m_downButton->setGeometry(width() - frame - ButtonWidth, frame + upHeight, ButtonWidth, inner - upHeight);
}
