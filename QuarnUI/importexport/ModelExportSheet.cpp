/*
 * Builds the export dialog's title, format buttons and button row once, and replaces the part
 * between them on each refresh. User choices are written to state_ or step_ and followed by a
 * refresh, either directly or through the batcher, which also carries model changes. refresh picks
 * buildMesh or buildSTEP by the stored format, then sets the busy row and the Export button.
 * Widgets in the body do not survive a refresh, so a choice has to be stored in a model before the
 * body is replaced. The facets are references, and what they name must outlive the dialog.
 */
#include "QuarnUI/importexport/ModelExportSheet.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {

namespace {

QLabel* orangeLine(const QString& text, QWidget* parent) {
    QLabel* l = InspectorStyle::caption(text, InspectorStyle::Tone::caution, parent, false);
    return l;
}

// Returns the row's widget and hands its layout back through the reference, so the caller can fill
// the layout and place the widget. Whatever row pointed to before is overwritten.
QWidget* hRow(QWidget* parent, QHBoxLayout*& row) {
    auto* w = new QWidget(parent);
    row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return w;
}

} // namespace

ModelExportSheet::ModelExportSheet(Facets model, QWidget* parent)
    : QDialog(parent), model_(model),
      state_({.settings = model.settings,
              .toolpaths = model.toolpaths,
              .imports = model.imports,
              .document = model.document,
              .editing = model.editing}),
      step_(model.settings, model.generation, model.imports, model.document) {
    setObjectName("ModelExportSheet");
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(14);
    title_ = InspectorStyle::sheetTitle({}, this);
    title_->setObjectName("modelExport.title");
    column->addWidget(title_);
    // The button index is cast straight to ModelExportFormat, and refresh casts the format back to
    // an index. The labels here must therefore stay in the order of the enum: a new format needs
    // its button at the matching position.
    formatRow_ = SheetParts::segmented({"3MF", "OBJ", "STEP"}, formats_, [this](std::size_t i) {
        state_.setFormat(static_cast<ModelExportFormat>(i));
        refresh();
    }, this);
    formatRow_->setObjectName("modelExport.format");
    column->addWidget(formatRow_);
    // Holds the replaceable body, so that each new one lands between the format row and the
    // buttons.
    holder_ = new QVBoxLayout;
    holder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(holder_);

    QHBoxLayout* buttons = nullptr;
    QWidget* buttonRow = hRow(this, buttons);
    QHBoxLayout* busyLayout = nullptr;
    busyRow_ = hRow(buttonRow, busyLayout);
    auto* spinner = new QProgressBar(busyRow_);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(40);
    busyText_ = InspectorStyle::caption({}, InspectorStyle::Tone::secondary, busyRow_);
    busyText_->setObjectName("modelExport.busy");
    busyText_->setWordWrap(false);
    stop_ = new QPushButton("Stop", busyRow_);
    stop_->setObjectName("modelExport.stop");
    connect(stop_, &QPushButton::clicked, this, [this] {
        step_.stop();
        refresh();
    });
    busyLayout->addWidget(spinner);
    busyLayout->addWidget(busyText_);
    busyLayout->addWidget(stop_);
    buttons->addWidget(busyRow_);
    buttons->addStretch(1);
    cancel_ = new QPushButton("Cancel", buttonRow);
    cancel_->setObjectName("modelExport.cancel");
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Cancelling also stops a STEP export, whereas for a mesh it just closes the dialog. The
        // format row is disabled while a STEP export is busy, so the user cannot switch this sheet
        // to another format and slip past the test.
        if (state_.format() == ModelExportFormat::step) step_.stop();
        reject();
    });
    export_ = new QPushButton("Export…", buttonRow);
    export_->setObjectName("modelExport.export");
    export_->setDefault(true);
    // Both export calls check their own preconditions again, so a click that comes after the state
    // has changed does nothing. The sheet stays open, and the refresh afterwards updates the busy
    // row and the buttons.
    connect(export_, &QPushButton::clicked, this, [this] {
        if (state_.format() == ModelExportFormat::step)
            step_.exportSTEP();
        else
            state_.exportMesh();
        refresh();
    });
    buttons->addWidget(cancel_);
    buttons->addWidget(export_);
    column->addWidget(buttonRow);

    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&model_.changes, &ModelChanges::changed);
    // Runs last because refresh uses the title, format buttons, holder and button row made above.
    refresh();
}

