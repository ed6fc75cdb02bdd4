// The program: the application object titled "Pulsino" with its default error
// handler, the main window, and the message loop that ends when it closes.
// Help, version and a start without a display are answered before Qt starts.

#include <QString>

#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "AppIcon.h"
#include "Application.h"
#include "CommandLine.h"
#include "ProgramInfo.h"
#include "Settings.h"
#include "TForm1.h"

int main(int argc, char* argv[])
{
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (pulsino::StartAction(arguments, pulsino::DisplayEnvironmentFromProcess())) {
    case pulsino::TStartAction::saHelp:
        std::cout << pulsino::UsageText(pulsino::SettingsFilePath()) << std::flush;
        return 0;
    case pulsino::TStartAction::saVersion:
        std::cout << pulsino::VersionText() << std::flush;
        return 0;
    case pulsino::TStartAction::saNoDisplay:
        std::cerr << pulsino::kNoDisplayMessage << std::endl;
        return 1;
    case pulsino::TStartAction::saRun:
        break;
    }

    pulsino::TApplication app(argc, argv);
    pulsino::TApplication::setWindowIcon(pulsino::AppIcon());
    // Ties the window to the desktop entry where the window system asks for it.
    pulsino::TApplication::setDesktopFileName(
        QString::fromUtf8(pulsino::kAppId.data(), static_cast<qsizetype>(pulsino::kAppId.size())));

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
