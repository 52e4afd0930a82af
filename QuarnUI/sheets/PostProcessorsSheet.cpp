/*
 * Lists the user's own post processors beside the built-in ones, edits a copy of one own post with
 * a live G-code preview, and shows the names of the own posts on a settings page. Row clicks and
 * Done go through leave(), which settles unsaved edits before select() loads the next row and
 * rebuilds both panes. The edit form hands its changes to setDraft(), which updates the save bar
 * and the preview; the store sees them only when the draft is saved.
 */
#include "QuarnUI/sheets/PostProcessorsSheet.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Machine/JobPostProcessors.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Post/PostSamples.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/CustomPostsModel.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/sheets/PostEditorForm.h"
#include "QuarnUI/sheets/PostNote.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

// Put before an own post's id to make its row id, which tells it from a built-in's row. A post
// with the id "a1" has the row "custom-a1".
constexpr const char* customRowPrefix = "custom-";

// Gives the post id behind an own post's row: "custom-a1" loses its first 7 characters and becomes
// "a1". No row, or a row without the prefix, gives nullopt.
std::optional<std::string> customIDOf(const std::optional<std::string>& row) {
    if (!row || !row->starts_with(customRowPrefix)) return std::nullopt;
    return row->substr(std::char_traits<char>::length(customRowPrefix));
}

