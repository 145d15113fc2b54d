#include "platform/fonts.h"

namespace {

QFont sansFont(int pixelHeight)
{
    QFont font(QStringLiteral("Sans Serif"));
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
    static const QFont font = sansFont(11);
    return font;
}

QFont arialFont(int pixelHeight)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}
