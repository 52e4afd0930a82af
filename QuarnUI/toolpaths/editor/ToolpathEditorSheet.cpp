/*
 * Runs the dialog that creates or edits one toolpath: it works on its own copy, draft_, and hands
 * that to the model only on save. Fields write into the draft as they are used, and touched() then
 * queues refreshDerived(), which brings linked values, buttons, cards and checks up to date. When
 * the set of rows may have to change, rebuildSoon() queues rebuildForm(), which throws the whole
 * form away and builds a new one from the draft, carrying over scroll position, focus and caret.
 * Both queues hold one pending call at a time, so a burst of edits costs one pass. Accepting,
 * cancelling and deleting all end in done(), which also clears the model's open draft.
 */
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Stores.h"

#include <algorithm>
#include <chrono>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QComboBox>
#include <QSpinBox>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Project/ImportedMoves.h"
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"
#include "QuarnCore/Toolpaths/FormSection.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormCategoryChip.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/LayOutNow.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/ToolpathEditorChecks.h"
#include "QuarnUI/model/ToolpathLookup.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolpaths/editor/LaserImagePicturePane.h"
#include "QuarnUI/toollibrary/ToolSearchField.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace R = ToolpathEditorRules;

namespace {

constexpr int editorInset = 20;

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// The main window, else the first visible top-level window that can become main.
QWidget* editorMainWindow() {
    // The fallback is only remembered, not returned, because a QMainWindow later in the list still
    // wins over it. Popups, tooltips and dialogs have another window type and are passed over.
    QWidget* fallback = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (qobject_cast<QMainWindow*>(w)) return w;
        if (!fallback && w->windowType() == Qt::Window) fallback = w;
    }
    return fallback;
}

// Builds an icon and a wrapping line of text in one colour. The icon is drawn as a square of the
// font's height so that it matches one line of text, and it is aligned to the top so that it stays
// by the first line when the text wraps.
QWidget* editorNoticeRow(const QString& symbol, const QString& text, const QColor& color, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(editorInset, 4, editorInset, 0);
    h->setSpacing(6);
    auto* icon = new QLabel(row);
    QLabel* label = InspectorStyle::secondaryText(text, true, row);
    label->setWordWrap(true);
    const int side = QFontMetrics(label->font()).height();
    icon->setPixmap(ViewStyle::symbol(symbol, color).pixmap(side, side));
    // QLabel draws its text in the WindowText role, so changing that one role in the label's own
    // palette colours the text and leaves the rest as inherited.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addWidget(label, 1);
    return row;
}

} // namespace

// One slot serves the whole process: whatever is stored here answers the delete question for each
// sheet opened afterwards, in place of the message box in askToDelete(). An empty slot means the
// message box is used.
ToolpathEditorSheet::DeleteConfirmation& ToolpathEditorSheet::deleteConfirmation() {
    static DeleteConfirmation slot;
    return slot;
}

// Collects the two heights that bound the sheet: the main window's, frame included, and the part
// of its screen left free by panels and docks. Without a window the primary screen is used, and a
// height that can't be had is passed on as an empty optional, not as 0.
double ToolpathEditorSheet::sheetHeight() {
    QWidget* window = editorMainWindow();
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    std::optional<double> windowHeight, screenHeight;
    if (window) windowHeight = window->frameGeometry().height();
    if (screen) screenHeight = screen->availableGeometry().height();
    return R::sheetHeight(windowHeight, screenHeight);
}

