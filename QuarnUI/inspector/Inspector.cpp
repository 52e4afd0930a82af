/*
 * Shows the properties of the current selection in a scrolling column that is thrown away and
 * built anew when the project, selection, layers or arrays change. Change signals add their topics
 * to pending_ and ask the batcher for a refresh; rebuild() then takes those topics and decides
 * what to do. The add… methods append to stack_ inside the fresh content_, so they may run only
 * from rebuild(). Edits go out through Editing, Toolpaths, Imports, the settings or the optional
 * callbacks in links_. Scroll position, keyboard focus and the aspect lock are carried over from
 * one column to the next.
 */
#include "QuarnUI/inspector/Inspector.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/ViewRequests.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Project/PathArray.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/DetailSection.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/inspector/SelectionEditor.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

using InspectorStyle::Tone;

namespace {

// A change with none of these topics, such as one of View alone, leaves the column as it is.
constexpr ModelChanges::Change rebuildTopics =
    ModelChanges::Change(ModelChanges::Topic::Project) | ModelChanges::Topic::Selection | ModelChanges::Topic::Layers |
    ModelChanges::Topic::Arrays;

QString arrayKindName(ArrayLayoutKind kind) {
    switch (kind) {
    case ArrayLayoutKind::grid: return "Grid";
    case ArrayLayoutKind::circle: return "Circle";
    case ArrayLayoutKind::fill: return "Fill material";
    }
    // Reached just for a value outside the enum; it keeps the function from ending without a
    // result.
    return "Grid";
}

} // namespace

Inspector::Inspector(Facets model, Links links, QWidget* parent)
    : QWidget(parent), model_(model), links_(std::move(links)) {
    setObjectName("Inspector");
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = ViewStyle::columnScroll(this);
    outer->addWidget(scroll_);

    batcher_ = new RefreshBatcher([this] { rebuild(); }, this);
    // Topics are combined with |=, so several changes that arrive before the batcher runs end in
    // one rebuild that knows about them all.
    connect(&model_.changes, &ModelChanges::changed, this, [this](ModelChanges::Change c) {
        pending_ |= c;
        batcher_->request();
    });
    // The list of plugin commands has no topic of its own. Project stands in for it because it is
    // one of the rebuildTopics and so brings the Commands section up to date.
    connect(&model_.plugins, &PluginHost::vectorCommandListChanged, this, [this] {
        pending_ |= ModelChanges::Topic::Project;
        batcher_->request();
    });
    // The first column is built at once and not through the batcher, so the widget has its content
    // when the constructor returns.
    pending_ = rebuildTopics;
    rebuild();
}

// Deletes the content while the members are still alive. Left to QWidget's destructor, the fields
// would go after lockAspect_ and lockFor_ had been destroyed. takeWidget() gives up ownership, so
// the delete is needed.
Inspector::~Inspector() {
    // A focused field commits as it goes, and its commit reads the lock.
    delete scroll_->takeWidget();
}

// One open path gets its own wording; three give “3 of these shapes are open lines.” and the same
// advice. The caller asks for it only when the count is above zero.
std::string Inspector::openLineWarning(std::int64_t openPaths) {
    const std::string tail =
        " A line has no inside or outside, so it can only be cut along the line. Set Side to On, or join its ends "
        "to close it.";
    if (openPaths == 1) return "One of these shapes is an open line." + tail;
    return std::to_string(openPaths) + " of these shapes are open lines." + tail;
}

// Null when the current column has no such section. The pointers belong to content_ and last until
// the next rebuild, so callers should look them up again and not keep them.
QWidget* Inspector::sectionHeading(InspectorSection section) const {
    const auto hit = anchors_.find(section);
    return hit == anchors_.end() ? nullptr : hit->second;
}

// The lock is on unless it was switched off for exactly this selection. Untick it for A and A
// reads false; select B and it reads true; go back to A without touching the box and it reads
// false again, because lockFor_ still holds A.
bool Inspector::lockAspect() const { return lockAspect_ || lockFor_ != model_.editing.selection(); }

