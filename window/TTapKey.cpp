#include "TTapKey.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace pulsino {

TTapKey::TTapKey(QWidget& window, int key, THandler onTap)
    : QObject(&window), FWindow(window), FKey(key), FOnTap(std::move(onTap))
{
    // Key events go to the focused control, and the value editors take every
    // key they are given: only the application sees each one first.
    QCoreApplication::instance()->installEventFilter(this);
}

TTapKey::TTapKey(QWidget& window, const TWindowKey& key, THandler onTap)
    : TTapKey(window, KeySequenceOf(key)[0].key(), std::move(onTap))
{
}

QKeySequence KeySequenceOf(const TWindowKey& key)
{
    return QKeySequence(QString::fromLatin1(key.Keys.data(), static_cast<qsizetype>(key.Keys.size())),
                        QKeySequence::PortableText);
}

bool TTapKey::InWindow(QObject* receiver) const
{
    // The native window also passes each key event on to the focused control:
    // counting the widget alone sees each event once.
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    return widget != nullptr && widget->window() == &FWindow;
}

bool TTapKey::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate && watched == &FWindow) {
        FHold.Forget(); // the release may have gone to another program
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != FKey || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const uint64_t time = key->timestamp();
    if (type == QEvent::KeyRelease) {
        // A release that a popup of the window received ends the press as well.
        if (qobject_cast<QWidget*>(watched) != nullptr)
            FHold.Release(key->isAutoRepeat(), time);
        if (!InWindow(watched))
            return false;
        key->accept();
        return true;
    }
    if (!InWindow(watched))
        return false;
    const bool begins = FHold.Press(key->isAutoRepeat(), time);
    key->accept();
    if (begins)
        FOnTap(time);
    return true;
}

} // namespace pulsino
