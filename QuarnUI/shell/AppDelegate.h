#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSize>

#include "QuarnCore/Platform/DesktopAppearance.h"
#include "QuarnUI/shell/LaunchHooks.h"

class QWidget;

namespace quarn {

class Assistance;
class Document;
class ModelChanges;
class QuarnApp;
class SplashController;
class TaskQueue;
class WheelGuard;
class WidgetMap;
class MainThreadWatchdog;
struct DocumentActions;

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo in every window of the
// application, except inside a focused text field, which keeps its own undo.
class UndoKeyFilter : public QObject {
public:
    enum class Action { undo, redo };
    explicit UndoKeyFilter(std::function<Document*()> document, QObject* parent = nullptr)
        : QObject(parent), document_(std::move(document)) {}
    // What a key press asks for: only Ctrl (no Alt, no Meta) with Z or Y.
    static std::optional<Action> actionFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<Document*()> document_;
};

// The platform side of launching: files handed over before the model exists,
// the appearance, the splash, the key and wheel filters, bringing the window forward,
// the window-size hook, and the question before quitting.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr double windowSizeDelay = 0.5;

    explicit AppDelegate(std::vector<std::string> files = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Appearance (QUARN_APPEARANCE, else the desktop's) and the splash; once per process.
    void prepareLaunch(const Environment& environment, TaskQueue& clock);
    void didFinishLaunching(QuarnApp& app);
    // Files to open: queued until the model is set, handed over at once after.
    void openFiles(const std::vector<std::string>& files);
    // The document and the assistance stay in use while the model, their owner, lives.
    void setModel(Document* document, Assistance* assistance, ModelChanges* model, const DocumentActions* documents);
    // Null once the model is gone.
    Document* document() const;
    const std::vector<std::string>& pendingOpen() const { return pendingOpen_; }
    SplashController* splash() const { return splash_.get(); }
    // False when the user chose to keep working.
    bool shouldTerminate();

    // Width and height from "1280x800" (any case); none unless exactly two numbers.
    static std::optional<QSizeF> parseWindowSize(const std::string& text);
    // QUARN_APPEARANCE's scheme when it is exactly "light" or "dark".
    static std::optional<ColorScheme> appearanceOverride(const Environment& environment);
    // The override, else the desktop's preference now and whenever it changes.
    static void applyAppearance(const Environment& environment, DesktopAppearance* desktop = nullptr);

private:
    void openPendingFiles();

    QPointer<ModelChanges> model_; // held weakly
    Document* document_ = nullptr;
    Assistance* assistance_ = nullptr;
    const DocumentActions* documents_ = nullptr;
    std::vector<std::string> pendingOpen_;
    std::unique_ptr<SplashController> splash_;
    std::unique_ptr<UndoKeyFilter> keyFilter_;
    std::unique_ptr<WheelGuard> wheelGuard_;
    std::unique_ptr<WidgetMap> widgetMap_;
    std::unique_ptr<MainThreadWatchdog> watchdog_;
    std::unique_ptr<DesktopAppearance> desktopAppearance_;
    static inline bool prepared_ = false;
};

} // namespace quarn