ToolpathEditorSheet::ToolpathEditorSheet(AppModel& model, ToolpathDraft draft, QWidget* parent,
                                         ToolpathEditorChecks* checks)
    : QDialog(parent), model_(model), draft_(std::move(draft)) {
    setObjectName("ToolpathEditorSheet");
    setProperty("commitsNumbersWhileTyping", true);
    // May come back null when no plugin provides this kind. The sheet still opens then, with a
    // notice, and strategy_.get() passes the null on to the rule functions.
    strategy_ = model_.plugins().toolpaths().strategy(draft_.spec.kind);
    checks_ = checks ? checks : new ToolpathEditorChecks(model_, {}, this);
    // Checks handed in without a parent are adopted and die with the sheet. Checks that already
    // have a parent stay with that owner.
    if (!checks_->parent()) checks_->setParent(this);
    connect(checks_, &ToolpathEditorChecks::changed, this, [this] { rebuildSoon(); });

    // A profile stored with both bottoms on opens with the skin only.
    if (draft_.spec.kind.rawValue == "profile" &&
        draft_.spec.parameters.boolValue(ProfileStrategy::leaveSkin) &&
        draft_.spec.parameters.boolValue(ProfileStrategy::lastLayer))
        ProfileStrategy::setBottom(ProfileStrategy::Bottom::skin, draft_.spec);

    // The seed is taken once: it is cleared in the store as soon as it is copied, so the next
    // sheet starts with an empty search.
    if (const auto& seed = model_.stores().toolSearchSeed()) {
        toolQuery_ = QString::fromStdString(*seed);
        model_.stores().setToolSearchSeed(std::nullopt);
    }
    // Remembers how the two cut styles stood on opening. keepCutStylesExclusive() compares against
    // these, so they must be read before the first rebuildForm(), which calls it through
    // refreshDerived().
    dotModeWas_ = draft_.spec.parameters.boolValue(LaserParameters::dotMode());
    perforateWas_ = draft_.spec.parameters.boolValue(LaserParameters::perforate());

    const R::SheetSize size = R::sheetSize(draft_.spec.kind.rawValue == "laser-image", sheetHeight());
    setMinimumSize(size.minWidth, size.minHeight);
    setMaximumSize(size.maxWidth, size.maxHeight);
    resize(size.idealWidth, size.idealHeight);

    const std::string kindLabel = R::kindLabel(strategy_.get(), draft_.spec);
    setWindowTitle(qtext((draft_.isNew ? "New " : "Edit ") + kindLabel + " Toolpath"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = InspectorStyle::sheetTitle(windowTitle(), this);
    title->setObjectName("editor.title");
    title->setContentsMargins(editorInset, editorInset, editorInset, 4);
    column->addWidget(title);
    if (!strategy_) {
        QWidget* notice = editorNoticeRow(
            "exclamationmark.triangle",
            qtext("No strategy is installed for \u201c" + draft_.spec.kind.rawValue +
                  "\u201d; its settings are shown as-is."),
            QColor(0xd9, 0x7a, 0x00), this);
        notice->setObjectName("editor.noStrategy");
        column->addWidget(notice);
    }
    if (draft_.layerNote) {
        QWidget* note = editorNoticeRow("square.3.layers.3d", qtext(*draft_.layerNote),
                                        palette().color(QPalette::PlaceholderText), this);
        note->setObjectName("editor.layerNote");
        column->addWidget(note);
    }

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("editor.scroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (draft_.spec.kind.rawValue == "laser-image") {
        // The live picture sits beside the settings, or above them when narrow.
        pane_ = new LaserImagePicturePane(model_.clock(), model_.exports(), model_.document(), {}, this);
        arrangement_ = new QBoxLayout(QBoxLayout::LeftToRight);
        arrangement_->setSpacing(0);
        arrangement_->addWidget(pane_);
        auto* divider = new QFrame(this);
        divider->setObjectName("editor.paneDivider");
        divider->setFrameShape(QFrame::VLine);
        divider->setFrameShadow(QFrame::Sunken);
        arrangement_->addWidget(divider);
        arrangement_->addWidget(scroll_, 1);
        column->addLayout(arrangement_, 1);
    } else {
        column->addWidget(scroll_, 1);
    }

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(editorInset, editorInset, editorInset, editorInset);
    if (!draft_.isNew) {
        delete_ = new QPushButton("Delete\u2026", this);
        delete_->setObjectName("editor.delete");
        // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one
        // would then take the Enter key. Turning it off here and on the other side buttons leaves
        // Enter to the save button.
        delete_->setAutoDefault(false);
        connect(delete_, &QPushButton::clicked, this, [this] { askToDelete(); });
        footer->addWidget(delete_);
    }
    resetAll_ = new QPushButton("Reset All to Recommended", this);
    resetAll_->setObjectName("editor.resetAll");
    resetAll_->setAutoDefault(false);
    connect(resetAll_, &QPushButton::clicked, this, [this] {
        // This call is given only the spec, so the end mill's feeds are put back by a separate
        // call. The rebuild is needed because the existing fields still show the old numbers.
        ToolpathDefaults::resetAll(draft_.spec, libraryTool(), model_.document().project().job, model_.plugins().toolpaths());
        resetEndMillFeeds();
        rebuildSoon();
    });
    footer->addWidget(resetAll_);
    footer->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("editor.cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    save_ = new QPushButton(draft_.isNew ? "Create" : "Save", this);
    save_->setObjectName("editor.save");
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    footer->addWidget(save_);
    column->addLayout(footer);

    // Has to come last: it fills scroll_, and the refreshDerived() it ends with uses save_,
    // resetAll_ and checks_ without testing them for null.
    rebuildForm();
}

// Left to Qt, child widgets would be deleted in the QWidget destructor, which runs after this
// class's members are destroyed. A field committing at that point would write into a draft_ that
// no longer exists.
ToolpathEditorSheet::~ToolpathEditorSheet() {
    // Fields commit into the draft as they go, so they leave while it is here.
    delete scroll_;
}

// Answers false both when no laser is selected and when the selected id matches no machine in the
// library. The answer decides which parameters are shown, and save() passes it to the clean-up of
// the draft as well.
bool ToolpathEditorSheet::laserHasZAxis() const {
    // The library's selection decides, not the job's laser, and nothing stands in for it.
    const auto& lasers = model_.machines().lasers();
    if (!lasers.selectedID()) return false;
    for (const LaserMachine& m : lasers.machines())
        if (m.id == *lasers.selectedID()) return m.hasZAxis;
    return false;
}

// Looks up the library's current copy of the draft's bit by id. The draft holds its own copy,
// which may differ in its numbers, and the result is empty when the library has no bit with that
// id.
std::optional<Tool> ToolpathEditorSheet::libraryTool() const {
    for (const Tool& t : model_.stores().toolLibrary().tools())
        if (t.id == draft_.spec.tool.id) return t;
    return std::nullopt;
}

// The rebuild waits for the next turn of the event loop because callers are often inside a signal
// from a widget that the rebuild deletes. Requests made while one is pending fold into it, and the
// timer is dropped if the sheet is destroyed first.
void ToolpathEditorSheet::rebuildSoon() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] { rebuildWhenLet(); });
}

