#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <QApplication>

#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnCore/Panels/SplashPolicy.h"
#include "QuarnCore/Platform/HugePages.h"
#include "QuarnUI/model/MainQueue.h"
#include "QuarnUI/preview/WoodFolders.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/shell/ApplicationIcon.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/QuarnApp.h"
#include "QuarnUI/shell/SingleInstance.h"

namespace {

// Starts the program again with large pages for the C library's big blocks
// when that helps (see HugePages.h); on any failure it simply runs on.
void startWithHugePages(char** argv) {
    std::ifstream kernel("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string choice;
    std::getline(kernel, choice);
    const char* current = std::getenv("GLIBC_TUNABLES");
    const auto tunables = quarn::HugePages::tunablesWithHugePages(
        current ? std::optional<std::string_view>(current) : std::nullopt, choice);
    if (!tunables || setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
}

} // namespace

int main(int argc, char** argv) {
    startWithHugePages(argv);
    quarn::ProcessMemory::keepFreedPagesShort();
    QApplication app(argc, argv);
    quarn::QuarnApp::keepDecimalPoint();
    quarn::QuarnApp::installSystemServices();
    QApplication::setOrganizationName("Quarn");
    QApplication::setApplicationName("Quarn");
    QApplication::setApplicationDisplayName("Tavren");
    QApplication::setDesktopFileName("com.quarn.app");
    QApplication::setWindowIcon(quarn::applicationIcon());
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
    return app.exec();
}
