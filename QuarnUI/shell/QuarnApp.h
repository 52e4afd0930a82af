#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "QuarnUI/model/AppPaths.h"
#include "QuarnUI/shell/DocumentActions.h"
#include "QuarnUI/shell/LaunchHooks.h"
#include "QuarnUI/shell/WindowRegistry.h"

namespace quarn {

class AppDelegate;
class AppModel;
class ComputeBudgetProvider;
class DialogService;
class MainWindow;
class QuarnPlugin;
class SecretStore;
class HttpTransport;
class NetworkPathMonitor;
class SessionSignals;
class SettingsStore;
class TaskQueue;

// The application: the one model of the process, the main window with its
// menu bar, and the other windows by id. Tests build it in-process with an
// environment map and their own seams.
class QuarnApp : public QObject {
    Q_OBJECT
public:
    struct Seams {
        SettingsStore* settings = nullptr;   // else the user's defaults
        TaskQueue* clock = nullptr;          // else the main queue
        DialogService* dialogs = nullptr;    // else the desktop's dialogs
        ComputeBudgetProvider* budget = nullptr;
        std::optional<std::vector<std::shared_ptr<QuarnPlugin>>> plugins; // else the compiled-in ones
        std::optional<std::string> timeZone;
        std::optional<AppPaths> paths;       // else the desktop's data folder
        std::optional<std::string> locale;   // else the user's
        SecretStore* secrets = nullptr;      // else the desktop key ring, when one answers
    };

    QuarnApp(Environment environment, AppDelegate& delegate);
    QuarnApp(Environment environment, AppDelegate& delegate, Seams seams);
    ~QuarnApp() override;

    // QApplication sets the C library's locale from the environment; numbers in
    // files, G-code and layer names must keep reading and writing a decimal point.
    static void keepDecimalPoint();
    // The system log for every log channel, and the desktop notifications of
    // stopped jobs unless the run is offscreen. Before anything logs.
    static void installSystemServices();

    void buildMainWindow();
    AppModel& model() { return *model_; }
    MainWindow& mainWindow() { return *mainWindow_; }
    TaskQueue& clock() { return *clock_; }
    WindowRegistry& windows() { return windows_; }
    DocumentActions& documents() { return documents_; }
    const Environment& environment() const { return environment_; }
    AppDelegate& delegate() { return delegate_; }

    // The steps run once the main window is on screen; only the first call acts.
    void mainWindowShown();
    bool launched() const { return launched_; }

private:
    HttpTransport* cloudTransport();
    std::optional<std::string> cloudServerOverride() const;

    Environment environment_;
    AppDelegate& delegate_;
    std::unique_ptr<SettingsStore> ownSettings_;
    std::unique_ptr<TaskQueue> ownClock_;
    std::unique_ptr<DialogService> ownDialogs_;
    std::unique_ptr<ComputeBudgetProvider> ownBudget_;
    // Shared: a key-ring read still blocked on a prompt at exit keeps it.
    std::shared_ptr<SecretStore> ownSecrets_;
    // Before the model, which holds the account session over it.
    std::unique_ptr<HttpTransport> cloudTransport_;
    // Before the model, which watches them.
    std::unique_ptr<NetworkPathMonitor> networkPath_;
    std::unique_ptr<SessionSignals> sessionSignals_;
    TaskQueue* clock_ = nullptr;
    std::unique_ptr<AppModel> model_;
    DocumentActions documents_;
    WindowRegistry windows_;
    std::unique_ptr<MainWindow> mainWindow_;
    bool launched_ = false;
};

} // namespace quarn