namespace {

// Blocks until `path` is removed or `limitMs` pass, woken by the kernel as the
// file goes rather than by looking again.
void waitForHoldFileGone(const QString& path, int limitMs) {
    // Non-blocking, so that the read loop below ends when the queue is empty instead of hanging.
    // If no watch can be had, the function returns at once without waiting.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // The folder is watched, not the file, and a rename away counts as a removal too. Events for
    // other files in the folder also wake the wait, which is why the loop asks again whether the
    // path exists.
    if (::inotify_add_watch(watch, folder.constData(), IN_DELETE | IN_MOVED_FROM) >= 0) {
        // A fixed end time keeps the limit whole however often the wait is woken. With a limit of
        // 10000 ms, an unrelated deletion after 3000 ms leaves about 7000 ms for the next poll.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // Looked at once the watch is in place, so a removal in between is not missed.
        while (QFile::exists(path)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd ready{watch, POLLIN, 0};
            // Ends the wait when time is up, and also when poll fails, since it returns 0 for a
            // timeout and a negative number for an error.
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
            char events[4096];
            // The events themselves are not looked at, only drained. Left unread they would keep
            // the descriptor ready, and each following poll would return at once and turn the wait
            // into a busy loop.
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    ::close(watch);
}

} // namespace

void ToolpathEditorSheet::rebuildWhenLet() {
    // The real-window tests queue a click and keys behind a rebuild: they hold
    // it back while "<hold>.defer" is there, then hold the main thread in it
    // while "<hold>.block" is, told that it holds by "<hold>.held".
    static const QString hold = qEnvironmentVariable("QUARN_HOLD_REBUILD");
    if (!hold.isEmpty()) {
        // rebuildQueued_ stays true while the rebuild is held back, so rebuildSoon() calls made in
        // the meantime join this one instead of starting a second chain of timers.
        if (QFile::exists(hold + ".defer")) {
            // Looked at again on a timer, but run as a queued call, as it runs unheld.
            QTimer::singleShot(20, this, [this] { QTimer::singleShot(0, this, [this] { rebuildWhenLet(); }); });
            return;
        }
        if (QFile::exists(hold + ".block")) {
            QFile held(hold + ".held");
            (void)held.open(QIODevice::WriteOnly);
        }
        // Returns straight away when the file is not there, and after ten seconds at the latest,
        // so a hold file left behind can't freeze the window for good.
        waitForHoldFileGone(hold + ".block", 10000);
    }
    // Cleared before the form is built, not after, so that a request raised during the build
    // queues a further rebuild instead of being lost.
    rebuildQueued_ = false;
    rebuildForm();
}

// Called for each edit in a row. The edit is noted at once, but the refresh is queued, so it runs
// after the other handlers of the same signal have written their values to the draft, and several
// edits in one turn share it.
void ToolpathEditorSheet::touched() {
    numbersMoved_ = true;
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refreshDerived();
    });
}

