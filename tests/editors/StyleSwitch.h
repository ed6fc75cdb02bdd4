#pragma once
// Switches the application style for the lifetime of the object and restores
// the previous one, so that tests reach both the themed and the classic look.

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace pulsino::test {

class StyleSwitch {
public:
    explicit StyleSwitch(const char* name) : FOld(QApplication::style()->name())
    {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(name)));
    }
    ~StyleSwitch() { QApplication::setStyle(QStyleFactory::create(FOld)); }
    StyleSwitch(const StyleSwitch&) = delete;
    StyleSwitch& operator=(const StyleSwitch&) = delete;

private:
    QString FOld;
};

} // namespace pulsino::test
