#include <QApplication>

#include "QuarnCore/Panels/SplashPolicy.h"
#include "QuarnUI/model/MainQueue.h"
#include "QuarnUI/preview/WoodFolders.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/QuarnApp.h"
#include "QuarnUI/shell/SingleInstance.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quarn::QuarnApp::keepDecimalPoint();
    quarn::QuarnApp::installSystemServices();
    QApplication::setOrganizationName("Quarn");
    QApplication::setApplicationName("Quarn");
    QApplication::setApplicationDisplayName("Tavren");
    QApplication::setDesktopFileName("com.quarn.app");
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
    instance.listen([&delegate](const std::vector<std::string>& handed) { delegate.openFiles(handed); });
    delegate.didFinishLaunching(quarn);
    quarn.mainWindow().show();
    return app.exec();
}
