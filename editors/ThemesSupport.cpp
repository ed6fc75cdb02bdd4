/*
 * Judges theming by the current style's name, afresh on each call.
 */
#include "ThemesSupport.h"

#include <QApplication>
#include <QStyle>

namespace pulsino {

bool ThemingActive()
{
    // A null style counts as unthemed.
    const QStyle* style = QApplication::style();
    return style != nullptr && style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}

} // namespace pulsino
