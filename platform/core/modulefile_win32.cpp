#include "platform/core/modulefile.h"

#include <QDir>

#include <vector>
#include <windows.h>

namespace {

// The longest name Windows has, in UTF-16 units: a UNICODE_STRING's limit.
constexpr DWORD LongestName = 32767;

bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1String("\\\\")) ||
           (path.size() >= 3 && path[0].isLetter() && path[1] == u':' && path[2] == u'\\');
}

} // namespace

QString moduleFileName()
{
    // Not Qt's applicationFilePath(): it keeps the first answer for good and falls back on argv[0].
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = 0;
    for (;;) {
        n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return {};
        // A name that fills the buffer was cut short: the call says so by its length alone.
        if (n < buffer.size())
            break;
        if (buffer.size() > LongestName)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    // The UTF-16 units as they are, lone surrogates included: QString holds any Windows name exactly.
    QString path(reinterpret_cast<const QChar *>(buffer.data()), qsizetype(n));
    // A program started by a \\?\ name gets its name back with the prefix, which Qt neither needs nor
    // expects; Qt adds it itself where a name is long.
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path.replace(0, 8, QLatin1String("\\\\"));
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path.remove(0, 4);
    // Wine gives a program started from a UNC folder its name without the leading \\; a name that is
    // not absolute can't say where zoppel.ini lives.
    if (!isAbsolute(path))
        return {};
    return QDir::fromNativeSeparators(path);
}

bool keepModuleInMemory()
{
    // Windows reads the whole program into memory itself when it starts from a share: the executable
    // carries the run-from-swap flag.
    return true;
}
