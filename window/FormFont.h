#pragma once
// The window's font: Tahoma at 8 points, which is 11 pixels at 96 dots per
// inch. A Tahoma-compatible face is used where one is installed or can be
// loaded (Debian's fonts-wine ships one); otherwise the desktop's sans-serif
// at the same pixel size. Japanese messages fall back to a CJK face through
// the font database's own substitution.

#include <QFont>
#include <QString>

namespace pulsino {

// The family chosen, loading the bundled Tahoma-compatible face on first use.
QString FormFontFamily();

// The family at pixel size 11, regular, or bold when asked.
QFont FormFont(bool bold = false);

} // namespace pulsino
