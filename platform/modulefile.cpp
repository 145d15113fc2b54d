#include "platform/modulefile.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString &pathOverride()
{
    static QString path;
    return path;
}
} // namespace

QString moduleFileName()
{
    return QCoreApplication::applicationFilePath();
}

QString settingsFilePath()
{
    if (!pathOverride().isEmpty())
        return pathOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zoppel.ini"));
}

void setSettingsFilePathForTesting(const QString &path)
{
    pathOverride() = path;
}
