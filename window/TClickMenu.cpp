#include "TClickMenu.h"

#include <QAction>
#include <QMenu>

#include "Application.h"
#include "Errors.h"
#include "TForm1.h"
#include "TTapKey.h"

namespace pulsino {

namespace {

// The item's key, shown after its text.
QString ItemKey() { return QStringLiteral("\t") + KeySequenceOf(kKeyClick).toString(); }

} // namespace

TClickMenu::TClickMenu(TForm1& form) : QObject(&form), FClick(form.Rig().Click())
{
    setObjectName(QStringLiteral("ClickMenu"));
    QMenu& menu = *form.PopupMenu1;
    FItem = menu.addAction(QStringLiteral("Click") + ItemKey());
    FItem->setObjectName(QStringLiteral("ClickItem"));
    FItem->setCheckable(true);
    FItem->setChecked(false);
    connect(FItem, &QAction::triggered, this, [this] {
        Refresh(); // the state follows the click, not the item's own toggle
        TApplication::Guard([this] { Toggle(); });
    });
    FKey = new TTapKey(form, kKeyClick, [this](uint64_t) { TApplication::Guard([this] { Toggle(); }); });
    connect(&FClick, &TClickRig::Changed, this, &TClickMenu::Refresh);
}

TClickMenu::~TClickMenu()
{
    disconnect(&FClick, nullptr, this, nullptr);
    delete FKey; // the window outlives this object a little: the key must not reach it
}

void TClickMenu::Toggle()
{
    if (const std::string why = FClick.Toggle(); !why.empty())
        throw Exception(why);
}

void TClickMenu::Refresh()
{
    FItem->setChecked(FClick.Wanted());
    FItem->setText((FClick.Waiting() ? kWaitingText : QStringLiteral("Click")) + ItemKey());
}

} // namespace pulsino
