#include "platform/application.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// The value of a key in the [Desktop Entry] group; a null string when it is absent.
QString entryValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}

} // namespace

// The shell ties a window to its desktop entry by the app id (Wayland) or WM_CLASS (X11): these must name
// the entry that is installed, or the windows show up without the entry's name and icon.
class TestIdentity : public QObject {
    Q_OBJECT

    const QString entry = QStringLiteral(ZOPPEL_DESKTOP_ENTRY);
    const QString metainfo = QStringLiteral(ZOPPEL_METAINFO);

private Q_SLOTS:
    void initTestCase()
    {
        initApplication();
        QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    }

    void appIdIsTheEntryName()
    {
        // Qt's Wayland plugin sends the desktop file name as the app id.
        QCOMPARE(QGuiApplication::desktopFileName(), desktopEntryName());
        QCOMPARE(QFileInfo(entry).fileName(), desktopEntryName() + QStringLiteral(".desktop.in"));
        QCOMPARE(entryValue(entry, QStringLiteral("Icon")), desktopEntryName());
    }

    void wmClassIsTheStartupClass()
    {
        // Qt's X11 plugin writes the application name as the class half of WM_CLASS.
        QCOMPARE(entryValue(entry, QStringLiteral("StartupWMClass")), QCoreApplication::applicationName());
        QCOMPARE(entryValue(entry, QStringLiteral("Name")), applicationTitle());
    }

    void metainfoNamesTheEntry()
    {
        QFile file(metainfo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(file.readAll());
        QVERIFY(xml.contains(QStringLiteral("<id>%1</id>").arg(desktopEntryName())));
        QVERIFY(xml.contains(
            QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(desktopEntryName())));
    }
};

QTEST_MAIN(TestIdentity)
#include "tst_identity.moc"
