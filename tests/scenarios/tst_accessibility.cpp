#include "controls/wexbmp16.h"
#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "main/Unit1.h"
#include "platform/livenotice.h"
#include "platform/spinedit.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"
#include "settings/Unit2.h"
#include "settings/Unit4.h"
#include "settings/Unit6.h"
#include "settings/Unit7.h"
#include "tests/support/testsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

TForm *window(const QString &name)
{
    for (TForm *form : std::initializer_list<TForm *>{Form1, Form2, Form3, Form4, Form5, Form6, Form7}) {
        if (form->objectName() == name)
            return form;
    }
    return nullptr;
}

// "Panel1/SpinEdit1/upButton": each step a child of the one before.
QObject *control(const QString &windowName, const QString &path)
{
    QObject *object = window(windowName);
    for (const QString &name : path.split(QLatin1Char('/'))) {
        if (!object)
            break;
        object = object->findChild<QObject *>(name);
    }
    return object;
}

// The accessible names a widget has each time it is shown.
class ShowRecorder : public QObject {
public:
    ShowRecorder(QWidget *widget, QStringList &names) : m_names(names) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_names << static_cast<QWidget *>(watched)->accessibleName();
        return false;
    }

private:
    QStringList &m_names;
};

QAccessibleInterface *accessible(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// The texts a screen reader reads out, one entry per command of each menu.
QStringList menuCommands(QMenu *menu)
{
    QStringList commands;
    QAccessibleInterface *iface = accessible(menu);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface *item = iface->child(i);
        if (item->role() == QAccessible::Separator)
            continue;
        const QString key = item->text(QAccessible::Accelerator);
        commands << item->text(QAccessible::Name) + (key.isEmpty() ? QString() : QLatin1Char(' ') + key);
    }
    return commands;
}

} // namespace

