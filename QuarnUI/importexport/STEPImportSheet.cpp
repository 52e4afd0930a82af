/*
 * Builds the dialog that offers a pending STEP import and the strip that shows over its parent
 * while a conversion runs. The dialog's handlers pass each choice to the model in state_ and then
 * call refresh(), which reads every box, text and enabled state back from that model. A re-read
 * for another side ends later and arrives through the model's changed callback, which leads to the
 * same refresh(). The strip follows the same pattern with Imports as its source and ModelChanges
 * as its trigger.
 */
#include "QuarnUI/importexport/STEPImportSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

// A check box with its title over a wrapping caption.
QWidget* captionedBox(const char* id, QCheckBox*& box, QLabel*& title, QLabel*& caption, QWidget* parent) {
    // The two labels take their object names from the box's id: "stepImport.model" gives
    // "stepImport.modelTitle" and "stepImport.modelCaption", the names label() can look up. The
    // three pointers go back through the reference parameters, while the widgets belong to w and
    // so to parent.
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    box = new QCheckBox(w);
    box->setObjectName(id);
    row->addWidget(box, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    title = new QLabel(w);
    title->setObjectName(QString(id) + "Title");
    caption = InspectorStyle::caption({}, InspectorStyle::Tone::secondary, w);
    caption->setObjectName(QString(id) + "Caption");
    col->addWidget(title);
    col->addWidget(caption);
    row->addLayout(col, 1);
    return w;
}

} // namespace

