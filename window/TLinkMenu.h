#pragma once
// "Link" in the window's popup menu, a view of the rig's Link session
// (TLinkRig): the item joins and leaves, and shows whether it is joining or
// how many peers the session has.

#include <QObject>
#include <QString>

#include <memory>

#include "TLinkRig.h"

class QAction;

namespace pulsino {

class TForm1;

class TLinkMenu : public QObject {
    Q_OBJECT
public:
    using TSessionFactory = TLinkRig::TSessionFactory;

    // Adds the item to `form`'s popup menu and joins when the settings say so
    // (a failure then shows in the tooltip, not in a box). Owned by `form`.
    explicit TLinkMenu(TForm1& form);
    ~TLinkMenu() override;

    // How every later session is made (tests hand in fakes; TLinkRig).
    static TSessionFactory SetSessionFactory(TSessionFactory factory)
    {
        return TLinkRig::SetSessionFactory(std::move(factory));
    }

    // Joins or leaves, as the menu item does (TLinkRig::SetLinked).
    void SetLinked(bool linked) { FLink.SetLinked(linked); }
    bool Linked() const { return FLink.Linked(); }
    bool Joined() const { return FLink.Joined(); }
    QAction* Item() const { return FItem; }
    // Brings the grid and the item up to date with the session.
    void Refresh() { FLink.Refresh(); }

private:
    // Draws the item from the rig's session.
    void ShowState();

    TLinkRig& FLink;
    QAction* FItem = nullptr;
};

} // namespace pulsino
