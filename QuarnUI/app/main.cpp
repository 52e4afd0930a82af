#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnCore/Panels/SplashPolicy.h"
#include "QuarnCore/Platform/HugePages.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnUI/app/CommandLineHelp.h"
#include "QuarnUI/model/MainQueue.h"
#include "QuarnUI/preview/WoodFolders.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/shell/ApplicationIcon.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/QuarnApp.h"
#include "QuarnUI/shell/SingleInstance.h"
#include "QuarnUI/shell/WindowsOnScreen.h"

namespace {

// Starts the program again with large pages for the C library's big blocks
// when that helps (see HugePages.h); on any failure it simply runs on. The
// program is started by its own path, so process lists show its name, and
// the second start puts the environment back as it was.
void startWithHugePages(char** argv) {
    if (const char* saved = std::getenv(quarn::HugePages::savedVariable)) {
        const auto before = quarn::HugePages::restoredTunables(saved);
        if (before) setenv("GLIBC_TUNABLES", before->c_str(), 1);
        else unsetenv("GLIBC_TUNABLES");
        unsetenv(quarn::HugePages::savedVariable);
        return;
    }
    std::ifstream kernel("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string choice;
    std::getline(kernel, choice);
    const char* current = std::getenv("GLIBC_TUNABLES");
    const auto currentView = current ? std::optional<std::string_view>(current) : std::nullopt;
    const auto tunables = quarn::HugePages::tunablesWithHugePages(currentView, choice);
    if (!tunables) return;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) return;
    const std::string saved = quarn::HugePages::savedTunables(currentView);
    if (setenv(quarn::HugePages::savedVariable, saved.c_str(), 1) != 0) return;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) == 0) execv(self.c_str(), argv);
    // Not started again (the file was replaced or removed): run on as we are.
    if (current) setenv("GLIBC_TUNABLES", quarn::HugePages::restoredTunables(saved)->c_str(), 1);
    else unsetenv("GLIBC_TUNABLES");
    unsetenv(quarn::HugePages::savedVariable);
}

// --version and --help answer on standard output without a window.
std::optional<int> answerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--version") {
            std::cout << quarn::BuildInfo::current().nameAndDisplay() << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << quarn::commandLineHelp;
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto answered = answerCommandLine(argc, argv)) return *answered;
    startWithHugePages(argv);
    quarn::ProcessMemory::keepFreedPagesShort();
    // Qt keeps compiled shaders with a flush to disk on the thread that drew
    // first, the main one: the first 3D frame waited for the disk.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QApplication app(argc, argv);
    quarn::keepWindowsOnScreen(app);
    quarn::QuarnApp::keepDecimalPoint();
    quarn::QuarnApp::installSystemServices();
    QApplication::setOrganizationName("Quarn");
    QApplication::setApplicationName("Quarn");
    QApplication::setApplicationDisplayName("Tavren");
    QApplication::setDesktopFileName("com.quarn.app");
    QApplication::setWindowIcon(quarn::applicationIcon());
    // Outside pictures and documents are read by the reading program, and by nothing else.
    const auto reader = quarn::installReadingProgram();
    quarn::useApplicationWoodFolders();

    const quarn::Environment env = quarn::SplashPolicy::processEnvironment();
    std::vector<std::string> files;
    for (const QString& arg : app.arguments().mid(1))
        if (!arg.startsWith('-')) files.push_back(arg.toStdString());

    quarn::SingleInstance instance(env);
    if (instance.handOver(files)) return 0;

    quarn::AppDelegate delegate(files);
    quarn::MainQueue splashClock;
    delegate.prepareLaunch(env, splashClock);
    quarn::QuarnApp quarn(env, delegate);
    quarn.buildMainWindow();
    instance.listen([&delegate, &quarn](const std::vector<std::string>& handed) {
        quarn::SingleInstance::bringForward(quarn.mainWindow());
        if (!handed.empty()) delegate.openFiles(handed);
    });
    delegate.didFinishLaunching(quarn);
    quarn.mainWindow().show();
    // A reading program waits started for the first outside picture: started
    // off this thread, once the window has had time for its first paint.
    QTimer::singleShot(std::chrono::milliseconds(500), &app, [reader] { reader->keepSpare(); });
    return app.exec();
}
