#include "TLinkMenu.h"

#include <QAction>
#include <QMenu>

#include "Application.h"
#include "TForm1.h"

namespace pulsino {

TLinkMenu::TLinkMenu(TForm1& form) : QObject(&form), FLink(form.Rig().Link())
{
    setObjectName(QStringLiteral("LinkMenu"));
    FItem = form.PopupMenu1->addAction(QStringLiteral("Link"));
    FItem->setObjectName(QStringLiteral("LinkItem"));
    FItem->setCheckable(true);
    connect(FItem, &QAction::triggered, this, [this](bool checked) {
        if (!TApplication::Guard([&] { SetLinked(checked); }))
            FItem->setChecked(FLink.Linked());
    });
    connect(&FLink, &TLinkRig::Changed, this, &TLinkMenu::ShowState);
    connect(&FLink, &TLinkRig::Notice, this,
            [](const QString& text) { TApplication::Guard([&] { TApplication::ShowMessage(text.toStdString()); }); });
    // The session's tempo shows in the tooltip only while it differs from the one shown.
    FLink.SetShownTempo([&form] { return form.TempoEdit->Text(); });
    connect(form.TempoEdit, &QLineEdit::textChanged, this, [this] { TApplication::Guard([this] { FLink.ShowState(); }); });
    FLink.Restore();
    ShowState();
}

// The rig may be gone by now (the window's children go after its members):
// Qt drops the connections to this object by itself.
TLinkMenu::~TLinkMenu() = default;

void TLinkMenu::ShowState()
{
    if (FLink.Linked() && !FLink.Joined())
        FItem->setText(QStringLiteral("Link (joining)"));
    else if (!FLink.Linked())
        FItem->setText(QStringLiteral("Link"));
    else
        FItem->setText(FLink.Peers() == 1 ? QStringLiteral("Link (1 peer)")
                                          : QStringLiteral("Link (%1 peers)").arg(FLink.Peers()));
    FItem->setChecked(FLink.Linked());
}

} // namespace pulsino
