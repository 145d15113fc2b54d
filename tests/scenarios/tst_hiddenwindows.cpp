#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "platform/tlabel.h"
#include "settings/Unit2.h"
#include "settings/Unit4.h"
#include "settings/Unit6.h"
#include "settings/Unit7.h"
#include "tests/support/testsupport.h"

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QTimer>

// The windows created hidden at start-up may finish work nobody can see (fitting labels to their captions,
// say) only at their first show. What anyone can learn of such a window must not change by that: its texts
// and names as created are those it shows, it shows its labels sized as the design has them, and a later
// show shows the same.
class TestHiddenWindows : public QObject {
    Q_OBJECT

    static bool laidOutBy(const QLayout *layout, const QWidget *w)
    {
        for (int i = 0; layout && i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget() == w || laidOutBy(item->layout(), w))
                return true;
        }
        return false;
    }

    // Where the window's design puts a control itself: on the window or on a panel, and not in a layout.
    // Inside a control its parts follow its size, which it learns at the show.
    static bool placedByDesign(const TForm *form, const QWidget *w)
    {
        const QWidget *parent = w->parentWidget();
        const bool onPanel = parent == form || qstrcmp(parent->metaObject()->className(), "QFrame") == 0;
        return onPanel && !laidOutBy(parent->layout(), w);
    }

    static QList<TForm *> hiddenWindows() { return {Form2, Form3, Form4, Form5, Form6, Form7}; }

    // One line for the window and one for each control: what a user, a screen reader or the program's
    // own code can read of it. Sizes only where the window's design places a control, since a layout lays
    // a window out only when it is shown.
    static QStringList observed(const TForm *form, bool withSizes)
    {
        QStringList result{form->objectName() + QLatin1Char('|') + form->windowTitle() + QLatin1Char('|') +
                           form->accessibleName() + QLatin1Char('|') +
                           QString::number(form->windowIcon().availableSizes().size())};
        for (const QWidget *w : form->findChildren<QWidget *>()) {
            // Every control has its name; the parts Qt builds inside them are laid out at the show.
            if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            QStringList fields{w->objectName(),
                               QLatin1String(w->metaObject()->className()),
                               w->accessibleName(),
                               w->accessibleDescription(),
                               w->toolTip(),
                               QString::number(w->isVisibleTo(form)),
                               QString::number(w->isEnabled())};
            for (const char *property : {"text", "plainText", "checked", "count", "title"}) {
                const QVariant value = w->property(property);
                if (value.isValid())
                    fields << QLatin1String(property) + QLatin1Char('=') + value.toString();
            }
            if (const auto *label = qobject_cast<const QLabel *>(w); label && !label->pixmap().isNull())
                fields << QStringLiteral("pixmap %1x%2").arg(label->pixmap().width()).arg(label->pixmap().height());
            if (withSizes && placedByDesign(form, w)) {
                const QRect g = w->geometry();
                fields << QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
            }
            result << fields.join(QLatin1Char('|'));
        }
        return result;
    }

    // Shows the window as its command would, without starting a draw or the result window's blinking.
    static void showFirstTime(TForm *form)
    {
        form->show();
        if (form == Form3)
            Form3->Timer1->stop();
        if (form == Form5)
            Form5->Timer1->stop();
    }

private Q_SLOTS:
    void unchangedByTheFirstShow()
    {
        ProgramFixture program;
        program.create();
        // The event loop's turns polish no hidden window: its first show does.
        QCoreApplication::processEvents();
        for (TForm *form : hiddenWindows()) {
            QVERIFY(!form->testAttribute(Qt::WA_WState_Polished));
            const QStringList asCreated = observed(form, false);
            showFirstTime(form);
            QVERIFY(QTest::qWaitForWindowExposed(form));
            QCOMPARE(observed(form, false), asCreated);
            for (const QWidget *w : form->findChildren<QWidget *>())
                QVERIFY2(w->testAttribute(Qt::WA_WState_Polished), qPrintable(w->objectName()));
            // Shown, every label the design places is sized to its caption, as if it had been at creation.
            // (A label kept hidden, like the repeat notice, is fitted when it is shown itself.)
            for (const TLabel *label : form->findChildren<TLabel *>()) {
                if (!placedByDesign(form, label) || !label->isVisibleTo(form))
                    continue;
                if (label->wordWrap())
                    QCOMPARE(label->height(), label->heightForWidth(label->width()));
                else
                    QCOMPARE(label->size(), label->sizeHint());
            }
            // What was put off is done once: a later show shows the same.
            const QStringList firstShow = observed(form, true);
            form->hide();
            showFirstTime(form);
            QCOMPARE(observed(form, true), firstShow);
            form->hide();
        }
    }

    void aLabelKeptHiddenFitsWhenShown()
    {
        ProgramFixture program;
        program.start();
        // The repeat notice of the result window, shown only during a repeat.
        showFirstTime(Form5);
        QVERIFY(Form5->Label2->isHidden());
        Form5->Label2->setVisible(true);
        QCOMPARE(Form5->Label2->size(), Form5->Label2->sizeHint());
        QCOMPARE(Form5->Label2->pos(), QPoint(8, 40));
        Form5->hide();
    }
};

QTEST_MAIN(TestHiddenWindows)
#include "tst_hiddenwindows.moc"
