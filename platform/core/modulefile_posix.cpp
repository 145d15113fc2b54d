#include "platform/core/modulefile.h"

#include "platform/core/nativepath.h"

#include <climits>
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