// Skips the wait for the batcher. Topics already pending are kept, so a waiting View change is
// still handled. A batched refresh that fires afterwards with nothing new pending finds an empty
// set and does nothing.
void Inspector::rebuildNow() {
    pending_ |= rebuildTopics;
    rebuild();
}

void Inspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Picks up a scroll target that is still waiting when the column comes into view.
    takeScrollRequest();
}

void Inspector::rebuild() {
    const ModelChanges::Change change = pending_;
    // Cleared before the work and not after it. Deleting the old content can make a focused field
    // commit, and the change that follows must stay in pending_ for the next run.
    pending_ = {};
    if (change & rebuildTopics || !content_) {
        // Read now, because setWidget() further down replaces the content the position belongs to.
        const int keptScroll = scroll_->verticalScrollBar()->value();
        // The field the user moved to must keep the focus across the rebuild
        // that the previous field's commit caused.
        QString focusedRow;
        // Climbs from the focused widget towards content_ and takes the first object name it
        // meets. Focus in an unnamed part of the Y field, for instance, gives “selection.y”.
        // Widgets do not survive the rebuild but names do, so a row that should keep its focus
        // needs a stable, unique name.
        if (QWidget* f = QApplication::focusWidget(); f && content_ && content_->isAncestorOf(f))
            for (QWidget* w = f; w && w != content_ && focusedRow.isEmpty(); w = w->parentWidget())
                focusedRow = w->objectName();
        // The headings in the map are about to be deleted with the old column; addHeading() fills
        // it again.
        anchors_.clear();
        // Made without a parent, since the old column stays in the scroll area until the new one
        // is complete. From here on content_ and stack_ mean the new column.
        content_ = new QWidget;
        content_->setObjectName("InspectorContent");
        stack_ = new QVBoxLayout(content_);
        stack_->setContentsMargins(InspectorStyle::spacing, InspectorStyle::spacing, InspectorStyle::spacing,
                                   InspectorStyle::spacing);
        stack_->setSpacing(InspectorStyle::spacing);
        stack_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

        if (model_.editing.selection().empty()) {
            addEmptyState();
        } else {
            const Project& project = model_.document.project();
            addSelectionSection();
            addArrangeSection();
            auto* del = InspectorStyle::button("Delete", "trash", {}, false, content_);
            del->setObjectName("inspector.delete");
            connect(del, &QToolButton::clicked, this, [this] { model_.editing.deleteSelection(std::nullopt, false); });
            QPalette pal = del->palette();
            pal.setColor(QPalette::ButtonText, InspectorStyle::toneColor(Tone::problem, pal));
            del->setPalette(pal);
            stack_->addWidget(del);
            // The cheap test for an empty list comes first, which spares the search in projects
            // without arrays.
            if (!project.arrays->empty())
                if (const auto array = project.arrayContainingAny(model_.editing.selection())) addArraySection(*array);
            if (!model_.plugins.vectorCommandList().empty()) addCommandsSection();
            // A model takes precedence. The picture section needs exactly one selected id, so a
            // picture selected together with a vector does not show it.
            if (const auto m = project.selectedModel(model_.editing.selection())) {
                addModelSection(*m);
            } else if (model_.editing.selection().size() == 1) {
                if (const auto image = project.image(*model_.editing.selection().begin())) addPictureSection(*image);
            }
            if (const auto candidate = model_.toolpaths.detailCandidate()) {
                addHeading("Emboss & Engrave", InspectorSection::detail);
                stack_->addWidget(
                    new DetailSectionView(model_.toolpaths, model_.document, model_.editing, *candidate, content_));
            }
            // Counts the open paths over the whole selection so that one warning can speak for
            // them, however many there are.
            std::int64_t open = 0;
            for (const VectorPath& p : model_.editing.selectedPaths())
                if (!p.closed()) ++open;
            if (open > 0) {
                QLabel* warning = InspectorStyle::caption(qs(openLineWarning(open)), Tone::caution, content_);
                warning->setObjectName("inspector.openLineWarning");
                stack_->addWidget(warning);
            }
        }
        stack_->addStretch(1);
        // Tabbing through a field that shows a rounded size must not resize
        // the design to the rounding.
        for (CommittingNumberField* f : content_->findChildren<CommittingNumberField*>())
            f->state().setMeasuresAgainstShown(true);
        scroll_->setWidget(content_); // deletes the old content
        scroll_->verticalScrollBar()->setValue(keptScroll);
        // If the row no longer exists, for example because the selection changed its kind, the
        // focus is simply not restored.
        if (!focusedRow.isEmpty())
            if (QWidget* row = content_->findChild<QWidget*>(focusedRow)) {
                // A name can sit on a wrapper around the number field or on the focusable widget
                // itself, such as a button or tile. findChild() looks at descendants, so in the
                // second case it returns null and the row takes the focus.
                QWidget* target = row->findChild<CommittingNumberField*>();
                (target ? target : row)->setFocus();
            }
    }
    // Comes after the rebuild so that a change with both kinds of topic scrolls in the new column.
    if (change & ModelChanges::Topic::View) takeScrollRequest();
}

