// Names a user may type or a settings file may hold that a careless window would read as markup, as an
// accelerator, or cut short: each must come through every window exactly as typed, and whole.
#include "draw/Unit3.h"
#include "draw/Unit5.h"
#include "main/Unit1.h"
#include "platform/core/random.h"
#include "platform/tlabel.h"
#include "platform/tmemo.h"
#include "settings/core/inifile.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

QString repeated(const QString &piece, int length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

// 255 characters of words, each word unlike the others, ending in a letter.
QString longWithBlanks()
{
    QString text;
    for (int i = 1; text.size() < 254; ++i)
        text += QStringLiteral("Jan%1 ").arg(i);
    return text.left(254) + QLatin1Char('x');
}

// Types the text one character at a time, as a keyboard (or an input method) delivers it.
void typeText(QWidget *widget, const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        const QString typed = QString::fromUcs4(&c, 1);
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, typed, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, typed, Qt::NoModifier);
    }
}

// What loading gives back for saved lines: the text before a line's first "=", and a line that repeats an
// earlier one in any letter case only once.
QStringList reloaded(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        if (!result.contains(key, Qt::CaseInsensitive))
            result.append(key);
    }
    return result;
}

void addNames()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("bold markup") << QStringLiteral("<b>x</b>");
    QTest::newRow("image markup") << QStringLiteral("<img src=file:///etc/passwd>");
    QTest::newRow("anchor markup") << QStringLiteral("<a href=\"x\">y</a>");
    QTest::newRow("entities") << QStringLiteral("&lt;i&gt; &amp; &#65;");
    QTest::newRow("ampersand between") << QStringLiteral("Jan & Piet");
    QTest::newRow("ampersand first") << QStringLiteral("&Anna");
    QTest::newRow("double ampersand") << QStringLiteral("R&&D &x");
    QTest::newRow("hebrew") << QStringLiteral("שרה כהן");
    QTest::newRow("arabic") << QStringLiteral("محمد علي");
    QTest::newRow("hebrew and latin") << QStringLiteral("Jan שרה 42 Piet (כהן)");
    QTest::newRow("combining diaeresis") << QStringLiteral("Zoe\u0308");
    QTest::newRow("stacked marks") << QStringLiteral("Z\u0351\u0352\u0357\u0300\u0301\u0302\u0303\u0316\u0317\u0318"
                                                     "a\u0300\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0323"
                                                     "l\u0308\u030A\u030B\u030C\u0324\u0325\u0326go");
    QTest::newRow("emoji") << QStringLiteral("Anna \U0001F600\u2615 \U0001F469\u200D\U0001F4BB");
    QTest::newRow("outside the basic plane") << QStringLiteral("\U0001D504\U0001D52B\U0001D52B\U0001D51E \U0002070E");
    QTest::newRow("255 with blanks") << longWithBlanks();
    QTest::newRow("255 without blanks") << repeated(QStringLiteral("W"), 255);
    QTest::newRow("255 mixed scripts") << repeated(QStringLiteral("Zoë&<b>שרה"), 255);
}

// Plays the user at the result window: inspects it, lets it blink ten times, then presses its button.
class ResultWatcher : public QObject {
public:
    std::function<void()> inspect;
    int shows = 0;

    ResultWatcher()
    {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &ResultWatcher::look);
        m_poll.start();
    }

private:
    void look()
    {
        if (m_busy || !Form5->isInModalShow() || !Form5->isVisible())
            return;
        m_busy = true;
        ++shows;
        // Let the layout settle on the window's full-screen size, as the user would see it.
        QApplication::processEvents();
        if (inspect)
            inspect();
        for (int tick = 0; tick < 10; ++tick)
            Form5->Timer1Timer();
        Form5->Button1->click();
        m_busy = false;
    }

    QTimer m_poll;
    bool m_busy = false;
};

// The whole of a label's text is laid out inside the label, and the label inside the window and the screen.
void verifyLaidOutInside(const QLabel *label)
{
    QVERIFY(label->wordWrap());
    const QRect area = label->geometry();
    QVERIFY2(
        label->minimumSizeHint().width() <= area.width(),
        qPrintable(QStringLiteral("needs %1 of %2 pixels").arg(label->minimumSizeHint().width()).arg(area.width())));
    QVERIFY2(label->heightForWidth(area.width()) <= area.height(),
             qPrintable(
                 QStringLiteral("needs %1 of %2 pixels").arg(label->heightForWidth(area.width())).arg(area.height())));
    const QRect onScreen(label->mapToGlobal(QPoint(0, 0)), area.size());
    QVERIFY(label->screen()->geometry().contains(onScreen));
}

