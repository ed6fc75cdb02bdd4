/*
 * Builds a submenu of tempo commands with matching window keys, and passes the commands on to the
 * rig. One table in the constructor feeds both: each row becomes a menu item and a key that run
 * the same closure, so the two cannot differ. The closure takes its time from SteadyNanos() as the
 * command is carried out. The last item opens a dialog instead, which sends its value to the rig
 * once accepted.
 */
#include "TTempoMenu.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QVBoxLayout>

#include <functional>

#include "Application.h"
#include "BeatGrid.h"
#include "TForm1.h"
#include "TTapKey.h"
#include "WindowKeys.h"

namespace pulsino {

TTempoMenu::TTempoMenu(TForm1& form) : QObject(&form), FForm(form), FRig(form.Rig())
{
    setObjectName(QStringLiteral("TempoMenu"));
    FMenu = form.PopupMenu1->addMenu(QStringLiteral("Tempo"));
    FMenu->setObjectName(QStringLiteral("Tempo"));
    FMenu->setFont(form.PopupMenu1->font());
    struct TMove {
        const char* Text;
        const char* Name;
        const TWindowKey& Key;
        std::function<void(TRig&, int64_t)> Move;
    };
    const TMove moves[] = {
        {"Double", "TempoDouble", kKeyDouble, [](TRig& rig, int64_t at) { rig.DoubleTempo(at); }},
        {"Halve", "TempoHalve", kKeyHalve, [](TRig& rig, int64_t at) { rig.HalveTempo(at); }},
        {"Up 0.1 BPM", "TempoUp", kKeyNudgeUp, [](TRig& rig, int64_t at) { rig.NudgeTempo(0.1, at); }},
        {"Down 0.1 BPM", "TempoDown", kKeyNudgeDown, [](TRig& rig, int64_t at) { rig.NudgeTempo(-0.1, at); }},
        {"Up 1 BPM", "TempoUpMore", kKeyNudgeUpMore, [](TRig& rig, int64_t at) { rig.NudgeTempo(1, at); }},
        {"Down 1 BPM", "TempoDownMore", kKeyNudgeDownMore, [](TRig& rig, int64_t at) { rig.NudgeTempo(-1, at); }},
    };
    for (const TMove& move : moves) {
        // The text after the tab is only displayed, in the menu's shortcut column. No QAction
        // shortcut is set, so the key itself works through the TTapKey below.
        QAction* item = FMenu->addAction(QString::fromLatin1(move.Text) + QLatin1Char('\t') +
                                         KeySequenceOf(move.Key).toString());
        item->setObjectName(QString::fromLatin1(move.Name));
        // Copies the row's function, because moves is gone once the constructor returns while the
        // closures live on.
        const auto act = [this, apply = move.Move] { TApplication::Guard([&] { apply(FRig, SteadyNanos()); }); };
        connect(item, &QAction::triggered, this, act);
        FKeys.push_back(new TTapKey(form, move.Key, [act](uint64_t) { act(); }));
    }
    FMenu->addSeparator();
    QAction* ask = FMenu->addAction(QStringLiteral("Set Tempo\u2026"));
    ask->setObjectName(QStringLiteral("SetTempo"));
    connect(ask, &QAction::triggered, this, [this] { TApplication::Guard([this] { AskTempo(); }); });
}

TTempoMenu::~TTempoMenu()
{
    for (TTapKey* key : FKeys)
        delete key; // the window outlives this object a little: the keys must not reach it
}

void TTempoMenu::AskTempo()
{
    // Window-modal but not waited for: the window's own loop runs it.
    auto* dialog = new QDialog(&FForm);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("SetTempoDialog"));
    dialog->setWindowTitle(QStringLiteral("Set Tempo"));
    auto* layout = new QVBoxLayout(dialog);
    auto* tempo = new QDoubleSpinBox(dialog);
    tempo->setObjectName(QStringLiteral("TempoBox"));
    tempo->setRange(kMinGridBpm, kMaxGridBpm);
    // Set before the value, since a spin box rounds to its current precision: with the default two
    // decimals 120.1234 would become 120.12.
    tempo->setDecimals(4);
    tempo->setSuffix(QStringLiteral(" BPM"));
    // With a grid tempo of zero or less the box starts at 120.
    tempo->setValue(FRig.GridBpm() > 0 ? FRig.GridBpm() : 120);
    tempo->selectAll();
    layout->addWidget(tempo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, tempo] {
        // The box still exists here: a dialog that deletes itself on close does so through
        // deleteLater(), after accepted() has been emitted.
        TApplication::Guard([&] { FRig.SetTempo(tempo->value(), SteadyNanos()); }); // from the next beat
    });
    dialog->open();
}

} // namespace pulsino