// Maps section titles to functions that build the section's hand-made rows. Which entries exist is
// decided now, from the kind, its features and the end mill, so a change to any of these shows
// only after a rebuild. Assigning to a title twice keeps the later entry, so the order of the
// tests matters.
std::map<std::string, std::function<QWidget*()>> ToolpathEditorSheet::routerRows() {
    const SpecFeatures f = R::features(strategy_.get());
    const std::string& kind = draft_.spec.kind.rawValue;
    std::map<std::string, std::function<QWidget*()>> rows;
    rows["Bit"] = [this] { return bitRows(); };
    rows["Feeds & speeds"] = [this] { return bitFeedRows(false); };
    if (endMillOn()) {
        rows["End mill"] = [this] { return endMillRows(); };
        rows["End mill feeds & speeds"] = [this] { return bitFeedRows(true); };
    }
    if (endMillOn() && kind == "pocket")
        rows["Clearing"] = [] {
            return makeFormCaption("The end mill uses these. This bit only cleans up the walls and corners.",
                                   std::nullopt, nullptr);
        };
    // The first match wins: a kind with any depth feature gets the normal depth rows, imported
    // moves get theirs only if the draft holds the moves, and carved models come last. If none
    // applies, the section gets no rows from here.
    if (f.rawValue & (SpecFeatures::startDepth | SpecFeatures::cutDepth | SpecFeatures::flatDepth))
        rows["Depth"] = [this] { return depthRows(); };
    else if (kind == "imported-moves" && draft_.imported)
        rows["Depth"] = [this] { return importedDepthRows(); };
    else if (!carvedModels().empty())
        rows["Depth"] = [this] { return carveDepthRows(); };
    if (f.contains(SpecFeatures::side)) rows["Wall"] = [this] { return sideRow(); };
    if (kind == "profile" || f.contains(SpecFeatures::tabs)) rows["Bottom"] = [this] { return bottomRows(); };
    if (f.contains(SpecFeatures::vStepover)) rows["Clearing"] = [this] { return vStepoverRows(); };
    if (f.contains(SpecFeatures::peck)) rows["Drilling"] = [this] { return peckRows(); };
    if (kind == "3d-detail")
        rows["Detail"] = [] {
            return new AdviceCard(AdviceTone::tip, "What Detail Finishing re-cuts",
                                  "The model's emboss and engrave detail, and the spots the 3D Finishing bit missed "
                                  "because it was too big, such as lettering already in the model. Detail and missed "
                                  "spots is the usual choice.",
                                  QString("sparkles"));
        };
    if (f.contains(SpecFeatures::direction)) rows["Entry & direction"] = [this] { return directionRow(); };
    // Adds the row only if at least one parameter of that section is visible under the present
    // settings; one is enough, so the loop stops there.
    for (const ParameterDescriptor& d : R::visibleParameters(strategy_.get(), draft_.spec, laserHasZAxis()))
        if (d.section == "Cut order") {
            rows["Cut order"] = [this] { return priorityRow(); };
            break;
        }
    if (kind != "area-clearance" && kind != "imported-moves") rows["Vectors"] = [this] { return vectorRows(); };
    return rows;
}

// Kept apart from routerRows() because both can supply rows for "Clearing": a pocket with an end
// mill has a caption there as well as these. Strategies without the final stepover parameter get
// an empty map.
std::map<std::string, std::function<QWidget*()>> ToolpathEditorSheet::routerTrailingRows() {
    if (!R::parameterKeys(strategy_.get()).contains(PocketStrategy::finalStepover.key)) return {};
    return {{"Clearing", [this] { return pocketLastPassRows(); }}};
}

