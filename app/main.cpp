// The program: the application object titled "Pulsino" with its default error
// handler, the main window, and the message loop that ends when it closes.
// Help, version and a start without a display that answers are dealt with
// before Qt starts.

#include <QDir>
#include <QLibraryInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Application.h"
#include "CommandLine.h"
#include "DiskFile.h"
#include "DisplayProbe.h"
#include "ProgramInfo.h"
#include "Settings.h"
#include "TForm1.h"

namespace {

// The standard streams through stdio: iostreams would set up the C++ locale
// at every start, half a megabyte the window never uses.
void Put(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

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

// Holds Qt's messages while the application object opens its platform. When
// Qt fails there it would abort after several lines; this ends the start with
// one line and status 1 instead. Once the platform is open, the held messages
// are printed as Qt would have printed them.
class TPlatformStartWatch {
public:
    TPlatformStartWatch() { FPrevious = qInstallMessageHandler(&TPlatformStartWatch::Hold); }
    TPlatformStartWatch(const TPlatformStartWatch&) = delete;
    TPlatformStartWatch& operator=(const TPlatformStartWatch&) = delete;
    ~TPlatformStartWatch() { Release(); }

    void Release()
    {
        if (!FPrevious)
            return;
        qInstallMessageHandler(std::exchange(FPrevious, nullptr));
        for (const std::string& line : Held()) {
            Put(stderr, line);
            Put(stderr, "\n");
        }
        Held().clear();
        std::fflush(stderr);
    }

private:
    static std::vector<std::string>& Held()
    {
        static std::vector<std::string> held;
        return held;
    }
    static std::string& Reason()
    {
        static std::string reason;
        return reason;
    }

    static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtFatalMsg) {
            const std::string& reason = Reason().empty() ? message.toStdString() : Reason();
            Put(stderr, "pulsino: no display could be opened: " + reason +
                            " (check DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM)\n");
            std::_Exit(1);
        }
        // The platform's own words say best what failed.
        if (context.category != nullptr && std::string_view(context.category).starts_with("qt.qpa"))
            Reason() = message.toStdString();
        Held().push_back(qFormatLogMessage(type, context, message).toStdString());
    }

    QtMessageHandler FPrevious = nullptr;
};

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (pulsino::StartAction(arguments, pulsino::DisplayEnvironmentFromProcess())) {
    case pulsino::TStartAction::saHelp:
        Put(stdout, pulsino::UsageText(pulsino::SettingsFilePath()));
        return 0;
    case pulsino::TStartAction::saVersion:
        Put(stdout, pulsino::VersionText());
        return 0;
    case pulsino::TStartAction::saNoDisplay:
        Put(stderr, std::string(pulsino::kNoDisplayMessage) + "\n");
        return 1;
    case pulsino::TStartAction::saRun:
        break;
    }
    // Qt aborts when it cannot open its platform, and hangs on a silent X server;
    // what this check cannot foresee, the watch below still turns into one line.
    if (const std::optional<std::string> unopenable = pulsino::UnopenableDisplay(
            arguments, pulsino::DisplayEnvironmentFromProcess(), pulsino::SystemPlatformProbe(PluginFolders()))) {
        Put(stderr, *unopenable + "\n");
        return 1;
    }

    TPlatformStartWatch startWatch;
    pulsino::TApplication app(argc, argv);
    startWatch.Release();
    pulsino::ReleaseDisplayProbes();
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
