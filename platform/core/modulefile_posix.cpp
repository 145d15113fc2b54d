#include "platform/core/modulefile.h"

#include "platform/core/nativepath.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    // The mount table names the executable's file system: only a share can go away under it.
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!mounts.open(QIODevice::ReadOnly) || !maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray device = QByteArray::number(major(exe.st_dev)) + ':' + QByteArray::number(minor(exe.st_dev));
    static const QList<QByteArray> localTypes = {"ext2",  "ext3", "ext4", "tmpfs", "ramfs",    "xfs",
                                                 "btrfs", "overlay", "f2fs", "zfs", "reiserfs", "jfs"};
    bool onShare = false;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() > 2 && fields[2] == device && dash >= 0 && dash + 1 < fields.size())
            onShare = !localTypes.contains(fields[dash + 1]);
    }
    if (!onShare)
        return true;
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
