// The least a window like the main window costs: one window with a menu bar, a multi-line text field and
// a label, the client area as large as the main window's, and nothing else.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Zoppel baseline"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *menuBar = new QMenuBar(&window);
    for (const QString &title : {QStringLiteral("&File"), QStringLiteral("&Instellingen"), QStringLiteral("&Help")})
        menuBar->addMenu(title)->addAction(QStringLiteral("&Quit"), &app, &QApplication::quit);
    layout->setMenuBar(menuBar);

    auto *client = new QWidget(&window);
    client->setFixedSize(468, 273);
    layout->addWidget(client);
    auto *text = new QPlainTextEdit(client);
    text->setGeometry(8, 24, 289, 189);
    auto *label = new QLabel(QStringLiteral("Nominaties:"), client);
    label->move(8, 8);

    window.show();
    return QApplication::exec();
}