void ToolpathEditorSheet::rebuildForm() {
    const int scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    // The focused widget is about to be deleted, so it is remembered by its accessible name, the
    // one thing its successor shares with it. A widget without such a name does not get the focus
    // back.
    const QString focused = focusWidget() ? focusWidget()->accessibleName() : QString();
    // A field being typed in comes back with its caret and selection where they were.
    struct Caret {
        int position = -1, selectionStart = -1, selectionLength = 0;
        QString typed;
    } caret;
    if (auto* line = qobject_cast<QLineEdit*>(focusWidget()))
        caret = {line->cursorPosition(), line->selectionStart(), int(line->selectedText().size()), line->text()};
    // Fields commit what they show as they leave; a field the user is not in
    // first takes the draft's value, so an edit made by a button is not undone.
    if (QWidget* old = scroll_->widget()) {
        for (auto* field : old->findChildren<CommittingNumberField*>())
            if (!field->state().focused()) {
                // Refreshing must not look like an edit: with signals on, it would run the
                // handlers connected to the field while the form is being taken down.
                const QSignalBlocker quiet(field);
                field->refresh();
            }
        // takeWidget() hands ownership back to the caller, so the old form has to be deleted here.
        // It goes before the new one is built, so its last commits are in the draft when the new
        // fields read it.
        delete scroll_->takeWidget();
    }
    // These point into the form just deleted. They are emptied first because not each form has
    // such rows, and refreshDerived() takes a null to mean that there is nothing to update.
    form_ = nullptr;
    // Must be cleared before the refreshDerived() at the end of this method. Left set, it would
    // make that call queue another rebuild, and so on without end while no number field or slider
    // has the focus.
    numbersMoved_ = false;
    overrunCard_ = nullptr;
    speedCardHolder_ = endMillSpeedCardHolder_ = nullptr;
    feedsReset_ = endMillFeedsReset_ = nullptr;

    formHolder_ = new QWidget;
    auto* rows = new QVBoxLayout(formHolder_);
    rows->setContentsMargins(editorInset, 8, editorInset, 8);
    rows->setSpacing(8);

    auto* name = new WrappingField(
        "Name",
        {// A name from elsewhere is shown bounded; it stays whole unless typed over.
         [this] { return OutsideText::name(draft_.spec.name).text().toStdString(); },
         [this](std::string s) { draft_.spec.name = std::move(s); }},
        "Name", 1, 4, formHolder_);
    name->setObjectName("editor.name");
    // As tall as its lines, one to four.
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    name->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto fitName = [name] {
        const int line = QFontMetrics(name->font()).lineSpacing();
        // The document's height is used as a count of lines and held between 1 and 4. An empty
        // name still gets one line, and a name of six lines gets a field four lines tall.
        const int lines = std::clamp(int(name->document()->documentLayout()->documentSize().height()), 1, 4);
        name->setFixedHeight(line * lines + 2 * name->frameWidth() + 2 * int(name->document()->documentMargin()) + 4);
    };
    // Fires when the text changes and also when a new width wraps it differently, so the height
    // follows both. With the field as context, the connection ends when the field is deleted.
    connect(name->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, name, fitName);
    fitName();
    rows->addWidget(new QLabel("Name", formHolder_));
    rows->addWidget(name);
    if (model_.document().project().layers->size() >= 2) rows->addWidget(layerPicker());
    if (!draft_.isNew)
        if (const auto warning = model_.toolpaths().focusWarning(draft_.spec.id))
            rows->addWidget(new AdviceCard(AdviceTone::warning, "Out of focus on the model", qtext(*warning),
                                           QString("scope"), std::nullopt, nullptr, formHolder_));
    if (draft_.spec.kind.rawValue == "imported-moves" && strategy_) {
        rows->addWidget(editorNoticeRow("lock.doc", qtext(strategy_->summary()),
                                        palette().color(QPalette::PlaceholderText), formHolder_));
        // A problem with the moves hides the notes on depth and bit, which are looked up only when
        // the moves can be used and are found under this toolpath's id.
        if (const auto problem = model_.document().project().importedMovesProblem(draft_.spec)) {
            rows->addWidget(new AdviceCard(AdviceTone::danger, "These moves can't be used", qtext(*problem),
                                           QString(), std::nullopt, nullptr, formHolder_));
        } else if (const ImportedMoves* moves = model_.document().project().importedMovesFor(draft_.spec.id)) {
            if (const auto note = moves->depthNote(draft_.spec.tool))
                rows->addWidget(new AdviceCard(AdviceTone::warning, "Check the depth", qtext(*note), QString(),
                                               std::nullopt, nullptr, formHolder_));
            if (const auto note = moves->toolNote(draft_.spec.tool, model_.document().project().job.units))
                rows->addWidget(new AdviceCard(AdviceTone::warning, "Check the bit", qtext(*note), QString(),
                                               std::nullopt, nullptr, formHolder_));
        }
    }

    QWidget* settings = nullptr;
    // A laser builds its own sections and leaves form_ null, so sectionTitles() returns an empty
    // list for it.
    if (draft_.spec.tool.isLaser()) {
        settings = laserSections();
        settings->setParent(formHolder_);
    } else {
        // Both values are copied for the ranking function, which the form keeps beyond this call.
        // They show the state at build time, so turning the end mill on or off takes a rebuild to
        // reorder the sections.
        const std::string kind = draft_.spec.kind.rawValue;
        const bool endMill = endMillOn();
        form_ = new ParameterFormWidget(
            R::visibleParameters(strategy_.get(), draft_.spec, laserHasZAxis()), draft_.spec.parameters,
            model_.document().project().job.units, routerRows(), routerTrailingRows(),
            R::routerZeroValues(R::parameterKeys(strategy_.get()), draft_.spec, model_.document().project()),
            [endMill, kind](const std::optional<std::string>& title) {
                return FormSection::rank(title, endMill, ToolpathKind{kind});
            },
            formHolder_);
        form_->setObjectName("editor.form");
        form_->layout()->setContentsMargins(0, 0, 0, 0);
        settings = form_;
    }
    rows->addWidget(settings);
    // Generic rows write the draft themselves; what follows them is refreshed.
    for (QObject* child : settings->findChildren<QObject*>()) {
        // A search writes nothing into the draft: its typing is no edit to follow.
        if (auto* line = qobject_cast<QLineEdit*>(child); line && !qobject_cast<ToolSearchField*>(line->parentWidget()))
            connect(line, &QLineEdit::textEdited, this, [this] { touched(); });
        if (auto* button = qobject_cast<QAbstractButton*>(child)) connect(button, &QAbstractButton::clicked, this, [this] { touched(); });
        if (auto* combo = qobject_cast<QComboBox*>(child))
            connect(combo, &QComboBox::currentIndexChanged, this, [this] { touched(); });
        if (auto* spin = qobject_cast<QSpinBox*>(child)) connect(spin, &QSpinBox::valueChanged, this, [this] { touched(); });
    }
    rows->addStretch(1);
    scroll_->setWidget(formHolder_);
    if (!focused.isEmpty())
        for (QWidget* w : formHolder_->findChildren<QWidget*>())
            if (w->accessibleName() == focused && w->focusPolicy() != Qt::NoFocus) {
                w->setFocus();
                // The new field shows the draft's value, which lags the keys
                // ("0." is 0): what was typed carries on, or the next keys
                // land after the wrong text ("0.25" became 25).
                if (auto* number = qobject_cast<CommittingNumberField*>(w)) number->continueTyping(caret.typed);
                // selectionStart() was -1 if nothing was selected, and only then is the bare caret
                // position restored. A position of -1 means the focus was not in a line edit, so
                // there is nothing to put back.
                if (auto* line = qobject_cast<QLineEdit*>(w); line && caret.position >= 0) {
                    if (caret.selectionStart >= 0)
                        line->setSelection(caret.selectionStart, caret.selectionLength);
                    else
                        line->setCursorPosition(caret.position);
                }
                break;
            }
    refreshDerived();
    // Only once the rows stand where they are drawn does the scroll come back:
    // set before, it is clamped to a form not laid out yet.
    scroll_->verticalScrollBar()->setValue(scrolled);
}