QFrame* postsDivider(Qt::Orientation o, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(o == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* postsSectionTitle(const QString& title, QWidget* parent) {
    QLabel* l = InspectorStyle::secondaryText(title, true, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

std::string maxPostsHelp() {
    return "You have " + std::to_string(CustomPost::maxPosts) + " post processors, the most Tavren keeps";
}

} // namespace

// Builds the frame first and fills it last: the select() at the end needs list_, templates_ and
// detailHost_ to exist. The sheet keeps references to the plugins, dialogs and stores, so they
// must outlive it.
PostProcessorsSheet::PostProcessorsSheet(PluginHost& plugins, DialogService& dialogs, Stores& stores, ModelChanges& changes,
                                         std::optional<std::string> initialSelection, QWidget* parent)
    : QDialog(parent), plugins_(plugins), dialogs_(dialogs), stores_(stores) {
    setObjectName("PostProcessorsSheet");
    setWindowTitle("Post Processors");
    setMinimumSize(1000, 680);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(20, 14, 20, 14);
    titleBar->addWidget(InspectorStyle::sheetTitle("Post Processors", this));
    titleBar->addStretch(1);
    auto* done = new QPushButton("Done", this);
    done->setObjectName("done");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] { leave(std::nullopt); });
    titleBar->addWidget(done);
    column->addLayout(titleBar);
    column->addWidget(postsDivider(Qt::Horizontal, this));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* left = new QWidget(this);
    left->setFixedWidth(listWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(left);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listBody = new QWidget(scroll);
    list_ = new QVBoxLayout(listBody);
    list_->setContentsMargins(10, 10, 10, 10);
    list_->setSpacing(2);
    scroll->setWidget(listBody);
    leftColumn->addWidget(scroll, 1);
    leftColumn->addWidget(postsDivider(Qt::Horizontal, left));
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 6, 10, 6);
    templates_ = new QToolButton(left);
    templates_->setObjectName("newFromTemplate");
    templates_->setText("New from Template");
    templates_->setIcon(symbolIcon("plus"));
    templates_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    templates_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(templates_);
    for (const auto& t : DisplayOrder::sorted(CustomPost::templates(), [](const CustomPost::Template& t) { return t.title; })) {
        QAction* a = menu->addAction(buttonText(qs(t.title)));
        a->setObjectName(qs("template." + t.id));
        // The handler keeps its own copy, as the loop variable is gone by the time the action
        // fires.
        const CustomPost post = t.post;
        connect(a, &QAction::triggered, this, [this, post] {
            CustomPost fresh = post;
            // A new id for each use, so picking the same template twice gives two separate posts.
            fresh.id = CustomPost::newID();
            create(fresh);
        });
    }
    templates_->setMenu(menu);
    bottom->addWidget(templates_);
    bottom->addStretch(1);
    leftColumn->addLayout(bottom);
    body->addWidget(left);
    body->addWidget(postsDivider(Qt::Vertical, this));
    auto* right = new QWidget(this);
    detailHost_ = new QVBoxLayout(right);
    detailHost_->setContentsMargins(0, 0, 0, 0);
    body->addWidget(right, 1);
    column->addLayout(body, 1);

    // A model change rebuilds only the list. The detail pane and the draft stay as they are, so a
    // change that arrives in mid-edit doesn't replace what is being typed.
    auto* batcher = new RefreshBatcher([this] { rebuildList(); }, this);
    batcher->watch(&changes, &ModelChanges::changed);

    // Opening: the given row, else the first own post, else the first built-in.
    std::optional<std::string> target = initialSelection;
    // A row id that matches no present post is dropped, so that the fallbacks below apply.
    if (target && !hasRow(*target)) target.reset();
    if (!target && !store().posts().empty()) target = customRowPrefix + store().posts().front().id;
    if (!target) {
        const auto b = builtins();
        if (!b.empty()) target = b.front().id;
    }
    select(target);
}

CustomPostsModel& PostProcessorsSheet::store() const {
    return stores_.customPosts();
}

// The router posts without the user's own. A post is left out only if it has both the custom
// dialect and the row prefix; the own posts are listed from the store instead, so they don't show
// up twice.
std::vector<PostProcessor> PostProcessorsSheet::builtins() const {
    std::vector<PostProcessor> out;
    for (auto& p : JobMachines::routerPosts(plugins_.postProcessors().all()))
        if (!(p.dialect == PostProcessor::Dialect::custom && p.id.starts_with(customRowPrefix))) out.push_back(std::move(p));
    return out;
}

bool PostProcessorsSheet::hasRow(const std::string& row) const {
    if (const auto id = customIDOf(row)) return store().post(*id).has_value();
    const auto b = builtins();
    return std::any_of(b.begin(), b.end(), [&](const PostProcessor& p) { return p.id == row; });
}

// Compares the stored post with the cleaned draft, so an edit that cleaned() undoes doesn't count
// as a change. If the post has gone from the store, the left side is nullopt, which differs from a
// real post, so the draft counts as dirty.
bool PostProcessorsSheet::isDirty() const {
    if (!draft_) return false;
    return store().post(draft_->id) != draft_->cleaned();
}

// Switches rows without asking or saving: a draft still held is dropped, so edits worth keeping
// must be saved first, as leave() does. A built-in row, no row, or an own row whose post is gone
// ends with no draft. selection_ and draft_ are set before the rebuilds because the panes are
// built from them.
void PostProcessorsSheet::select(const std::optional<std::string>& target) {
    selection_ = target;
    draft_.reset();
    if (auto id = customIDOf(target)) draft_ = store().post(*id);
    rebuildList();
    rebuildDetail();
}

// Leaves the current post for another row, or closes the sheet when target is nullopt. A dirty
// draft is saved first, and the user is asked only if save() reports problems. Closing after a
// discard ends in reject(), otherwise in accept().
void PostProcessorsSheet::leave(const std::optional<std::string>& target) {
    if (draft_ && isDirty()) {
        const auto problems = store().save(*draft_);
        if (!problems.empty()) {
            std::string message;
            for (const auto& p : draft_->cleaned().problems()) message += (message.empty() ? "" : " ") + p;
            const std::size_t answer = dialogs_.confirm(
                "Discard your changes?", message,
                {{"Discard", DialogService::Role::destructive}, {"Keep Editing", DialogService::Role::cancel}});
            // Answer 0 is the first button, Discard. Another answer stays on this post with the
            // draft intact.
            if (answer != 0) return;
            draft_.reset();
            if (!target) return reject();
            return select(target);
        }
    }
    if (!target) return accept();
    select(target);
}

void PostProcessorsSheet::create(const CustomPost& post) {
    if (draft_ && isDirty()) store().save(*draft_);
    // The new row is opened under the id that add() returns, not the one passed in. When add()
    // gives nothing, the current row stays open.
    const auto added = store().add(post);
    if (!added) return;
    select(customRowPrefix + added->id);
}

// The edit form's setter, which takes a whole post. It leaves the detail pane standing, since a
// rebuild would replace the very control being edited.
void PostProcessorsSheet::setDraft(CustomPost post) {
    draft_ = std::move(post);
    refreshSaveBar();
    refreshPreview();
}

void PostProcessorsSheet::saveDraft() {
    if (!draft_ || !isDirty()) return;
    // A non-empty result lists problems, so the draft stays open with its edits.
    if (!store().save(*draft_).empty()) return;
    // Selecting the same row again reloads the stored post and redraws the list, where the name
    // may have changed.
    select(selection_);
}

void PostProcessorsSheet::revert() {
    if (!draft_) return;
    // A post deleted elsewhere meanwhile leaves the placeholder.
    draft_ = store().post(draft_->id);
    // The form is built anew so that its controls start from the restored values.
    rebuildDetail();
}

// After the user agrees, removes the post and moves to the first own post left, else to the first
// built-in, else to the placeholder.
void PostProcessorsSheet::deleteDraft() {
    if (!draft_) return;
    const std::size_t answer =
        dialogs_.confirm("Delete “" + draft_->name + "”?",
                                 "It goes from your other devices too. Jobs that use it write their CNC's own format "
                                 "instead.",
                                 {{"Delete", DialogService::Role::destructive}, {"Cancel", DialogService::Role::cancel}});
    if (answer != 0) return;
    store().remove(draft_->id);
    draft_.reset();
    std::optional<std::string> next;
    if (!store().posts().empty()) {
        next = customRowPrefix + store().posts().front().id;
    } else if (const auto b = builtins(); !b.empty()) {
        next = b.front().id;
    }
    select(next);
}

// Measures the cleaned draft, the same form that isDirty() compares, so the count can differ from
// that of the text as typed.
QString PostProcessorsSheet::sizeText() const {
    if (!draft_) return {};
    return QString("%1 of %2 bytes").arg(draft_->cleaned().byteCount()).arg(CustomPost::maxBytes);
}

// Rebuilds the left column from scratch, own posts first and then the built-ins by group. It runs
// on each selection and after model changes, so it also updates the two buttons that depend on the
// post limit.
void PostProcessorsSheet::rebuildList() {
    SheetParts::clear(list_);
    QWidget* host = list_->parentWidget();
    auto row = [&](const QString& title, const std::string& id, const char* symbol) {
        auto* b = new QToolButton(host);
        b->setObjectName(qs("row." + id));
        b->setText(title);
        b->setIcon(symbolIcon(symbol));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setCheckable(true);
        b->setChecked(selection_ == id);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is captured by value, because the row may be clicked long after this function has
        // returned.
        connect(b, &QToolButton::clicked, this, [this, id] { leave(id); });
        list_->addWidget(b);
    };
    list_->addWidget(postsSectionTitle("Yours", host));
    const auto& posts = store().posts();
    if (posts.empty()) list_->addWidget(InspectorStyle::secondaryText("None yet. Start one from a template below.", true, host));
    for (const auto& p : posts) row(qs(p.displayName()), customRowPrefix + p.id, "doc.text");
    for (const auto& group : JobMachines::postGroups(builtins())) {
        list_->addSpacing(10);
        list_->addWidget(postsSectionTitle(qs("Built in: " + group.title), host));
        for (const auto& p : group.items) row(qs(p.name), p.id, "lock");
    }
    list_->addStretch(1);
    // Full starts at exactly maxPosts; with one post fewer, both buttons still work.
    const bool full = static_cast<std::int64_t>(posts.size()) >= CustomPost::maxPosts;
    templates_->setEnabled(!full);
    templates_->setToolTip(full ? qs(maxPostsHelp()) : "Start a post processor from Mach3, Mach4, LinuxCNC or a blank one");
    // The Duplicate button exists only while a built-in is shown. It is updated here too because a
    // model change doesn't rebuild the detail pane.
    if (duplicate_) duplicate_->setEnabled(!full);
}

// Builds one of three panes: a read-only view for a built-in, the editor for a draft, or a hint
// when there is neither, as after an own post was deleted elsewhere.
void PostProcessorsSheet::rebuildDetail() {
    SheetParts::retire(detail_);
    // These point into the pane just retired. Clearing them keeps refreshSaveBar(),
    // refreshPreview() and rebuildList() off the old widgets, since they test for null; each
    // branch below then sets just the ones it creates.
    save_ = revert_ = duplicate_ = nullptr;
    size_ = nullptr;
    problemsHost_ = nullptr;
    problemsCard_ = nullptr;
    preview_ = nullptr;
    detail_ = new QWidget;
    detailHost_->addWidget(detail_);
    auto* row = new QHBoxLayout(detail_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Also sets preview_, so the preview text can be filled only after this has run.
    auto previewColumn = [&](QWidget* parent) {
        auto* col = new QWidget(parent);
        col->setFixedWidth(previewWidth);
        auto* layout = new QVBoxLayout(col);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->addWidget(postsSectionTitle("Preview", col));
        layout->addWidget(InspectorStyle::secondaryText("A 30 mm square, an arch and a bit change, as this post writes them.", true, col));
        preview_ = new QPlainTextEdit(col);
        preview_->setObjectName("preview");
        preview_->setReadOnly(true);
        preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        layout->addWidget(preview_, 1);
        return col;
    };

    const auto b = builtins();
    const auto builtin = std::find_if(b.begin(), b.end(), [&](const PostProcessor& p) { return selection_ == p.id; });
    if (builtin != b.end()) {
        auto* left = new QWidget(detail_);
        left->setMinimumWidth(400);
        auto* col = new QVBoxLayout(left);
        col->setContentsMargins(20, 20, 20, 20);
        col->setSpacing(10);
        auto* name = new QLabel(qs(builtin->name), left);
        QFont f = name->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        name->setFont(f);
        col->addWidget(name);
        col->addWidget(new PostNote(*builtin, left));
        col->addWidget(new AdviceCard(AdviceTone::tip, "Built into Tavren",
                                      "This one can't be changed. Duplicate it to make your own version, or start from "
                                      "a template.",
                                      QString("lock"), std::nullopt, nullptr, left));
        duplicate_ = new QPushButton("Duplicate as My Own…", left);
        duplicate_->setObjectName("duplicate");
        // A copy for the click handler, which runs after b and the iterator into it are gone.
        const PostProcessor post = *builtin;
        connect(duplicate_, &QPushButton::clicked, this, [this, post] { create(CustomPost::duplicate(post)); });
        duplicate_->setEnabled(static_cast<std::int64_t>(store().posts().size()) < CustomPost::maxPosts);
        col->addWidget(duplicate_, 0, Qt::AlignLeft);
        col->addStretch(1);
        row->addWidget(left, 1);
        row->addWidget(postsDivider(Qt::Vertical, detail_));
        row->addWidget(previewColumn(detail_));
        // Written directly, since refreshPreview() does nothing without a draft.
        preview_->setPlainText(qs(CustomPostSample::gcode(post)));
        return;
    }
    if (draft_) {
        auto* left = new QWidget(detail_);
        left->setMinimumWidth(400);
        auto* col = new QVBoxLayout(left);
        col->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(left);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The form reads the draft by reference and writes back a whole post, so there is one
        // working copy, held here. The getter dereferences draft_, which must hold a value
        // whenever the form asks.
        auto* form = new PostEditorForm([this]() -> const CustomPost& { return *draft_; },
                                        [this](CustomPost p) { setDraft(std::move(p)); }, scroll);
        form->setContentsMargins(14, 14, 14, 14);
        scroll->setWidget(form);
        col->addWidget(scroll, 1);
        auto* bar = new QWidget(left);
        auto* barColumn = new QVBoxLayout(bar);
        barColumn->setContentsMargins(14, 8, 14, 10);
        problemsHost_ = new QVBoxLayout;
        barColumn->addLayout(problemsHost_);
        auto* buttons = new QHBoxLayout;
        auto* del = new QPushButton("Delete…", bar);
        del->setObjectName("delete");
        connect(del, &QPushButton::clicked, this, [this] { deleteDraft(); });
        buttons->addWidget(del);
        buttons->addStretch(1);
        size_ = InspectorStyle::secondaryText({}, true, bar);
        size_->setObjectName("size");
        size_->setToolTip(QString("Each post processor syncs to your other devices through your Tavren account, up to "
                                  "%1 bytes.")
                              .arg(CustomPost::maxBytes));
        buttons->addWidget(size_);
        revert_ = new QPushButton("Revert", bar);
        revert_->setObjectName("revert");
        connect(revert_, &QPushButton::clicked, this, [this] { revert(); });
        buttons->addWidget(revert_);
        save_ = new QPushButton("Save", bar);
        save_->setObjectName("save");
        connect(save_, &QPushButton::clicked, this, [this] { saveDraft(); });
        buttons->addWidget(save_);
        barColumn->addLayout(buttons);
        col->addWidget(bar);
        row->addWidget(left, 1);
        row->addWidget(postsDivider(Qt::Vertical, detail_));
        row->addWidget(previewColumn(detail_));
        // These come last because they fill widgets made above: refreshSaveBar() tests only save_,
        // yet also uses revert_, size_ and problemsHost_.
        refreshSaveBar();
        refreshPreview();
        return;
    }
    auto* placeholder = InspectorStyle::secondaryText("Choose a post processor, or start one from a template.", false, detail_);
    placeholder->setObjectName("placeholder");
    placeholder->setAlignment(Qt::AlignCenter);
    row->addWidget(placeholder, 1);
}

void PostProcessorsSheet::refreshSaveBar() {
    if (!draft_ || !save_) return;
    const CustomPost clean = draft_->cleaned();
    const auto problems = clean.problems();
    const bool changed = isDirty();
    // Save needs a change and no problems. Revert needs only a change, so an edit that can't be
    // saved can still be undone.
    save_->setEnabled(changed && problems.empty());
    revert_->setEnabled(changed);
    size_->setText(sizeText());
    // The card is replaced on each call, as its text depends on the current problems. The pointer
    // is cleared in case no new card follows; otherwise the next call would retire the same card
    // again.
    SheetParts::retire(problemsCard_);
    problemsCard_ = nullptr;
    if (!problems.empty()) {
        std::string message;
        for (const auto& p : problems) message += (message.empty() ? "" : " ") + p;
        problemsCard_ = new AdviceCard(AdviceTone::warning, "Not saved yet", qs(message), QString("exclamationmark.triangle"));
        problemsCard_->setObjectName("notSaved");
        problemsHost_->addWidget(problemsCard_);
    }
}

// Runs the sample through the cleaned draft, even while it has problems that block saving.
void PostProcessorsSheet::refreshPreview() {
    if (!draft_ || !preview_) return;
    preview_->setPlainText(qs(CustomPostSample::gcode(PostProcessor(draft_->cleaned()))));
}

// Shows the names of the own posts and opens the sheet that edits them. The list follows the model
// through changes_, so the sheet doesn't have to report back when it closes.
PostProcessorSettingsView::PostProcessorSettingsView(PluginHost& plugins, DialogService& dialogs, Stores& stores,
                                                     ModelChanges& changes, QWidget* parent)
    : QWidget(parent), plugins_(plugins), dialogs_(dialogs), stores_(stores), changes_(changes) {
    setObjectName("PostProcessorSettingsView");
    auto* column = new QVBoxLayout(this);
    auto* box = new QGroupBox("Your CNC post processors", this);
    box->setFixedWidth(460);
    auto* boxColumn = new QVBoxLayout(box);
    rows_ = new QVBoxLayout;
    boxColumn->addLayout(rows_);
    auto* edit = new QPushButton("Edit Post Processors…", box);
    edit->setObjectName("editPosts");
    connect(edit, &QPushButton::clicked, this, [this] {
        // Made on the heap because open() returns at once while the sheet stays up. deleteLater()
        // then frees it when it finishes; otherwise each closed sheet would linger until this
        // parent is destroyed.
        auto* sheet = new PostProcessorsSheet(plugins_, dialogs_, stores_, changes_, std::nullopt, this);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
        sheet->open();
    });
    boxColumn->addWidget(edit, 0, Qt::AlignLeft);
    column->addWidget(box);
    QLabel* footer = InspectorStyle::secondaryText(
        "Tavren has post processors built in for GRBL, Next Wave, grblHAL, FluidNC, Carbide Motion, Mach3, Mach4, "
        "LinuxCNC, UCCNC and Centroid. Make your own from a template or a copy of a built-in. They show in Job Setup "
        "and Save G-code, and sync to your other devices when you're signed in to your Tavren account.",
        true, this);
    footer->setFixedWidth(460);
    footer->setWordWrap(true);
    column->addWidget(footer);
    column->addStretch(1);
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&changes_, &ModelChanges::changed);
    // The watch above answers later changes, so the first fill is done by hand.
    refresh();
}

void PostProcessorSettingsView::refresh() {
    // Old rows go first, so repeated refreshes don't pile up names or leave "None yet." above a
    // new post.
    SheetParts::clear(rows_);
    const auto& posts = stores_.customPosts().posts();
    if (posts.empty()) {
        auto* none = InspectorStyle::secondaryText("None yet.", false, this);
        none->setObjectName("postsNone");
        rows_->addWidget(none);
    }
    for (const auto& p : posts) {
        auto* l = new QLabel(qs(p.displayName()), this);
        l->setObjectName("postRow");
        rows_->addWidget(l);
    }
}

} // namespace quarn
