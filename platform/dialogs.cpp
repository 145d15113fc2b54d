#include "platform/dialogs.h"

#include "platform/application.h"
#include "platform/modulefile.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

DialogHandler *testHandler = nullptr;

void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    QMessageBox box(icon, caption, QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                    QMessageBox::NoButton);
    // Names come from the user: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole));
    box.exec();
}

} // namespace

void ShowMessage(const QString &text)
{
    if (testHandler) {
        testHandler->message(text);
        return;
    }
    showBox(QMessageBox::NoIcon, QFileInfo(moduleFileName()).fileName(), text);
}

void ShowErrorBox(const QString &errorText)
{
    const QString shown = errorText + QLatin1Char('.');
    if (testHandler) {
        testHandler->error(shown);
        return;
    }
    showBox(QMessageBox::Critical, applicationTitle().left(63), shown);
}

void setDialogsForTesting(DialogHandler *handler)
{
    testHandler = handler;
}