void ToolpathEditorSheet::settleRows() {
    if (!formHolder_) return;
    // The field typed into right after a commit lost its keys to the caption
    // under it, with the overrun card not yet taken out.
    layOutNow(formHolder_);
}

void ToolpathEditorSheet::keepCutStylesExclusive() {
    ParameterValues& p = draft_.spec.parameters;
    const bool dot = p.boolValue(LaserParameters::dotMode());
    const bool perforate = p.boolValue(LaserParameters::perforate());
    // Only a change made here counts: values the sheet opened with stay.
    if (dot && !dotModeWas_ && perforate) {
        p.set(LaserParameters::perforate().key, false);
        rebuildSoon();
    } else if (perforate && !perforateWas_ && dot) {
        p.set(LaserParameters::dotMode().key, false);
        rebuildSoon();
    }
    dotModeWas_ = p.boolValue(LaserParameters::dotMode());
    perforateWas_ = p.boolValue(LaserParameters::perforate());
}

// Line interval and DPI describe the same spacing, so a change to one is carried over to the
// other. If both differ from the remembered values, the interval wins, because it is tested first.
void ToolpathEditorSheet::keepDpiInStep() {
    if (draft_.spec.kind.rawValue != "laser-image") return;
    ParameterValues& p = draft_.spec.parameters;
    const double interval = p.doubleValue(LaserImageStrategy::interval());
    const double dpi = p.doubleValue(LaserImageStrategy::dpi());
    // On showing, the interval decides; later, whichever changed.
    if (!intervalWas_ || interval != *intervalWas_) {
        // An empty result means there is nothing to write, and the stored value stays as it is.
        if (const auto to = R::dpiFor(interval, dpi)) p.set(LaserImageStrategy::dpi().key, *to);
    } else if (!dpiWas_ || dpi != *dpiWas_) {
        if (const auto to = R::intervalFor(dpi, interval)) p.set(LaserImageStrategy::interval().key, *to);
    }
    // Worked out before the remembered values are overwritten below, since it needs to know
    // whether this is the first call. On that first call nothing was remembered, so no rebuild is
    // asked for.
    const bool moved = intervalWas_ && (p.doubleValue(LaserImageStrategy::interval()) != interval ||
                                        p.doubleValue(LaserImageStrategy::dpi()) != dpi);
    // Stores the values as they are after the conversion. Storing those read at the top would make
    // the converted partner look like a new edit on the next refresh and convert it back.
    intervalWas_ = p.doubleValue(LaserImageStrategy::interval());
    dpiWas_ = p.doubleValue(LaserImageStrategy::dpi());
    if (moved) rebuildSoon();
}

// Puts the picture above the settings when the sheet is narrower than 700, otherwise beside them.
// Other kinds have no arrangement_, so nothing happens for them.
void ToolpathEditorSheet::arrangePicture() {
    if (!arrangement_) return;
    const bool stacked = width() < 700;
    arrangement_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (auto* divider = findChild<QFrame*>("editor.paneDivider"))
        divider->setFrameShape(stacked ? QFrame::HLine : QFrame::VLine);
    if (stacked) {
        // The pane takes 42% of the height but at least 260: a sheet 600 tall would give 252,
        // which is raised to 260. setFixedSize() also sets the minimum width to the huge maximum,
        // so the next line takes that back and lets the pane shrink with the sheet.
        pane_->setFixedSize(QWIDGETSIZE_MAX, std::max(int(0.42 * height()), 260));
        pane_->setMinimumWidth(0);
    } else {
        // Lifts the fixed height left by the stacked arrangement, which would otherwise stay in
        // force side by side. The width is 46% but at least 360, so at 750 wide the 345 becomes
        // 360.
        pane_->setMinimumHeight(0);
        pane_->setMaximumHeight(QWIDGETSIZE_MAX);
        pane_->setFixedWidth(std::max(int(0.46 * width()), 360));
    }
}

void ToolpathEditorSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    arrangePicture();
}

void ToolpathEditorSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A launch request for the bit browser is taken once; a laser has no bits to browse.
    if (!model_.stores().openToolBrowserOnAppear())
        return;
    // Cleared for a laser too, so that the request does not linger and open the browser on a later
    // sheet. Browsing itself is queued so that it starts after this show event has been handled.
    model_.stores().setOpenToolBrowserOnAppear(false);
    if (!draft_.spec.tool.isLaser()) QTimer::singleShot(0, this, [this] { browseTools(); });
}

// Brings all that depends on the draft up to date without replacing the form. The two keep...
// calls come first because they may alter the draft, and the picture, buttons, cards and checks
// below should see the settled values.
void ToolpathEditorSheet::refreshDerived() {
    keepCutStylesExclusive();
    keepDpiInStep();
    if (pane_) pane_->follow(draft_.spec, laserCalculatedSeconds());
    const JobSetup& job = model_.document().project().job;
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    const std::optional<Tool> library = libraryTool();
    // A toolpath needs at least one vector before it can be saved. Imported moves are the
    // exception, as they bring their own motion and have no vector rows.
    save_->setEnabled(!draft_.spec.pathIDs.empty() || draft_.spec.kind.rawValue == "imported-moves");
    resetAll_->setEnabled(ToolpathDefaults::anyChanged(draft_.spec, library, job, registry) || endMillFeedsChanged());
    resetAll_->setToolTip(
        draft_.spec.tool.isLaser()
            ? "Put this toolpath's settings back to the preset's power, speed and beam width"
        : endMillOn()
            ? "Put every setting back to its recommended value: passes, depths, stepovers and the feeds and speeds of "
              "this bit and the end mill"
            : "Put every setting back to its recommended value: passes, depths, stepovers and the bit's feeds and speeds");
    if (overrunCard_) {
        // The card stays in the form and is only shown or hidden, so the warning can follow each
        // keystroke without a rebuild that would disturb the field being typed in.
        const auto over = R::depthOverrun(draft_.spec, R::features(strategy_.get()), job);
        overrunCard_->setVisible(over.has_value());
        if (over)
            overrunCard_->setMessage(qtext("It cuts " + job.units.format(*over) + " " +
                                           std::string(job.units.abbreviation()) + " past the bottom of the " +
                                           job.units.format(job.thickness) + " " +
                                           std::string(job.units.abbreviation()) +
                                           " material, into the spoilboard or machine bed."));
    }
    if (feedsReset_) feedsReset_->setVisible(feedsChanged());
    if (endMillFeedsReset_) endMillFeedsReset_->setVisible(endMillFeedsChanged());
    // The speed cards are replaced outright instead of being updated. Deleting a layout item does
    // not delete its widget, so both are deleted, and speedCard() may return null, which leaves
    // the holder empty.
    for (auto [holder, endMill] : {std::pair{speedCardHolder_.data(), false}, std::pair{endMillSpeedCardHolder_.data(), true}}) {
        if (!holder) continue;
        QLayout* layout = holder->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (QWidget* card = speedCard(endMill)) layout->addWidget(card);
    }
    // A number the user has left changes what the rows show; one being typed
    // does not, nor a slider held or focused (a rebuild would take it from
    // under the pointer or the keys): the next change after it rebuilds.
    const auto sliderHeld = [this] {
        if (qobject_cast<QAbstractSlider*>(focusWidget())) return true;
        const auto sliders = findChildren<QAbstractSlider*>();
        return std::any_of(sliders.begin(), sliders.end(), [](QAbstractSlider* s) { return s->isSliderDown(); });
    };
    // A rebuild the real-window tests hold back (rebuildWhenLet) comes with
    // the commit, whatever has the focus, so that the keys they send next
    // always queue behind one.
    static const bool holding = !qEnvironmentVariable("QUARN_HOLD_REBUILD").isEmpty();
    const bool held = holding && QFile::exists(qEnvironmentVariable("QUARN_HOLD_REBUILD") + ".defer");
    // While a number field has the focus, numbersMoved_ stays set and waits for a later refresh.
    // Typing 0.25 therefore refreshes the cards at each key but keeps the field in place.
    if ((held || !qobject_cast<CommittingNumberField*>(focusWidget())) && numbersMoved_ && !sliderHeld()) {
        numbersMoved_ = false;
        rebuildSoon();
    }
    // Runs after the values have settled, so the checks judge the draft as it now stands. When
    // they report a change, the constructor's connection queues a rebuild to show it.
    checks_->update(draft_);
    settleRows();
}