// Brings the whole sheet in line with the two models. It can be called at any time after
// construction and builds a fresh body even if nothing has changed.
void ModelExportSheet::refresh() {
    const bool isSTEP = state_.format() == ModelExportFormat::step;
    title_->setText(qs(state_.title()));
    setWindowTitle(title_->text());
    formats_[static_cast<std::size_t>(state_.format())]->setChecked(true);
    formatRow_->setEnabled(!state_.formatLocked());
    // The old body goes to SheetParts::retire instead of being deleted here, because refresh can
    // be running inside a click signal from one of its own radio buttons. Destroying the sender at
    // that point would leave Qt returning into a dead object. On the first call there is no body
    // yet.
    if (body_) SheetParts::retire(body_);
    body_ = new QWidget(this);
    body_->setObjectName(isSTEP ? "modelExport.step" : "modelExport.mesh");
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(isSTEP ? 12 : 10);
    if (isSTEP)
        buildSTEP(col);
    else
        buildMesh(col);
    holder_->addWidget(body_);

    // Busy states count only for the format on show: a mesh still being built does not bring up
    // the busy row on the STEP side. Stop appears for STEP alone.
    const bool meshBusy = !isSTEP && model_.imports.modelExportBusy();
    const bool stepBusy = isSTEP && step_.busy();
    busyRow_->setVisible(meshBusy || stepBusy);
    stop_->setVisible(stepBusy);
    // The dereference relies on stepBusy, which is true only when stepExportBusy holds a text.
    busyText_->setText(stepBusy ? qs(*model_.imports.stepExportBusy()) : QString("Building the mesh…"));
    // step_.canExport already includes its own busy check, while the mesh model's canExport does
    // not, so that one is added here.
    export_->setEnabled(isSTEP ? step_.canExport() : state_.canExport() && !model_.imports.modelExportBusy());
    // The width is fixed, so this fits the height to the new body.
    adjustSize();
}

// Adds the content choice, the detail choice and the lines that depend on them. Everything is
// parented to body_, so it goes when the body is retired.
void ModelExportSheet::buildMesh(QVBoxLayout* col) {
    auto* content = new QWidget(body_);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    struct Choice {
        const char* title;
        ModelExportKind kind;
        const char* id;
    };
    for (const Choice c : {Choice{"Finished piece (as in the 3D preview)", ModelExportKind::piece, "modelExport.piece"},
                           Choice{"3D model only", ModelExportKind::model, "modelExport.model"}}) {
        auto* radio = new QRadioButton(c.title, content);
        radio->setObjectName(c.id);
        radio->setChecked(state_.kind == c.kind);
        const ModelExportKind kind = c.kind;
        // Uses clicked, not toggled: toggled would also fire for the button being switched off,
        // and this handler would then store the kind the user had just left.
        connect(radio, &QRadioButton::clicked, this, [this, kind] {
            state_.kind = kind;
            refresh();
        });
        cl->addWidget(radio);
    }
    for (const std::string& note : state_.contentNotes())
        cl->addWidget(InspectorStyle::caption(qs(note), InspectorStyle::Tone::secondary, content));
    col->addWidget(content);

    std::vector<QAbstractButton*> details;
    // segmented fills the local list with its buttons, which is needed just long enough to check
    // the current one. Index 0 is Fast and 1 is Best, here and in the handler.
    QWidget* detail = SheetParts::segmented({"Fast", "Best"}, details, [this](std::size_t i) {
        state_.setDetail(i == 0 ? ModelExportDetail::fast : ModelExportDetail::best);
        refresh();
    }, body_);
    detail->setObjectName("modelExport.detail");
    details[state_.detail() == ModelExportDetail::fast ? 0 : 1]->setChecked(true);
    col->addWidget(detail);
    // An empty estimate means that the current choice cannot be exported, and then no label is
    // made.
    if (const std::string estimate = state_.estimateLine(); !estimate.empty()) {
        auto* l = new QLabel(qs(estimate), body_);
        l->setObjectName("modelExport.estimate");
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        l->setFont(f);
        col->addWidget(l);
    }
    if (const std::string missing = state_.missingLine(); !missing.empty()) {
        QHBoxLayout* row = nullptr;
        QWidget* w = hRow(body_, row);
        row->addWidget(orangeLine(qs("⚠ " + missing), w), 1);
        auto* calc = new QPushButton("Calculate", w);
        // This only starts the calculation. The row disappears at a later refresh, once
        // missingLine comes back empty.
        connect(calc, &QPushButton::clicked, this, [this] { model_.generation.computeAllStale(); });
        row->addWidget(calc);
        col->addWidget(w);
    }
    col->addWidget(InspectorStyle::caption(qs(state_.contentDescription()), InspectorStyle::Tone::secondary, body_));
    col->addWidget(InspectorStyle::caption(qs(state_.formatDescription()), InspectorStyle::Tone::secondary, body_));
}

