/*
 * Prepares the look and the splash before the application is built, then installs the event
 * filters and the environment-driven helpers once the main window exists. Files to open wait in a
 * queue until setModel supplies the document actions, and later ones pass through the same queue
 * at once. The document pointer is plain and is handed out only while the weakly held model lives,
 * which is how the undo filter gets it. Expected order: prepareLaunch, then didFinishLaunching,
 * with shouldTerminate asked before quitting.
 */
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/look/Appearance.h"

#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnPlatform/Session/PortalAppearance.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/machine/widgets/WindowGrowth.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/shell/ApplicationStyle.h"
#include "QuarnUI/shell/DocumentActions.h"
#include "QuarnUI/shell/EditShortcuts.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/QuarnApp.h"
#include "QuarnUI/shell/SplashController.h"
#include "QuarnUI/shell/MainThreadWatchdog.h"
#include "QuarnUI/shell/WheelGuard.h"
#include "QuarnUI/shell/WidgetMap.h"

namespace quarn {

std::optional<UndoKeyFilter::Action> UndoKeyFilter::actionFor(int key, Qt::KeyboardModifiers modifiers) {
    // Shift is left out of the mask because it only chooses between undo and redo. Ctrl+Alt+Z
    // differs from plain Ctrl here and asks for nothing.
    const auto held = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::ControlModifier) return std::nullopt;
    if (key == Qt::Key_Z) return modifiers & Qt::ShiftModifier ? Action::redo : Action::undo;
    if (key == Qt::Key_Y) return Action::redo;
    return std::nullopt;
}

bool UndoKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    // The filter sits on the whole application, so it sees events for every object. Returning
    // false lets an event go on to its receiver.
    if (!watched->isWidgetType() || isEditableText(watched)) return false;
    // The receiver need not be the widget with the focus, so the focus widget is tested as well
    // before a text field loses its own undo.
    if (QWidget* focus = QApplication::focusWidget(); focus && isEditableText(focus)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto action = actionFor(key->key(), key->modifiers());
    if (!action) return false;
    Document* d = document_();
    if (!d) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so no shortcut fires; the press that follows acts.
        event->accept();
        return true;
    }
    if (*action == Action::undo)
        d->undo();
    else
        d->redo();
    return true;
}

Document* AppDelegate::document() const { return model_ ? document_ : nullptr; }

AppDelegate::AppDelegate(std::vector<std::string> files, QObject* parent)
    : QObject(parent), pendingOpen_(std::move(files)) {}

AppDelegate::~AppDelegate() {
    // The application object may already be gone when the delegate is destroyed.
    if (keyFilter_ && qApp) qApp->removeEventFilter(keyFilter_.get());
}

std::optional<ColorScheme> AppDelegate::appearanceOverride(const Environment& env) {
    // Exact words only: anything else leaves the desktop's scheme in force.
    auto it = env.find("QUARN_APPEARANCE");
    if (it == env.end()) return std::nullopt;
    if (it->second == "dark") return ColorScheme::dark;
    if (it->second == "light") return ColorScheme::light;
    return std::nullopt;
}

