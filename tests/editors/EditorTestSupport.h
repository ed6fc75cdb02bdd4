#pragma once
// Helpers for the editor widget tests: a style switch that restores the
// previous style, and a shown, active host window for focus and key tests.

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "CellEditors.h"

namespace pulsino::test {

// Switches the application style ("Fusion" draws themed frames, "Windows"
// classic ones) for as long as it lives.
class StyleScope {
public:
    explicit StyleScope(const char* name) : FOld(QApplication::style()->name())
    {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(name)));
    }
    ~StyleScope() { QApplication::setStyle(QStyleFactory::create(FOld)); }
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;

private:
    QString FOld;
};

// A top-level window holding editors; shown and active so focus moves.
class Host : public QWidget {
public:
    Host() { resize(300, 100); }

    // Shows the window, makes it active and waits until it is.
    bool ShowActive()
    {
        show();
        activateWindow();
        return QTest::qWaitForWindowActive(this);
    }

    // Keys that reached the window (virtual-key-free: Qt key codes).
    std::vector<int> KeysSeen;

protected:
    void keyPressEvent(QKeyEvent* e) override { KeysSeen.push_back(e->key()); }
};

// Records the events raised by an editor, in order, as short names.
struct EventLog {
    std::vector<std::string> Names;

    void Attach(TCellEditor& editor)
    {
        editor.OnChange = [this](TCellEditor*) { Names.push_back("change"); };
        editor.OnEdit = [this](TCellEditor*) { Names.push_back("edit"); };
    }
};

} // namespace pulsino::test