// Lists what the solid will contain and what is left out, then offers the parts-only choice, and
// ends with whatever still stands in the way of the export: the cloud reason or the unaccepted
// notice.
void ModelExportSheet::buildSTEP(QVBoxLayout* col) {
    col->addWidget(InspectorStyle::caption(
        "The exact part: the material minus what the Profile, Pocket, Drill, Helical Bore and Area Clearance "
        "toolpaths remove, with true lines and arcs. Opens as a solid in Fusion 360, SolidWorks, Onshape and FreeCAD.",
        InspectorStyle::Tone::secondary, body_));
    const auto included = step_.included();
    // Built with the parts setting now in effect, so the headings, the rows and the tabs line
    // describe the list that an export would use.
    const CutList list = step_.shownList();
    auto heading = [this](const QString& text, const char* id) {
        auto* l = new QLabel(text, body_);
        l->setObjectName(id);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    col->addWidget(heading(QString("Included (%1)").arg(list.included.size()), "step.includedHeading"));
    if (list.included.empty())
        col->addWidget(InspectorStyle::secondaryText("No enabled, calculated toolpath that STEP can show.", false, body_));
    for (const auto& r : included) {
        QHBoxLayout* row = nullptr;
        QWidget* w = hRow(body_, row);
        auto* check = new QLabel("✔", w);
        check->setStyleSheet("color: #2E9E4F;");
        row->addWidget(check);
        row->addWidget(new QLabel(qs(r.name), w));
        row->addWidget(InspectorStyle::caption(qs(r.detail), InspectorStyle::Tone::secondary, w));
        if (r.through) {
            auto* tag = new QLabel("through", w);
            tag->setObjectName("step.through");
            tag->setStyleSheet("QLabel { background: rgba(128,128,128,0.18); border-radius: 7px; padding: 1px 5px; }");
            row->addWidget(tag);
        }
        row->addStretch(1);
        col->addWidget(w);
    }
    // With nothing skipped, the heading and the advice about other formats are both left out.
    const auto skipped = step_.skipped();
    if (!skipped.empty()) {
        col->addWidget(heading(QString("Skipped (%1)").arg(skipped.size()), "step.skippedHeading"));
        for (const auto& r : skipped) {
            QHBoxLayout* row = nullptr;
            QWidget* w = hRow(body_, row);
            w->setObjectName("step.skipped");
            row->addWidget(InspectorStyle::secondaryText("⊖", false, w));
            row->addWidget(new QLabel(qs(r.name), w));
            QLabel* reason = InspectorStyle::caption(qs(r.detail), InspectorStyle::Tone::secondary, w);
            reason->setObjectName("step.reason");
            row->addWidget(reason, 1);
            col->addWidget(w);
        }
        col->addWidget(InspectorStyle::caption("For V-carves, 3D and laser work, export 3MF or OBJ instead.",
                                               InspectorStyle::Tone::secondary, body_));
    }
    if (const std::string missing = state_.missingLine(); !missing.empty()) {
        QHBoxLayout* row = nullptr;
        QWidget* w = hRow(body_, row);
        row->addWidget(orangeLine(qs("⚠ " + missing), w), 1);
        auto* calc = new QPushButton("Calculate", w);
        connect(calc, &QPushButton::clicked, this, [this] { model_.generation.computeAllStale(); });
        row->addWidget(calc);
        col->addWidget(w);
    }
    auto* parts = new QCheckBox("Parts only (drop the waste around through-cuts)", body_);
    parts->setObjectName("step.partsOnly");
    // The state is set before the signal is connected. The other way round, ticking the box during
    // a rebuild would be taken for the user's own choice, fixing the default for good and asking
    // for another refresh.
    parts->setChecked(step_.effectivePartsOnly());
    // Without a through-cut there is no waste to drop, so the box is disabled; during an export
    // the choice is locked.
    parts->setEnabled(!step_.busy() && step_.throughPresent());
    connect(parts, &QCheckBox::toggled, this, [this](bool on) {
        step_.setPartsOnly(on);
        // Asks the batcher instead of calling refresh, so the body is not replaced directly from
        // this handler of one of its own widgets.
        batcher_->request();
    });
    col->addWidget(parts);
    if (list.partsOnlyDropsTabs())
        col->addWidget(InspectorStyle::caption("\u2139 Tabs are left off: a tabbed part would still be joined to its waste.",
                                               InspectorStyle::Tone::secondary, body_));
    // A cloud reason comes before the notice: there is no point in asking for consent while the
    // service cannot be used. With neither, nothing is added here.
    if (const auto reason = step_.cloudReason()) {
        QLabel* l = orangeLine(qs(*reason + " Or export 3MF or OBJ instead."), body_);
        l->setObjectName("step.cloudReason");
        col->addWidget(l);
    } else if (!step_.noticeAccepted()) {
        auto* box = new QWidget(body_);
        box->setObjectName("step.notice");
        box->setAttribute(Qt::WA_StyledBackground);
        // The dot in the object name is escaped, since a bare one would start a class selector in
        // the style sheet. Selecting by name keeps the fill and rounding off the label and button
        // inside.
        box->setStyleSheet("#step\\.notice { background: rgba(255, 204, 0, 0.18); border-radius: 8px; }");
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(10, 10, 10, 10);
        bl->setSpacing(8);
        auto* text = new QLabel("The cut list (shapes and depths, no G-code) is sent to Quarn Cloud, built into a STEP "
                                "file, and deleted within an hour. Nothing else is sent.",
                                box);
        text->setWordWrap(true);
        bl->addWidget(text);
        auto* cont = new QPushButton("Continue", box);
        cont->setObjectName("step.continue");
        connect(cont, &QPushButton::clicked, this, [this] {
            // Once accepted, the next refresh leaves the notice out and lets canExport pass, if
            // its other conditions hold.
            step_.acceptNotice();
            batcher_->request();
        });
        bl->addWidget(cont, 0, Qt::AlignLeft);
        col->addWidget(box);
    }
}

} // namespace quarn
