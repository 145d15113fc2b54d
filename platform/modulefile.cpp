#include "platform/modulefile.h"

#include "platform/nativepath.h"

#include <climits>
#include <unistd.h>

namespace {
QString &pathOverride()
{
    static QString path;
    return path;
}
} // namespace

QString moduleFileName()
{
    // Not Qt's applicationFilePath(): it decodes the name lossily and falls back on argv[0], which names
    // another folder, or the current one, whenever the link can't be read.
    static const QString name = [] {
        QByteArray bytes(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), size_t(bytes.size()));
        return n > 0 && bytes.startsWith('/') ? decodePath(bytes.left(n)) : QString();
    }();
    return name;
}

QString settingsFilePath()
{
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString module = moduleFileName();
    if (module.isEmpty())
        return {};
    return module.left(module.lastIndexOf(u'/') + 1) + QStringLiteral("zoppel.ini");
}

void setSettingsFilePathForTesting(const QString &path)
{
    pathOverride() = path;
}