void Inspector::takeScrollRequest() {
    const auto target = model_.view.inspectorScrollTarget();
    if (!target) return;
    // Cleared before it is acted on, so one request scrolls once. Should clearing it raise a View
    // change, the next call finds no target and returns.
    model_.view.setInspectorScrollTarget(std::nullopt);
    const InspectorSection section = target->section;
    // After the column has been rebuilt for the new selection.
    QMetaObject::invokeMethod(
        this,
        [this, section] {
            // The selection may have changed while this call was queued. Rebuilding first makes
            // sure the heading comes from the column that is going to be seen.
            if (pending_ & rebuildTopics) rebuild();
            QWidget* heading = sectionHeading(section);
            // The section may not exist for this selection. The request has already been cleared,
            // so it is dropped and not tried again later.
            if (!heading) return;
            // A freshly built column may not have been laid out yet; without this the heading's
            // position could still be that of an unplaced widget.
            content_->adjustSize();
            // Measured from the top of the content, which is also the unit of the scroll bar: a
            // heading 340 pixels down needs the value 340. Near the end of the column the bar
            // stops at its maximum, and the heading stays below the top edge.
            const int y = heading->mapTo(content_, QPoint(0, 0)).y();
            QScrollBar* bar = scroll_->verticalScrollBar();
            if (!ViewStyle::animationsEnabled) {
                bar->setValue(y);
                return;
            }
            // No start value is set, so the slide begins wherever the bar is. The animation
            // deletes itself when it stops.
            auto* slide = new QPropertyAnimation(bar, "value", this);
            slide->setDuration(scrollMilliseconds);
            slide->setEasingCurve(QEasingCurve::OutCubic);
            slide->setEndValue(y);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        },
        Qt::QueuedConnection);
}

// A heading given a section becomes a scroll target through anchors_. Those without one, such as
// Array and Commands, cannot be reached by a scroll request.
void Inspector::addHeading(const QString& title, std::optional<InspectorSection> section) {
    QWidget* heading = InspectorStyle::heading(title, content_);
    if (section) anchors_[*section] = heading;
    stack_->addWidget(heading);
}

// Its heading is added without a section, so a request to scroll to the selection does nothing
// while nothing is selected. Select All is disabled when the project has no paths.
void Inspector::addEmptyState() {
    addHeading("Selection");
    QLabel* nothing = InspectorStyle::caption("Nothing selected.", Tone::secondary, content_);
    nothing->setFont(font());
    stack_->addWidget(nothing);
    auto* all = new QPushButton("Select All", content_);
    all->setObjectName("inspector.selectAll");
    all->setEnabled(!model_.document.project().paths.empty());
    connect(all, &QPushButton::clicked, this, [this] { model_.editing.selectAll(); });
    stack_->addWidget(all, 0, Qt::AlignLeft);
}

