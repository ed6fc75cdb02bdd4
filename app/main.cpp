// The program: the application object titled "Pulsino" with its default error
// handler, the main window, and the message loop that ends when it closes.

#include <exception>
#include <memory>

#include "AppIcon.h"
#include "Application.h"
#include "TForm1.h"

int main(int argc, char* argv[])
{
    pulsino::TApplication app(argc, argv);
    pulsino::TApplication::setWindowIcon(pulsino::AppIcon());

    std::unique_ptr<pulsino::TForm1> form;
    try {
        form = std::make_unique<pulsino::TForm1>();
    } catch (const std::exception& error) {
        // Only a failure to build the window itself ends up here (errors of the
        // settings are shown by the window and it still opens).
        pulsino::TApplication::ShowException(error);
        return 1;
    }
    pulsino::Form1 = form.get();
    form->show();
    const int result = pulsino::TApplication::exec();
    pulsino::Form1 = nullptr;
    return result;
}
