// The program: the application object titled "Pulsino" with its default error
// handler, the main window, and the message loop that ends when it closes.
// Help, version and a start without a display that answers are dealt with
// before Qt starts.

#include <QDir>
#include <QLibraryInfo>
#include <QString>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppIcon.h"
#include "Application.h"
#include "CommandLine.h"
#include "DiskFile.h"
#include "DisplayProbe.h"
#include "ProgramInfo.h"
#include "Settings.h"
#include "TForm1.h"

namespace {

// Where Qt looks for its platform plugins: the folders of $QT_PLUGIN_PATH and
// $QT_QPA_PLATFORM_PLUGIN_PATH, Qt's own plugin folder and the program's folder.
std::vector<std::filesystem::path> PluginFolders()
{
    std::vector<std::filesystem::path> folders;
    for (const char* variable : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
        const QString list = qEnvironmentVariable(variable);
        for (const QString& folder : list.split(QDir::listSeparator(), Qt::SkipEmptyParts))
            folders.emplace_back(folder.toStdString());
    }
    folders.emplace_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
    if (const std::filesystem::path executable = pulsino::disk::ExecutablePath(); !executable.empty())
        folders.push_back(executable.parent_path());
    return folders;
}

} // namespace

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
    // Qt aborts when it cannot open its platform, and hangs on a silent X server.
    if (const std::optional<std::string> unopenable = pulsino::UnopenableDisplay(
            arguments, pulsino::DisplayEnvironmentFromProcess(), pulsino::SystemPlatformProbe(PluginFolders()))) {
        std::cerr << *unopenable << std::endl;
        return 1;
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