// Lists the sections in the order they appear on screen. A widget counts as a section only if a
// category chip is its direct child and it has an accessible name, which serves as the title.
QStringList ToolpathEditorSheet::sectionTitles() const {
    QStringList titles;
    if (!form_) return titles;
    QLayout* layout = form_->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (w && w->findChild<FormCategoryChip*>(QString(), Qt::FindDirectChildrenOnly) && !w->accessibleName().isEmpty())
            titles << w->accessibleName();
    }
    return titles;
}

// Copies the bit into the draft, so later library edits do not reach this toolpath by themselves.
// The form is rebuilt because its feeds and other rows show the bit's values.
void ToolpathEditorSheet::chooseBit(const Tool& bit) {
    draft_.spec.tool = bit;
    rebuildSoon();
}

// Merges from three copies: the draft's bit, the library's bit as remembered earlier, and the
// library's bit now. An empty result leaves the draft's bit alone. The remembered copy is dropped
// afterwards so that it can't serve as the starting point of a later merge.
void ToolpathEditorSheet::takeLibraryEdits() {
    if (const auto merged = R::mergeLibraryEdits(draft_.spec.tool, libraryBitBefore_, libraryTool()))
        draft_.spec.tool = *merged;
    libraryBitBefore_.reset();
    rebuildSoon();
}

void ToolpathEditorSheet::save() {
    if (!save_->isEnabled()) return;
    // A field still being typed in hands its number over first.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    R::sanitize(draft_.spec, draft_.clearanceTool, strategy_.get(), laserHasZAxis());
    // The draft is copied and the model reference taken before accept(), because closing may bring
    // the sheet's end. After that call only these locals are used, and the commit comes once the
    // model's open draft has been cleared.
    const ToolpathDraft committed = draft_;
    AppModel& model = model_;
    accept();
    model.toolpaths().commitDraft(committed);
}

void ToolpathEditorSheet::askToDelete() {
    // The flag keeps a second click from opening another question while one is up. A new toolpath
    // is not stored yet, so there is nothing to delete.
    if (draft_.isNew || confirmingDelete_) return;
    confirmingDelete_ = true;
    // The question is asked about the toolpath as stored in the project, not with the edits made
    // in this sheet. The draft stands in only if the id is no longer found.
    const ToolpathSpec* stored = toolpathWithID(model_.document().project(), draft_.spec.id);
    const Toolpaths::ToolpathDeleteQuestion question = model_.toolpaths().toolpathDeleteQuestion(stored ? *stored : draft_.spec);
    QPointer<ToolpathEditorSheet> self(this);
    const Uuid id = draft_.spec.id;
    // The answer can arrive much later, so the guarded pointer makes it do nothing if the sheet
    // has gone. The id is a copy and the model reference is fetched before accept(), so neither
    // depends on the sheet once it closes.
    auto confirmed = [self, id] {
        if (!self) return;
        self->confirmingDelete_ = false;
        AppModel& model = self->model_;
        self->accept();
        model.toolpaths().confirmToolpathDelete(id);
    };
    if (deleteConfirmation()) {
        // The view answers only a yes; a no leaves the sheet as it was, ready to ask again.
        confirmingDelete_ = false;
        deleteConfirmation()(this, question, confirmed);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, qtext(question.title), qtext(question.message),
                                QMessageBox::NoButton, this);
    box->setObjectName("editor.deleteQuestion");
    QPushButton* yes = box->addButton("Delete", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    // Only the Delete button counts as a yes; Cancel, Escape and closing the box do not. The flag
    // is cleared in each case so the question can be asked again, and the box is deleted later
    // because it is still sending this signal.
    connect(box, &QMessageBox::finished, this, [this, box, yes, confirmed] {
        const bool agreed = box->clickedButton() == yes;
        box->deleteLater();
        confirmingDelete_ = false;
        if (agreed) confirmed();
    });
    // open() returns at once instead of running its own event loop, so the sheet can still refresh
    // and rebuild behind the question. The answer arrives through the connection above.
    box->open();
}

// The model's open draft is cleared only if it is still this sheet's. If another draft has taken
// its place by the time this one closes, that one is left alone.
void ToolpathEditorSheet::done(int result) {
    QDialog::done(result);
    if (model_.generation().toolpathDraft() && model_.generation().toolpathDraft()->id() == draft_.id()) model_.generation().setToolpathDraft(std::nullopt);
}

} // namespace quarn
