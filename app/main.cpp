#include <QApplication>
#include <QWidget>

// Placeholder until the main window lands: an empty window with the title.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Pulsino"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pulsino"));
    window.resize(180, 98);
    window.show();
    return QApplication::exec();
}