// The widgets are built with many of their texts empty, and the refresh() at the end fills them
// in. That call must stay last, since it touches nearly every member widget set up here.
STEPImportSheet::STEPImportSheet(SettingsStore& settings, Imports& imports, const Document& document, Messages& messages,
                                 STEPImport pending, QWidget* parent)
    : QDialog(parent), state_(settings, imports, document, messages, std::move(pending)) {
    setObjectName("STEPImportSheet");
    setWindowTitle("Import STEP");
    setFixedWidth(sheetWidth);
    // The model calls this once a re-read was applied or failed. state_ is a member, so the
    // callback can't outlive the sheet it captures.
    state_.changed = [this] { refresh(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = InspectorStyle::sheetTitle("Import STEP", this);
    title->setContentsMargins(inset, inset, inset, 0);
    column->addWidget(title);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(inset, 4, inset, 0);
    nameRow->setSpacing(6);
    nameRow->addWidget(InspectorStyle::secondaryText(qs(state_.fileName()), false, this));
    auto* badge = new QLabel("STEP", this);
    badge->setStyleSheet("QLabel { background: rgba(128,128,128,0.18); border-radius: 8px; padding: 1px 5px; }");
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    nameRow->addWidget(badge);
    nameRow->addStretch(1);
    column->addLayout(nameRow);

    auto* body = new QWidget(this);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(inset, 10, inset, 0);
    sections->setSpacing(10);
    QFormLayout* form = nullptr;
    QGroupBox* part = SheetParts::formSection({}, form, body);
    side_ = new QComboBox(part);
    side_->setObjectName("stepImport.side");
    // Each entry carries its view's number as item data. The list is sorted by label, so a row's
    // index says nothing about the view; both the handler below and refresh() go through the data.
    for (STEPOutlines::View v : STEPImportSheetModel::sideOrder())
        side_->addItem(qs(std::string(STEPOutlines::label(v))), static_cast<int>(v));
    // activated fires only when the user picks an entry. With currentIndexChanged, the
    // setCurrentIndex() in refresh() would come back here as if it were a new choice.
    connect(side_, &QComboBox::activated, this, [this](int i) {
        state_.reread(static_cast<STEPOutlines::View>(side_->itemData(i).toInt()));
        // The re-read has only been started at this point; refreshing now shows the spinner and
        // locks the picker and Import until the answer is in.
        refresh();
    });
    form->addRow("Looking at", side_);
    auto* sizeRow = new QWidget(part);
    auto* sl = new QHBoxLayout(sizeRow);
    sl->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(sizeRow);
    // A range of 0 to 0 turns a Qt progress bar into a moving busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(40);
    spinner_ = bar;
    size_ = new QLabel(sizeRow);
    size_->setObjectName("stepImport.size");
    size_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sl->addWidget(spinner_);
    sl->addWidget(size_, 1);
    form->addRow("Part size", sizeRow);
    solids_ = SheetParts::caption({}, part);
    solids_->setObjectName("stepImport.solids");
    form->addRow(solids_);
    sections->addWidget(part);

    QFormLayout* roads = nullptr;
    QGroupBox* importBox = SheetParts::formSection("Import", roads, body);
    roads->addRow(captionedBox("stepImport.outlines", outlines_, outlineTitle_, outlineCaption_, importBox));
    // toggled also fires when code changes the box, which is why refresh() blocks the signals of
    // all three boxes while it sets them.
    connect(outlines_, &QCheckBox::toggled, this, [this](bool on) {
        state_.outlines = on;
        refresh();
    });
    QLabel* toolpathsCaption = nullptr;
    roads->addRow(captionedBox("stepImport.toolpaths", toolpaths_, toolpathsTitle_, toolpathsCaption, importBox));
    toolpathsCaption->setText("A Pocket per depth, holes cut through and an outside Profile with tabs. Check the bits "
                              "and depths before cutting.");
    connect(toolpaths_, &QCheckBox::toggled, this, [this](bool on) {
        state_.toolpaths = on;
        refresh();
    });
    QLabel* modelTitle = nullptr;
    roads->addRow(captionedBox("stepImport.model", model3D_, modelTitle, modelCaption_, importBox));
    modelTitle->setText("3D model for 3D Roughing and Finishing");
    connect(model3D_, &QCheckBox::toggled, this, [this](bool on) {
        state_.model3D = on;
        refresh();
    });
    notice_ = new QWidget(importBox);
    notice_->setObjectName("stepImport.notice");
    notice_->setAttribute(Qt::WA_StyledBackground);
    // The dot in the object name is escaped, since a bare dot in a style sheet selector would
    // start a class name. Selecting by name also keeps the tint off the label and button inside.
    notice_->setStyleSheet("#stepImport\\.notice { background: rgba(255, 204, 0, 0.18); border-radius: 8px; }");
    auto* nl = new QVBoxLayout(notice_);
    nl->setContentsMargins(10, 10, 10, 10);
    nl->setSpacing(8);
    auto* noticeText = new QLabel("The STEP file is uploaded to Quarn Cloud, converted, and deleted within an hour. "
                                  "Nothing else is sent.",
                                  notice_);
    noticeText->setWordWrap(true);
    nl->addWidget(noticeText);
    auto* cont = new QPushButton("Continue", notice_);
    cont->setObjectName("stepImport.continue");
    // Accepting hides the notice on the next refresh and lets an import of the 3D model alone go
    // ahead, because canImport() asks for the accepted notice in that case.
    connect(cont, &QPushButton::clicked, this, [this] {
        state_.acceptNotice();
        refresh();
    });
    nl->addWidget(cont, 0, Qt::AlignLeft);
    roads->addRow(notice_);
    sections->addWidget(importBox);
    if (!state_.pending().analysis.warnings.empty()) {
        auto* warnings = new QWidget(body);
        auto* wl = new QVBoxLayout(warnings);
        wl->setContentsMargins(0, 0, 0, 0);
        for (const std::string& w : state_.pending().analysis.warnings)
            wl->addWidget(InspectorStyle::caption(qs("⚠ " + w), InspectorStyle::Tone::caution, warnings));
        sections->addWidget(warnings);
    }
    column->addWidget(body);
    column->addStretch(1);

    import_ = SheetParts::cancelAndCommit(this, column, "Import", "stepImport", inset, [this] {
        // Checked here as well as inside import(), which just returns when it may not run; without
        // this line the sheet would then close with nothing imported.
        if (!state_.canImport()) return;
        state_.import();
        accept();
    });
    refresh();
}

// Searches the whole widget tree by object name and gives null when no label has that name.
QLabel* STEPImportSheet::label(const char* name) const { return findChild<QLabel*>(name); }

// Brings every widget in line with state_. It can be called at any time and as often as needed,
// since it changes no choice.
void STEPImportSheet::refresh() {
    const bool busy = state_.rereading();
    // The picker follows the view the current analysis belongs to, and that changes only when a
    // re-read succeeds. After a failed one it therefore stands on the side whose figures are still
    // shown.
    side_->setCurrentIndex(side_->findData(static_cast<int>(state_.pending().view)));
    side_->setEnabled(!busy);
    spinner_->setVisible(busy);
    size_->setText(qs(state_.partSize()));
    solids_->setText(qs(state_.solidsCaption()));
    const bool something = state_.somethingToImport();
    // The blockers last to the end of the function. Without them each setChecked() that changes a
    // box would run its toggled handler, which calls refresh() again from inside this one.
    const QSignalBlocker a(outlines_), b(toolpaths_), c(model3D_);
    outlines_->setChecked(state_.outlines);
    outlines_->setEnabled(something);
    outlineTitle_->setText(qs(STEPImportSheetModel::outlineTitle(
        state_.outlineCount(), static_cast<int>(state_.pending().analysis.faces.size()))));
    outlineCaption_->setText(qs(state_.outlineCaption()));
    toolpaths_->setChecked(state_.toolpaths);
    // Suggested toolpaths are cut along the imported outlines, so the box is locked while outlines
    // are off. Its tick is kept and counts again once they are back on.
    toolpaths_->setEnabled(state_.outlines && something);
    toolpathsTitle_->setText(qs(state_.toolpathsTitle()));
    model3D_->setChecked(state_.model3D);
    // Depends on the cloud only, not on the outlines: a side with no flat faces can still bring in
    // the 3D model.
    model3D_->setEnabled(state_.cloudAvailable());
    modelCaption_->setText(qs(state_.modelCaption()));
    notice_->setVisible(state_.showsNotice());
    import_->setEnabled(state_.canImport());
    // The width is fixed, but wrapped captions and the notice coming or going change the height
    // needed.
    adjustSize();
}

QDialog* makeSTEPImportSheet(SettingsStore& settings, Imports& imports, const Document& document, Messages& messages,
                             QWidget* parent) {
    // With no pending import there is nothing to show and the result is null, so callers must
    // check it before use.
    if (!imports.stepImport()) return nullptr;
    return new STEPImportSheet(settings, imports, document, messages, *imports.stepImport(), parent);
}

STEPBusyStrip::STEPBusyStrip(Imports& imports, ModelChanges& changes, QWidget* parent)
    : QWidget(parent), imports_(imports) {
    setObjectName("stepBusyStrip");
    // A QWidget subclass doesn't paint a style sheet background by itself; this attribute makes it
    // do so.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#stepBusyStrip { background: palette(window); border-radius: 8px; }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);
    bar->setMaximumWidth(40);
    text_ = new QLabel(this);
    text_->setObjectName("stepBusyStrip.text");
    auto* stop = new QPushButton("Stop", this);
    stop->setObjectName("stepBusyStrip.stop");
    connect(stop, &QPushButton::clicked, this, [this] { imports_.stopSTEPConversion(); });
    row->addWidget(bar);
    row->addWidget(text_);
    row->addWidget(stop);
    // The strip has no signal of its own to wait for: starting, progress and end of a conversion
    // all reach it as model changes.
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&changes, &ModelChanges::changed);
    refresh();
}

void STEPBusyStrip::refresh() {
    const auto& busy = imports_.stepBusy();
    // The busy text is present only while there is something to report, so its presence alone
    // decides whether the strip shows.
    setVisible(busy.has_value());
    if (busy) {
        text_->setText(qs(*busy));
        adjustSize();
        // Centers the strip 12 pixels below the parent's top edge: a 200 wide strip in a 1000 wide
        // parent goes to x = 400. The size must be adjusted to the new text first, or the old
        // width would be used.
        if (parentWidget()) move((parentWidget()->width() - width()) / 2, 12);
        raise();
    }
}

} // namespace quarn