// Where the label has drawn its text: the bounding box of the pixels in its text colour.
QRect inkOf(QLabel *label)
{
    const QImage image = label->grab().toImage();
    const QRgb text = label->palette().color(QPalette::WindowText).rgb();
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == text)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

class TestHostileNames : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> program;
    FastDraw fast;

    void start()
    {
        program->settings.write("[Info]\r\nHelp=0\r\n");
        program->start();
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<ProgramFixture>();
        program->create();
        setRandSeed(4711);
    }
    void cleanup() { program.reset(); }

    // The list keeps every character, its displayed lines put together give the name again, and the names
    // come back from the settings file as they were saved.
    void candidateListAndFile_data() { addNames(); }
    void candidateListAndFile()
    {
        QFETCH(QString, name);
        start();
        typeText(Form1->Memo1, name);
        QCOMPARE(Form1->Memo1->toPlainText(), name);
        const QStringList lines = Form1->Memo1->lines();
        QCOMPARE(lines.join(QString()), name);
        QCOMPARE(Form1->Label6->caption(), QString::number(lines.size()));

        Form1->Close();
        QVERIFY(program->dialogs.errors.isEmpty());
        const QString file = program->settings.text();
        for (const QString &line : lines)
            QVERIFY2(file.contains(QLatin1Char('\n') + line + QLatin1Char('=') + line + QLatin1Char('\n')),
                     qPrintable(file));

        program->destroy();
        program->create();
        program->start();
        const QStringList expected = reloaded(lines);
        QCOMPARE(Form1->Memo1->lines(), expected);
        QCOMPARE(Form1->Memo1->toPlainText(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    // Through a real draw: the draw list holds the lines as they are, and the result window the chosen one.
    void drawListAndResult_data() { addNames(); }
    void drawListAndResult()
    {
        QFETCH(QString, name);
        start();
        Form1->Memo1->setPlainText(name);
        const QStringList lines = Form1->Memo1->lines();
        QStringList entries;
        QString announced;
        ResultWatcher watcher;
        watcher.inspect = [&] {
            for (int row = 0; row < Form3->ListBox1->count(); ++row)
                entries.append(Form3->ListBox1->item(row)->text());
            announced = Form5->Label1->caption();
            verifyLaidOutInside(Form5->Label1);
        };
        Form1->Button1->click();
        QCOMPARE(watcher.shows, 1);
        QVERIFY(program->dialogs.messages.isEmpty());
        QVERIFY(program->dialogs.errors.isEmpty());
        QCOMPARE(entries, lines);
        QVERIFY(lines.contains(announced));
        QVERIFY(
            program->settings.text().contains(QLatin1Char('\n') + lines.first() + QLatin1Char('=') + lines.first()));
        QCOMPARE(Form1->Memo1->lines(), reloaded(lines));
    }

    // The whole name as the caller sets it, shown as a repeat: plain text, laid out inside its area, and the
    // repeat label beside it as it always is.
    void resultWindow_data() { addNames(); }
    void resultWindow()
    {
        QFETCH(QString, name);
        start();
        QRect repeatLabel;
        QString repeatText;
        ResultWatcher watcher;
        const auto repeatLabelOnly = [&] {
            repeatLabel = Form5->Label2->geometry();
            repeatText = Form5->Label2->text();
        };
        const auto whole = [&] {
            QCOMPARE(Form5->Label1->text(), name);
            QCOMPARE(Form5->Label1->textFormat(), Qt::PlainText);
            QVERIFY(!Form5->Label1->buddy());
            verifyLaidOutInside(Form5->Label1);
            QVERIFY(!Form5->Label2->isHidden());
            const QRect ink = inkOf(Form5->Label1);
            QVERIFY(!ink.isEmpty());
            // Short names keep the designed 64-pixel letters; a name that fits nowhere else is drawn smaller.
            if (name.size() < 30)
                QVERIFY2(ink.height() >= 40, qPrintable(QString::number(ink.height())));
            repeatLabelOnly();
        };
        watcher.inspect = repeatLabelOnly;
        Form5->Label1->setCaption(QStringLiteral("Anna"));
        Form1->Button5->setEnabled(true);
        Form1->Button5->click();
        const QRect ordinary = repeatLabel;
        QCOMPARE(repeatText, QStringLiteral("Dit is een herhaling!"));

        Form5->Label1->setCaption(name);
        repeatText.clear();
        watcher.inspect = whole;
        Form1->Button5->click();
        QCOMPARE(watcher.shows, 2);
        QCOMPARE(repeatText, QStringLiteral("Dit is een herhaling!"));
        QCOMPARE(repeatLabel, ordinary);
        QVERIFY(Form5->Label2->isHidden());
    }

    // A run stamp is text from the file: the conversion error shows it as it stands.
    void unreadableStampInTheErrorBox_data() { addNames(); }
    void unreadableStampInTheErrorBox()
    {
        QFETCH(QString, name);
        program->settings.write("[Info]\r\nHelp=0\r\nRun=" + name.toUtf8() + "\r\n");
        program->start();
        Form1->Memo1->setPlainText(QStringLiteral("Anna"));
        Form1->Button1->click();
        QCOMPARE(program->dialogs.errors, QStringList{"'" + name + "' is not a valid date and time."});
    }

    // A folder name is the user's too: the write error names the path exactly.
    void hostileFolderInTheWriteError_data() { addNames(); }
    void hostileFolderInTheWriteError()
    {
        QFETCH(QString, name);
        start();
        const QString path = program->settings.dir() + QLatin1Char('/') + name + QStringLiteral("/zoppel.ini");
        setSettingsFilePathForTesting(path);
        Q_EMIT Form1->Label3->clicked();
        QCOMPARE(program->dialogs.errors, QStringList{"Unable to write to " + QDir::toNativeSeparators(path) + "."});
        setSettingsFilePathForTesting(program->settings.path());
    }

    // The real boxes: plain text, no mnemonic, and the whole text inside the box and the box on the screen.
    void realBoxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("error");
        addNamesWithKind();
    }
    void realBoxes()
    {
        QFETCH(QString, name);
        QFETCH(bool, error);
        start();
        const QString text = QStringLiteral("'") + name + QStringLiteral("' regel\r\ntwee");
        const QString shown = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        bool seen = false;
        setDialogsForTesting(nullptr);
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || seen)
                return;
            seen = true;
            QApplication::processEvents();
            [&] {
                // A word wider than a box may be gets invisible break opportunities, and nothing else.
                const QString expected = error ? shown + QLatin1Char('.') : shown;
                QCOMPARE(QString(box->text()).remove(QChar(0x200B)), expected);
                if (!name.startsWith(QStringLiteral("WWWW")))
                    QCOMPARE(box->text(), expected);
                QCOMPARE(box->textFormat(), Qt::PlainText);
                auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                QVERIFY(label);
                QCOMPARE(label->text(), box->text());
                QCOMPARE(label->textFormat(), Qt::PlainText);
                QVERIFY(!label->buddy());
                QVERIFY(box->screen()->geometry().contains(box->frameGeometry()));
                QVERIFY2(label->sizeHint().width() <= label->width() ||
                             label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(QStringLiteral("label %1 x %2, needs %3 x %4")
                                        .arg(label->width())
                                        .arg(label->height())
                                        .arg(label->minimumSizeHint().width())
                                        .arg(label->heightForWidth(label->width()))));
                QVERIFY(label->minimumSizeHint().width() <= label->width());
                QVERIFY(label->heightForWidth(label->width()) <= label->height());
                QVERIFY(box->rect().contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())));
            }();
            box->accept();
        });
        poll.start();
        if (error)
            ShowErrorBox(text);
        else
            ShowMessage(text);
        setDialogsForTesting(&program->dialogs);
        QVERIFY(seen);
    }

private:
    static void addNamesWithKind();
};

void TestHostileNames::addNamesWithKind()
{
    const QStringList names{QStringLiteral("<b>x</b>"),
                            QStringLiteral("<img src=file:///etc/passwd>"),
                            QStringLiteral("Jan & Piet"),
                            QStringLiteral("&Anna"),
                            QStringLiteral("Jan שרה 42 Piet (כהן)"),
                            QStringLiteral("Zoe\u0308 \U0001F600"),
                            longWithBlanks(),
                            repeated(QStringLiteral("W"), 255)};
    for (const QString &name : names) {
        QTest::addRow("message %s", qPrintable(name.left(24))) << name << false;
        QTest::addRow("error %s", qPrintable(name.left(24))) << name << true;
    }
}

QTEST_MAIN(TestHostileNames)
#include "tst_hostile_names.moc"