// What assistive technology finds on every window: the role and the name of each control.
class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFixture> program;

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->settings.write("[Info]\r\nHelp=0\r\n");
        program->create();
    }
    void cleanup() { program.reset(); }

    void controls_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        using R = QAccessible::Role;
        auto row = [](const char *window, const char *path, R role, const QString &name) {
            QTest::addRow("%s/%s", window, path)
                << QString::fromLatin1(window) << QString::fromLatin1(path) << role << name;
        };
        // The main window: pictures and the bare counter get a description, the rest speak their text.
        row("Form1", "Label1", R::StaticText, "Mensen die genomineerd zijn zoppel te halen:");
        row("Form1", "Memo1", R::EditableText, "Mensen die genomineerd zijn zoppel te halen");
        row("Form1", "Label5", R::StaticText, "Nominaties:");
        row("Form1", "Label6", R::StaticText, "Aantal nominaties");
        row("Form1", "Label4", R::StaticText, "V1.0.0");
        row("Form1", "Image1", R::Graphic, "Zoppelapparaat");
        row("Form1", "Label2", R::StaticText, "Een uitgave van Dorvik");
        row("Form1", "Label3", R::StaticText, "www.dorvik.example/zoppel");
        row("Form1", "WexBmp1", R::Button, "Zoppelautomaat: bepaal wie de ongelukkige is");
        row("Form1", "Button1", R::Button, "Bepaal wie de ongelukkige is");
        row("Form1", "Button5", R::Button, "Ongelukkige");
        row("Form1", "MainMenu1", R::MenuBar, "");
        // The About window.
        row("Form2", "Panel1", R::StaticText, "Over Dorvik's Zoriduvuvu Programma");
        row("Form2", "Label2", R::StaticText, "Versie:");
        row("Form2", "Label5", R::StaticText, "V1.0.0");
        row("Form2", "Label8", R::StaticText, "Release datum:");
        row("Form2", "Label1", R::StaticText, "25-10-1998");
        row("Form2", "Label3", R::StaticText, "Copyright:");
        row("Form2", "Label6", R::StaticText, "1998 Dorvik");
        row("Form2", "Label4", R::StaticText, "Met dank aan:");
        row("Form2", "Label10", R::StaticText, "Zwanet Zoppelmans-");
        row("Form2", "Label11", R::StaticText, "van den Koffiekamp");
        row("Form2", "Image1", R::Graphic, "Lachend gezicht met spiraalbril");
        row("Form2", "Panel2", R::Border, "Nieuwere versies");
        row("Form2", "Panel2/Label9", R::StaticText, "Nieuwere versies zijn te vinden op:");
        row("Form2", "Panel2/Label7", R::StaticText, "www.dorvik.example/zoppel");
        // The draw window.
        row("Form3", "Panel1", R::StaticText, "Het programma bepaalt de ongelukkige");
        row("Form3", "ListBox1", R::List, "Deelnemers aan de loting");
        // The listing window.
        row("Form4", "Memo1", R::EditableText, "Code voor bepalen wie zoppel moet halen");
        // The result window. Its two panels only lay it out, but a screen reader lists them all the same.
        row("Form5", "Panel1", R::Border, "Bevestiging");
        row("Form5", "Panel1/Button1", R::Button, "En dan is het tijd voor zoppel . . .");
        row("Form5", "Panel1/Label2", R::StaticText, "Dit is een herhaling!");
        row("Form5", "Panel2", R::Border, "Automaat");
        row("Form5", "Panel2/WexBmp1", R::Graphic, "Koffieautomaat");
        row("Form5", "Label1", R::StaticText, "Gekozen slachtoffer");
        // The settings window.
        row("Form6", "WexBmp1", R::Graphic, "Drankautomaat");
        row("Form6", "Button1", R::Button, "Instellingen bewaren");
        row("Form6", "Button2", R::Button, "Annuleren");
        row("Form6", "Panel1", R::Border, "Beurten overslaan");
        row("Form6", "Panel1/Label1", R::StaticText, "Iemand die zoppel heeft gehaald doet");
        row("Form6", "Panel1/SpinEdit1", R::SpinBox, "Aantal beurten overslaan");
        row("Form6", "Panel1/SpinEdit1/upButton", R::Button, "Hoger");
        row("Form6", "Panel1/SpinEdit1/downButton", R::Button, "Lager");
        row("Form6", "Panel1/Label2", R::StaticText, "x niet meer mee");
        row("Form6", "Panel2", R::Border, "Wachttijd");
        row("Form6", "Panel2/Label3", R::StaticText, "Periode tussen het bepalen wie er");
        row("Form6", "Panel2/Label4", R::StaticText, "zoppel moet halen is minimaal");
        row("Form6", "Panel2/SpinEdit2", R::SpinBox, "Minimale wachttijd in minuten");
        row("Form6", "Panel2/SpinEdit2/upButton", R::Button, "Hoger");
        row("Form6", "Panel2/SpinEdit2/downButton", R::Button, "Lager");
        row("Form6", "Panel2/Label5", R::StaticText, "minuten.");
        // The help window: everything on it has a caption of its own.
        row("Form7", "Label4", R::StaticText, "in te vullen");
        // A reader skips the two words on a line of their own: the paragraph says them.
        row("Form7", "Label6", R::StaticText,
            "Dit programma is freeware: het is vrij te verspreiden en te gebruiken, zolang het ongewijzigd en gratis "
            "wordt doorgegeven. Het gebruik is voor eigen risico. Vragen en opmerkingen zijn welkom op "
            "dorvik@zoppel.example; ook fouten kunt u daar gerust melden.");
        row("Form7", "Label8", R::StaticText, "25-10-1998, Dorvik");
        row("Form7", "Button1", R::Button, "Sluiten");
        row("Form7", "CheckBox1", R::CheckBox, "Dit scherm weergeven bij opstarten");
    }
    void controls()
    {
        QFETCH(QString, window);
        QFETCH(QString, path);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QAccessibleInterface *iface = accessible(control(window, path));
        QVERIFY2(iface, qPrintable(path));
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
    }

    // Guards the controls added later: each named control has an accessible name, or a reason not to.
    void everyControlIsNamed()
    {
        // The count notice is named by what it tells, once it tells something.
        const QStringList unnamed{"Form1/clientArea", "Form1/MainMenu1", "Form1/countNotice"};
        QStringList missing;
        for (TForm *form : std::initializer_list<TForm *>{Form1, Form2, Form3, Form4, Form5, Form6, Form7}) {
            for (QWidget *child : form->findChildren<QWidget *>()) {
                const QString name = child->objectName();
                if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || child->isWindow())
                    continue;
                const QString where = form->objectName() + QLatin1Char('/') + name;
                QAccessibleInterface *iface = accessible(child);
                if (!unnamed.contains(where) && (!iface || iface->text(QAccessible::Name).isEmpty()))
                    missing << where;
            }
        }
        QCOMPARE(missing, QStringList());
    }

    void windows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QAccessible::Role>("role");
        using R = QAccessible::Role;
        // A frame and dialogs, never fillers: a screen reader reads a dialog's texts when it comes up.
        QTest::newRow("main") << "Form1"
                              << "Dorvik's Zoriduvuvu Programma" << R::Window;
        QTest::newRow("About") << "Form2"
                               << "Over . . ." << R::Dialog;
        QTest::newRow("draw") << "Form3"
                              << "Bepaling van het slachtoffer" << R::Dialog;
        QTest::newRow("listing") << "Form4"
                                 << "Code voor bepalen wie zoppel moet halen" << R::Dialog;
        // Its caption "Form5" is never displayed, so it is not what a screen reader should say either. An
        // alert is read whole.
        QTest::newRow("result") << "Form5"
                                << "Uitslag van de loting" << R::AlertMessage;
        QTest::newRow("settings") << "Form6"
                                  << "Instellingen" << R::Dialog;
        QTest::newRow("help") << "Form7"
                              << "Help - S.O.S. - Mayday Mayday - E.H.B.O." << R::Dialog;
    }
    void windows()
    {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(QAccessible::Role, role);
        QAccessibleInterface *iface = accessible(::window(window));
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->role(), role);
    }

    void menusGiveTheirKeys()
    {
        QCOMPARE(menuCommands(Form1->File1), (QStringList{"Herhaal uitkomst F10", "Quit Alt+Q"}));
        QCOMPARE(menuCommands(Form1->Opties1), QStringList{"Veranderen instellingen"});
        QCOMPARE(menuCommands(Form1->Help1), (QStringList{"Over . . . F2", "Bekiijk algorithme", "Help F1"}));
        QAccessibleInterface *bar = accessible(Form1->MainMenu1);
        QStringList menus;
        for (int i = 0; i < bar->childCount(); ++i)
            menus << bar->child(i)->text(QAccessible::Name);
        QCOMPARE(menus, (QStringList{"File", "Instellingen", "Help"}));
    }

    // The main window's machine is announced as the button that starts the draw, and pressing it does.
    void mainMachineIsTheDrawButton()
    {
        program->start();
        QAccessibleInterface *machine = accessible(Form1->WexBmp1);
        QVERIFY(machine->actionInterface());
        QCOMPARE(machine->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        machine->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press is answered at once and clicks from the event loop.
        QVERIFY(program->dialogs.messages.isEmpty());
        QTRY_COMPARE(program->dialogs.messages,
                     QStringList{"Er zijn geen kandidaten ingevuld.\r\nHaal maar zoppel voor uzelf."});
    }

    void otherMachinesArePictures_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("result") << "Form5";
        QTest::newRow("settings") << "Form6";
    }
    void otherMachinesArePictures()
    {
        QFETCH(QString, window);
        auto *machine = ::window(window)->findChild<TWexBmp *>(QStringLiteral("WexBmp1"));
        QVERIFY(machine);
        QAccessibleInterface *iface = accessible(machine);
        QCOMPARE(iface->role(), QAccessible::Graphic);
        QVERIFY(iface->actionInterface());
        QVERIFY(!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::qWait(20);
        QVERIFY(program->dialogs.messages.isEmpty());
    }

    // Where the name only says what a label is, its text is in the description; the result window says the outcome.
    void counterAndChosenNameAreDescribed()
    {
        program->start();
        QCOMPARE(accessible(Form1->Label6)->text(QAccessible::Description), QStringLiteral("0"));
        Form1->Memo1->setPlainText(QStringLiteral("Anna\nBram\nCor"));
        QCOMPARE(accessible(Form1->Label6)->text(QAccessible::Description), QStringLiteral("3"));
        // The names field, where the focus is while the user types, carries the count too.
        QCOMPARE(accessible(Form1->Memo1)->text(QAccessible::Description), QStringLiteral("Nominaties: 3"));

        Form5->Label1->setCaption(QStringLiteral("Bram"));
        Form5->show();
        QCOMPARE(accessible(Form5->Label1)->text(QAccessible::Description), QStringLiteral("Bram"));
        QCOMPARE(accessible(Form5)->text(QAccessible::Name), QStringLiteral("Uitslag van de loting: Bram"));
        Form5->Button1->setEnabled(true);
        Form5->Button1->click();
    }

    // The button becoming usable takes the focus, which a screen reader speaks.
    void resultButtonTakesTheFocusWhenUsable()
    {
        program->start();
        Form5->Label1->setCaption(QStringLiteral("Bram"));
        Form5->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form5));
        QApplication::setActiveWindow(Form5);
        for (int tick = 0; tick < 9; ++tick)
            Form5->Timer1Timer();
        QVERIFY(!Form5->Button1->hasFocus());
        Form5->Timer1Timer();
        QTRY_VERIFY(Form5->Button1->hasFocus());
        Form5->Button1->click();
    }

    // Read like a stock spin box: its value, and its bounds and step for the reader's own arrow keys.
    void spinEditsGiveTheirValue()
    {
        QAccessibleInterface *iface = accessible(Form6->SpinEdit2);
        QAccessibleValueInterface *value = iface->valueInterface();
        QVERIFY(value);
        Form6->SpinEdit2->setValue(20);
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("20"));
        QCOMPARE(value->currentValue().toInt(), 20);
        QCOMPARE(value->minimumValue().toInt(), Form6->SpinEdit2->MinValue());
        QCOMPARE(value->maximumValue().toInt(), Form6->SpinEdit2->MaxValue());
        value->setCurrentValue(500);
        QCOMPARE(Form6->SpinEdit2->text(), QString::number(Form6->SpinEdit2->MaxValue()));
    }

    // A screen reader speaks nothing of a description change from Qt 6.4: a new count comes up as a notice,
    // once a change, and only while the user types in the field.
    void countIsToldWhileTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("a name, once for all its letters") << "Anna" << QStringList{QStringLiteral("Nominaties: 1")};
        QTest::newRow("two names") << "Anna\nBram"
                                   << QStringList{QStringLiteral("Nominaties: 1"), QStringLiteral("Nominaties: 2")};
        QTest::newRow("a lone line break") << "\n" << QStringList{QStringLiteral("Nominaties: 1")};
    }
    void countIsToldWhileTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, told);
        program->start();
        QStringList notices;
        ShowRecorder shows(Form1->countNotice, notices);
        Form1->Memo1->setPlainText(QStringLiteral("Cor\nDirk"));
        QVERIFY(notices.isEmpty());

        Form1->Memo1->clear();
        notices.clear();
        QApplication::setActiveWindow(Form1);
        Form1->Memo1->setFocus();
        QTRY_VERIFY(Form1->Memo1->hasFocus());
        for (QChar c : typed) {
            if (c == u'\n')
                QTest::keyClick(Form1->Memo1, Qt::Key_Return);
            else
                QTest::keyClicks(Form1->Memo1, QString(c));
        }
        QCOMPARE(notices.join(u'|'), told.join(u'|'));
        QCOMPARE(Form1->countNotice->size(), QSize(0, 0));
    }

    // Back from a draw the main window comes up again and fills the field anew, passing through an empty
    // field: the count, told already, is not told again.
    void countIsNotToldAsTheNamesComeBack()
    {
        program->start();
        QStringList notices;
        ShowRecorder shows(Form1->countNotice, notices);
        QApplication::setActiveWindow(Form1);
        Form1->Memo1->setFocus();
        QTRY_VERIFY(Form1->Memo1->hasFocus());
        QTest::keyClicks(Form1->Memo1, QStringLiteral("Anna"));
        program->settings.write("[Deelnemers]\r\nAnna=Anna\r\n");
        Form1->hide();
        Form1->show();
        QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("Anna\n"));
        QCOMPARE(notices, QStringList{QStringLiteral("Nominaties: 1")});
    }

    // About's values take the focus in turn, each read with its caption; the first has it as About comes up.
    void aboutValuesAreReadWithTheirCaptions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        QTest::newRow("version") << "Label2"
                                 << "Label5";
        QTest::newRow("release date") << "Label8"
                                      << "Label1";
        QTest::newRow("copyright") << "Label3"
                                   << "Label6";
        QTest::newRow("credits") << "Label4"
                                 << "Label10";
        QTest::newRow("address") << "Label9"
                                 << "Label7";
    }
    void aboutValuesAreReadWithTheirCaptions()
    {
        QFETCH(QString, caption);
        QFETCH(QString, value);
        auto *captionLabel = Form2->findChild<TLabel *>(caption);
        auto *valueLabel = Form2->findChild<TLabel *>(value);
        QVERIFY(captionLabel && valueLabel);
        QVERIFY(valueLabel->focusPolicy() & Qt::TabFocus);
        const auto labels = accessible(valueLabel)->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), captionLabel);

        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QApplication::setActiveWindow(Form2);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form2->Label5));
        Form2->hide();
    }

    void smileyKeepsItsHint()
    {
        QCOMPARE(accessible(Form2->Image1)->text(QAccessible::Description),
                 QStringLiteral("Wordt er nog zoppel gehaald?"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
