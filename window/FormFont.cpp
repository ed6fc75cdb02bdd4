#include "FormFont.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace pulsino {

namespace {

constexpr int kPixelSize = 11;

QString ChooseFamily()
{
    // Registering the bundled files is cheap; asking the font database for a
    // family by name makes it match against every installed face, which costs
    // more than the rest of the start-up, so that comes only second.
    QString loaded;
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        const QString file = QString::fromLatin1(path);
        if (!QFileInfo::exists(file))
            continue;
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (loaded.isEmpty() && !families.isEmpty())
            loaded = families.first();
    }
    if (!loaded.isEmpty())
        return loaded;
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontInfo(QFont(tahoma)).family().compare(tahoma, Qt::CaseInsensitive) == 0)
        return tahoma;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

QString FormFontFamily()
{
    static const QString family = ChooseFamily();
    return family;
}

QFont FormFont(bool bold)
{
    QFont font(FormFontFamily());
    font.setPixelSize(kPixelSize);
    font.setBold(bold);
    font.setUnderline(false);
    font.setItalic(false);
    return font;
}

} // namespace pulsino
