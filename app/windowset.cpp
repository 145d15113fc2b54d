#include "app/windowset.h"

#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "main/Unit1.h"
#include "settings/Unit2.h"
#include "settings/Unit4.h"
#include "settings/Unit6.h"
#include "settings/Unit7.h"

#include <QCoreApplication>

// Members are destroyed in reverse order of declaration: Form7 first, the main window last.
struct WindowSet::Forms {
    template <typename T> static T *create(std::unique_ptr<T> &owner, T *&global)
    {
        owner = std::make_unique<T>();
        return global = owner.get();
    }

    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm6> form6;
    std::unique_ptr<TForm7> form7;

    Forms()
    {
        TForm::setMainForm(create(form1, Form1));
        create(form2, Form2);
        create(form3, Form3);
        create(form4, Form4);
        create(form5, Form5);
        create(form6, Form6);
        create(form7, Form7);
        // Every widget asks to be polished as it is created, and the event loop's first turn would do so
        // for all seven windows before the main window's first paint. A window is polished, all its widgets
        // with it, as it is shown: the main window at once, a hidden one when someone can first see it.
        QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    }

    ~Forms()
    {
        // Hidden windows first, so no handler of a destroyed window can run.
        for (QWidget *w : std::initializer_list<QWidget *>{form7.get(), form6.get(), form5.get(), form4.get(),
                                                           form3.get(), form2.get(), form1.get()})
            w->hide();
        form7.reset(), Form7 = nullptr;
        form6.reset(), Form6 = nullptr;
        form5.reset(), Form5 = nullptr;
        form4.reset(), Form4 = nullptr;
        form3.reset(), Form3 = nullptr;
        form2.reset(), Form2 = nullptr;
        TForm::setMainForm(nullptr);
        form1.reset(), Form1 = nullptr;
    }
};

WindowSet::WindowSet() : m_forms(std::make_unique<Forms>()) {}

WindowSet::~WindowSet() = default;
