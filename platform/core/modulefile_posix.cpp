#include "platform/core/modulefile.h"

#include "platform/core/fileapi.h"
#include "platform/core/nativepath.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

QString moduleFileName()
{
    // Not Qt's applicationFilePath(): it decodes the name lossily and falls back on argv[0], which names
    // another folder, or the current one, whenever the link can't be read. Asked anew each time: a program
    // folder renamed or moved while the program runs is where its settings file now is.
    QByteArray bytes(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), size_t(bytes.size()));
    return n > 0 && bytes.startsWith('/') ? decodePath(bytes.left(n)) : QString();
}

bool keepModuleInMemory()
{
    struct stat exe;
    if (::stat("/proc/self/exe", &exe) != 0)
        return false;
    // Only a share can go away under the executable.
    if (FileApi::mediumOf(exe.st_dev).local)
        return true;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // Every mapping of the executable's own file: "start-end perms offset dev inode path".
    bool kept = true;
    const QByteArray inode = QByteArray::number(qulonglong(exe.st_ino));
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[4] != inode)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quintptr start = range.value(0).toULongLong(nullptr, 16);
        const quintptr end = range.value(1).toULongLong(nullptr, 16);
        if (end > start && ::mlock(reinterpret_cast<void *>(start), end - start) != 0) {
            std::fprintf(stderr, "zoppel: keeping the program in memory: mlock: %s\n", std::strerror(errno));
            kept = false;
        }
    }
    return kept;
}
