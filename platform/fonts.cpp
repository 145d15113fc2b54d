#include "platform/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QFont sansFont(int pixelHeight)
{
    // The windows' texts were fitted to a narrow face; the Arial metric twin is about as wide, where the
    // default sans face runs a fifth wider and overflows panels and wrapped labels. The font names one
    // family, the first of the two that is installed: with a second name in its families Qt sorts the
    // system's whole list of fallback fonts as soon as the font is first used, millions of instructions at
    // every start, where one family has that list made only for a character the face lacks.
    static const QString family = QFontDatabase::styles(QStringLiteral("Liberation Sans")).isEmpty()
                                      ? QStringLiteral("Arial")
                                      : QStringLiteral("Liberation Sans");
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace

QFont systemFont()
{
    static const QFont font = sansFont(13);
    return font;
}

QFont msSansSerif()
{
    static const QFont font = [] {
        QFont f = sansFont(11);
        // Narrowed a little more, so that wrapped paragraphs break into the lines they were written for.
        f.setStretch(96);
        return f;
    }();
    return font;
}

QFont arialFont(int pixelHeight)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}