void Inspector::addSelectionSection() {
    addHeading("Selection", InspectorSection::selection);
    QLabel* count = InspectorStyle::caption(qs(SelectionEditor::countText(model_.editing.selection().size())),
                                            Tone::secondary, content_);
    count->setFont(font());
    count->setObjectName("inspector.count");
    stack_->addWidget(count);

    // Needs both a text selection and a host that supplied the callback. Calling an empty
    // std::function would throw, which is why links_ is tested here and in the sections below
    // before a button is made.
    if (model_.editing.selectionIsText() && links_.beginEditText) {
        const std::vector<TextBlock> blocks = model_.editing.selectedTextBlocks();
        if (!blocks.empty()) {
            auto* edit = InspectorStyle::button("Edit Text…", "character.cursor.ibeam",
                                                "Change the words, font or size; toolpaths follow the new letters",
                                                true, content_);
            edit->setObjectName("inspector.editText");
            // The first block is the one opened when several are selected. It is copied into the
            // lambda because the vector ends with this scope.
            const TextBlock block = blocks.front();
            connect(edit, &QToolButton::clicked, this, [this, block] { links_.beginEditText(block); });
            stack_->addWidget(edit, 0, Qt::AlignLeft);
        }
    }

    QFormLayout* form = nullptr;
    QWidget* box = InspectorStyle::twoColumnForm(content_, form);
    const Units units = model_.document.project().job.units;
    const Document* document = &model_.document;
    Editing* editing = &model_.editing;
    // These bindings ask SelectionEditor for the value when they are read, instead of holding a
    // number from the time of building. They capture pointers to the document and the editing
    // model, not references to locals.
    auto lengthRow = [&](const char* title, const char* name, RealBinding binding) {
        QWidget* field = makeLengthField(title, std::move(binding), units, box);
        field->setObjectName(name);
        form->addRow(title, field);
    };
    lengthRow("X", "selection.x",
              {[document, editing] { return SelectionEditor::shown(*document, *editing).x; },
               [document, editing](double v) { SelectionEditor::commitX(*document, *editing, v); }});
    lengthRow("Y", "selection.y",
              {[document, editing] { return SelectionEditor::shown(*document, *editing).y; },
               [document, editing](double v) { SelectionEditor::commitY(*document, *editing, v); }});
    // The lock is looked up when the value is committed, so ticking the box after the column was
    // built still affects the next width or height. This is also why the fields must not outlive
    // the inspector.
    lengthRow("Width", "selection.width",
              {[document, editing] { return SelectionEditor::shown(*document, *editing).width; },
               [this, document, editing](double v) {
                   SelectionEditor::commitWidth(*editing, v, SelectionEditor::lockOn(*document, *editing, lockAspect()));
               }});
    lengthRow("Height", "selection.height",
              {[document, editing] { return SelectionEditor::shown(*document, *editing).height; },
               [this, document, editing](double v) {
                   SelectionEditor::commitHeight(*editing, v, SelectionEditor::lockOn(*document, *editing, lockAspect()));
               }});

    // A selected model swaps the plain aspect lock for a depth field and a lock over three axes,
    // which is stored with the model through Editing and not in lockAspect_.
    if (const auto placed = model_.document.project().selectedModel(model_.editing.selection())) {
        const Uuid id = placed->id;
        lengthRow("Depth", "selection.depth",
                  {[document, id] {
                       for (const PlacedModel& pm : *document->project().models)
                           if (pm.id == id) return pm.depth;
                       return 0.0;
                   },
                   [editing, id](double v) { editing->setModelDepth(id, v); }});
        auto* lock = new QCheckBox("Lock proportions (X/Y/Z)", box);
        lock->setObjectName("selection.lockProportions");
        // Set before toggled is connected, so showing the stored state does not write it back to
        // the model.
        lock->setChecked(placed->lockProportions);
        connect(lock, &QCheckBox::toggled, this, [editing, id](bool on) { editing->setModelProportionsLocked(id, on); });
        form->addRow(lock);
    } else {
        auto* lock = new QCheckBox("Lock aspect ratio", box);
        lock->setObjectName("selection.lockAspect");
        lock->setChecked(lockAspect());
        // Both members have to change together: lockAspect_ counts only while lockFor_ equals the
        // current selection.
        connect(lock, &QCheckBox::toggled, this, [this](bool on) {
            lockAspect_ = on;
            lockFor_ = model_.editing.selection();
        });
        form->addRow(lock);
    }
    stack_->addWidget(box);
}