void AppDelegate::applyAppearance(const Environment& env, DesktopAppearance* desktop) {
    QApplication::setStyle(new ApplicationStyle);
    // Every widget repaints on the application's palette change.
    auto use = [](ColorScheme scheme) {
        applyScheme(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
    };
    if (const auto chosen = appearanceOverride(env)) {
        use(*chosen);
        return;
    }
    if (!desktop) return;
    use(desktop->scheme());
    // With an override this line is not reached, so a later change of the desktop's scheme cannot
    // replace the chosen one. `use` captures nothing and can be kept for as long as the desktop
    // object likes.
    desktop->onChange(use);
}

void AppDelegate::prepareLaunch(const Environment& env, TaskQueue& clock) {
    // The flag is shared by all delegates of the process, so a second call does nothing, whichever
    // object it is made on.
    if (prepared_) return;
    prepared_ = true;
    if (!appearanceOverride(env)) desktopAppearance_ = std::make_unique<PortalAppearance>();
    // The scheme is set before the splash starts, so the splash is first painted in the right
    // colours. The desktop object is a member because its change callback is needed after this
    // call.
    applyAppearance(env, desktopAppearance_.get());
    splash_ = std::make_unique<SplashController>(clock);
    splash_->start(SplashPolicy::mode(env));
}

void AppDelegate::didFinishLaunching(QuarnApp& app) {
    // The document is asked for at each key press, so the filter can be installed before setModel
    // and gives up quietly once the model is gone.
    keyFilter_ = std::make_unique<UndoKeyFilter>([this] { return document(); });
    qApp->installEventFilter(keyFilter_.get());
    if (!wheelGuard_) {
        wheelGuard_ = std::make_unique<WheelGuard>();
        qApp->installEventFilter(wheelGuard_.get());
    }
    const Environment& env = app.environment();
    if (auto it = env.find("QUARN_WIDGET_MAP"); it != env.end() && !widgetMap_)
        widgetMap_ = std::make_unique<WidgetMap>(QString::fromStdString(it->second));
    if (auto it = env.find("QUARN_WATCHDOG"); it != env.end() && !it->second.empty() && !watchdog_) {
        watchdog_ = std::make_unique<MainThreadWatchdog>(QString::fromStdString(it->second));
        watchdog_->start();
    }
    MainWindow* window = &app.mainWindow();
    // The mere presence of the variable counts, even with an empty value; QUARN_WATCHDOG above
    // needs a non-empty one.
    if (!env.contains("QUARN_BACKGROUND")) {
        window->raise();
        window->activateWindow();
    }
    if (auto it = env.find("QUARN_WINDOW_SIZE"); it != env.end())
        if (const auto size = parseWindowSize(it->second)) {
            // The window may be closed during the delay, so it is held weakly and checked again.
            QPointer<MainWindow> w(window);
            const QSizeF s = *size;
            app.clock().after(windowSizeDelay, [w, s] {
                if (!w || !w->isVisible()) return;
                const QPoint topLeft = w->geometry().topLeft();
                w->resize(qRound(s.width()), qRound(s.height()));
                // Puts the content's top left corner back where it was. If it stood at (100, 80)
                // and the resize left it at (100, 92), the window moves by (0, -12).
                w->move(w->pos() + (topLeft - w->geometry().topLeft()));
                // Asked for a whole screen's size, the window gives the title bar its room.
                fitWindowToScreenWhenFramed(*w);
                w->repaint();
            });
        }
}

std::optional<QSizeF> AppDelegate::parseWindowSize(const std::string& text) {
    std::vector<double> numbers;
    std::string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        char* end = nullptr;
        const double v = std::strtod(piece.c_str(), &end);
        // A piece counts only when all of it is a number. "1280x800px" splits into "1280" and
        // "800p", which leaves one number and so no size. Empty pieces are skipped, so "1280xx800"
        // still gives 1280 by 800.
        if (end && *end == '\0') numbers.push_back(v);
        piece.clear();
    };
    for (char c : text::asciiLower(text)) {
        if (c == 'x')
            flush();
        else
            piece += c;
    }
    flush();
    if (numbers.size() != 2) return std::nullopt;
    return QSizeF(numbers[0], numbers[1]);
}

void AppDelegate::openFiles(const std::vector<std::string>& files) {
    pendingOpen_.insert(pendingOpen_.end(), files.begin(), files.end());
    openPendingFiles();
}

void AppDelegate::setModel(Document* document, Assistance* assistance, ModelChanges* model, const DocumentActions* documents) {
    model_ = model;
    document_ = document;
    assistance_ = assistance;
    documents_ = documents;
    openPendingFiles();
}

void AppDelegate::openPendingFiles() {
    if (!model_ || !documents_ || pendingOpen_.empty()) return;
    std::vector<std::string> files;
    // The queue is emptied before any file opens, so a file that arrives while openFile runs goes
    // into a fresh queue and does not disturb the list being walked.
    files.swap(pendingOpen_);
    if (!documents_->openFile) return;
    for (const std::string& f : files) documents_->openFile(f);
}

bool AppDelegate::shouldTerminate() {
    // With no model or no question to ask there is nothing to lose, so quitting is allowed. The
    // quitting mark is set only after consent, because the application keeps running otherwise.
    const bool agrees = !model_ || !documents_ || !documents_->confirmDiscard || documents_->confirmDiscard();
    // Windows closed from here on go with the application: the floating chat stays floating.
    if (agrees && model_) assistance_->assistant().quitting = true;
    return agrees;
}

} // namespace quarn