void Inspector::addArrangeSection() {
    addHeading("Arrange", InspectorSection::arrange);
    auto* grid = new QWidget(content_);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(InspectorStyle::gridSpacing);
    layout->setVerticalSpacing(InspectorStyle::gridSpacing);
    // Places a button in a grid of two columns. Center and Array span both, while the flip and
    // group pairs take one column each.
    auto add = [&](int row, int column, int span, const char* name, const QString& title, const QString& symbol,
                   const QString& help, bool enabled, std::function<void()> action) {
        QToolButton* b = InspectorStyle::button(title, symbol, help, true, grid);
        b->setObjectName(name);
        b->setEnabled(enabled);
        connect(b, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        layout->addWidget(b, row, column, 1, span, Qt::AlignCenter);
    };
    add(0, 0, 2, "arrange.center", "Center", "plus.viewfinder", {}, true,
        [this] { model_.editing.centerSelectionOnMaterial(); });
    add(1, 0, 1, "arrange.flipH", "Flip H", "arrow.left.and.right.righttriangle.left.righttriangle.right", {}, true,
        [this] { model_.editing.mirrorSelection(true); });
    add(1, 1, 1, "arrange.flipV", "Flip V", "arrow.up.and.down.righttriangle.up.righttriangle.down", {}, true,
        [this] { model_.editing.mirrorSelection(false); });
    // Grouping needs at least two selected items; with one the button stays visible but disabled.
    add(2, 0, 1, "arrange.group", "Group", "square.on.square", {}, model_.editing.selection().size() >= 2,
        [this] { model_.editing.groupSelection(); });
    add(2, 1, 1, "arrange.ungroup", "Ungroup", "square.on.square.dashed", {}, true,
        [this] { model_.editing.ungroupSelection(); });
    const Project& project = model_.document.project();
    // A selection that touches an existing array gets no Array… button here, because
    // addArraySection() offers Edit Array… for it.
    const bool inArray = !project.arrays->empty() && project.arrayContainingAny(model_.editing.selection());
    if (!inArray && links_.beginArray) {
        // Frames of pictures and models alone cannot be arrayed.
        bool arrayable = false;
        // One selected id that is not a frame is enough. A circle together with a picture's frame
        // can be arrayed; the frame alone leaves arrayable false and the button disabled.
        for (const Uuid& id : model_.editing.selection()) {
            bool frame = false;
            for (const PlacedImage& i : *project.images) frame = frame || i.frameID == id;
            for (const PlacedModel& pm : *project.models) frame = frame || pm.frameID == id;
            arrayable = arrayable || !frame;
        }
        add(3, 0, 2, "arrange.array", "Array…", "square.grid.3x3",
            "Linked copies in a grid, round a circle, or filling the material", arrayable,
            [this] { links_.beginArray(); });
    }
    stack_->addWidget(grid, 0, Qt::AlignHCenter);
}

void Inspector::addArraySection(const PathArray& array) {
    addHeading("Array");
    // One is added to copyCount() for the total, so a count of 11 in a grid reads “12 copies ·
    // Grid”.
    auto* summary = new QLabel(QString::number(array.copyCount() + 1) + " copies · " +
                                   arrayKindName(array.settings.layout),
                               content_);
    summary->setObjectName("array.summary");
    summary->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, summary->font()));
    stack_->addWidget(summary);
    if (links_.arrayShortRunNote)
        if (const auto note = links_.arrayShortRunNote(array)) {
            QLabel* n = InspectorStyle::caption(qs(*note), Tone::caution, content_);
            n->setObjectName("array.note");
            stack_->addWidget(n);
        }
    // Either button can be absent, depending on which callbacks were supplied. The stretch keeps
    // whatever is there at the left.
    auto* row = new QWidget(content_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (links_.beginArray) {
        QToolButton* edit = InspectorStyle::button("Edit Array…", "square.grid.3x3", {}, true, row);
        edit->setObjectName("array.edit");
        connect(edit, &QToolButton::clicked, this, [this] { links_.beginArray(); });
        layout->addWidget(edit, 0, Qt::AlignVCenter);
    }
    if (links_.breakApartSelectedArray) {
        QToolButton* apart = InspectorStyle::button("Break Apart", "square.grid.3x3.square.badge.ellipsis",
                                                    "Turn the copies into ordinary vectors with the values they show now",
                                                    true, row);
        apart->setObjectName("array.breakApart");
        connect(apart, &QToolButton::clicked, this, [this] { links_.breakApartSelectedArray(); });
        layout->addWidget(apart, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    stack_->addWidget(row);
}

void Inspector::addCommandsSection() {
    addHeading("Commands");
    const std::vector<VectorPath> selected = model_.editing.selectedPaths();
    for (const auto& command : model_.plugins.vectorCommandList()) {
        // An ellipsis marks a command that has parameters; one without them shows its bare title.
        const QString title = qs(command->title()) + (command->parameters().empty() ? "" : "…");
        QToolButton* b = InspectorStyle::button(title, qs(command->symbol()), qs(command->summary()), true, content_);
        b->setObjectName(qs("command." + command->id()));
        // Worked out once, when the column is built. It stays right because a change of selection
        // or project builds the column again.
        b->setEnabled(command->isEnabledInProject(selected, model_.document.project()));
        // command is copied into the lambda, although the loop variable is a reference, so a later
        // press does not depend on the list the loop ran over.
        connect(b, &QToolButton::clicked, this, [this, command] { model_.editing.run(command); });
        stack_->addWidget(b, 0, Qt::AlignLeft);
    }
}

void Inspector::addModelSection(const PlacedModel& placed) {
    const Project& project = model_.document.project();
    const Units units = project.job.units;
    const QString unit = qs(std::string(units.abbreviation()));
    // Takes millimetres and returns the number in the job's units without a unit name; the
    // captions add that themselves.
    auto fmt = [&](double mm) { return qs(units.format(mm)); };
    auto captionRow = [&](const QString& text, Tone tone, const char* name = nullptr) {
        QLabel* label = InspectorStyle::caption(text, tone, content_);
        if (name) label->setObjectName(name);
        stack_->addWidget(label);
    };

    addHeading("3D model", InspectorSection::model);
    QLabel* name = InspectorStyle::calloutName(OutsideText::name(placed.name).text(), content_);
    name->setObjectName("model.name");
    stack_->addWidget(name);

    // Finds the tallest emboss, not the sum. Embosses of 0.5 and 1.2 beside an engraving of 2 give
    // 1.2, as engravings and heights of zero are skipped. Without any emboss the caption is left
    // out.
    double emboss = 0;
    bool anyEmboss = false;
    for (const SurfaceDetail& d : placed.details)
        if (d.carve == SurfaceDetail::Carve::emboss && d.height > 0) {
            emboss = anyEmboss ? std::max(emboss, d.height) : d.height;
            anyEmboss = true;
        }
    if (anyEmboss)
        captionRow("Plus " + fmt(emboss) + " " + unit +
                       " for the emboss: the model sits that much lower so its raised detail tops out at the surface.",
                   Tone::secondary, "model.emboss");

    if (!placed.lockProportions) {
        // The project's own note is preferred; the general sentence is for when it has none.
        const auto note = project.modelProportionNote(placed);
        captionRow(note ? qs(*note)
                        : QString("Proportions unlocked: the depth changes on its own, so the relief will carve flatter "
                                  "or steeper than it was modeled."),
                   Tone::caution, "model.proportions");
    } else {
        captionRow("Proportions locked: resizing the frame scales the depth with it, and a new depth resizes the "
                   "frame, so the carving keeps its shape.",
                   Tone::secondary, "model.proportions");
    }
    const double thickness = project.job.thickness;
    // The small tolerance keeps rounding from raising the warning when the depth equals the
    // thickness. In 18 mm material a depth of 18.0000005 passes and 18.1 is reported.
    if (placed.depth > thickness + 1e-6)
        captionRow("Deeper than the material (" + fmt(thickness) + " " + unit +
                       "): its toolpaths won't calculate until it is shallower.",
                   Tone::problem, "model.depthWarning");
    captionRow("Select it and add 3D Roughing and 3D Finishing toolpaths.", Tone::secondary);

    addHeading("Detail in the model");
    captionRow("Lettering, panel lines and small shapes already modeled in can be traced into vectors, then embossed, "
               "engraved or burned with the laser, and re-cut crisply with a Detail Finishing toolpath.",
               Tone::secondary);
    if (links_.openTraceDetail) {
        QToolButton* trace = InspectorStyle::button("Trace Model Detail…", "scribble.variable", {}, true, content_);
        trace->setObjectName("model.traceDetail");
        connect(trace, &QToolButton::clicked, this, [this] { links_.openTraceDetail(); });
        stack_->addWidget(trace, 0, Qt::AlignLeft);
    }
    // The buttons below hold the id and not the reference to placed, which ends with the rebuild
    // that built them. Editing and Imports are handed the id when pressed.
    const Uuid id = placed.id;
    QToolButton* depthMap = InspectorStyle::button(
        "Save Depth Map…", "photo", "Save the model as a grayscale picture: white is high, black is low.", true, content_);
    depthMap->setObjectName("model.saveDepthMap");
    connect(depthMap, &QToolButton::clicked, this, [this, id] { model_.imports.openDepthMapExport(id); });
    stack_->addWidget(depthMap, 0, Qt::AlignLeft);

    addHeading("Clean up edges");
    captionRow("Remove bumps and spurs hanging off the model. For a single bump, use the Nodes tool on the outline "
               "and delete its points; the model is trimmed to match.",
               Tone::secondary);
    QFormLayout* form = nullptr;
    QWidget* box = InspectorStyle::twoColumnForm(content_, form);
    // The width belongs to the user's settings and not to the project, so it is shared by the
    // models it is used on. The field reads and writes the store directly.
    SettingsStore* settings = &model_.settings;
    QWidget* width = makeLengthField(
        "Remove bumps narrower than",
        {[settings] { return Editing::modelCleanWidth(*settings); },
         [settings](double v) { settings->setValue(Editing::modelCleanWidthKey, v); }},
        units, box);
    width->setObjectName("model.cleanWidth");
    // A label widget is passed to addRow() because a label made from a plain string would not
    // wrap, and this long title would squeeze the field.
    auto* widthLabel = new QLabel("Remove bumps narrower than", box);
    widthLabel->setWordWrap(true);
    form->addRow(widthLabel, width);
    stack_->addWidget(box);
    captionRow("Anything on the model's edge thinner than this is shaved off; the model's size doesn't change.",
               Tone::secondary);
    QToolButton* clean = InspectorStyle::button("Clean Up Edges", "scissors", {}, true, content_);
    clean->setObjectName("model.cleanUp");
    // The width is read at the moment of the press, so a value committed after the column was
    // built is the one used.
    connect(clean, &QToolButton::clicked, this,
            [this, id] { model_.editing.cleanModelEdges(id, Editing::modelCleanWidth(model_.settings)); });
    stack_->addWidget(clean, 0, Qt::AlignLeft);
}

// Gives the picture's name and a pointer to the toolpath for it. There is nothing to edit here;
// its position and size are changed in the selection section, like those of other items.
void Inspector::addPictureSection(const PlacedImage& image) {
    addHeading("Picture", InspectorSection::picture);
    QLabel* name = InspectorStyle::calloutName(OutsideText::name(image.name).text(), content_);
    name->setObjectName("picture.name");
    stack_->addWidget(name);
    stack_->addWidget(InspectorStyle::caption("Engrave it with a Laser Image toolpath.", Tone::secondary, content_));
}

} // namespace quarn
