/*
 * Lets the user pick one tool from the library and passes it to a callback before closing. The
 * list, the material switch and outside model changes all lead to refresh, which redraws
 * everything from the stores, the document and selected_. The selection is kept as an id and
 * looked up when needed, so it survives edits to the tool. The switch's value lives with the
 * opener and is reached through allMaterials_. The stores and the document are held by reference
 * and must outlive the sheet.
 */
#include "QuarnUI/toollibrary/ToolBrowserSheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"
#include "QuarnUI/toollibrary/ToolListView.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

QFrame* browserDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    ViewStyle::tint(line,
                    [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p, 0.3)); });
    return line;
}

void secondaryCaption(QLabel* label) {
    label->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, label->font()));
    ViewStyle::tint(label, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
}

} // namespace

ToolBrowserSheet::ToolBrowserSheet(const Stores& stores, const Document& document, ModelChanges& changes,
                                   const Uuid& current, AllMaterials allMaterials,
                                   std::function<void(const Tool&)> onChoose, QWidget* parent)
    : QDialog(parent), stores_(stores), document_(document), allMaterials_(std::move(allMaterials)), onChoose_(std::move(onChoose)),
      selected_(current) {
    setObjectName("toolBrowserSheet");
    setWindowTitle("Choose a Bit");
    setFixedSize(520, 560);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 14, 0, 0);
    col->setSpacing(0);
    auto* title = new QLabel("Choose a Bit", this);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, font()));
    title->setAlignment(Qt::AlignHCenter);
    col->addWidget(title);
    list_ = new ToolListView(this);
    col->addWidget(list_, 1);
    col->addWidget(browserDivider(this));
    auto* materialRow = new QHBoxLayout;
    materialRow->setContentsMargins(12, 6, 12, 6);
    all_ = new QCheckBox("Show bits for every material", this);
    all_->setObjectName("allMaterials");
    caption_ = new QLabel(this);
    caption_->setObjectName("materialCaption");
    caption_->setToolTip("Bits not marked for any material are hidden. Mark them in the Tool Library (Materials \u203A "
                         "Mark\u2026).");
    secondaryCaption(caption_);
    materialRow->addWidget(all_);
    materialRow->addStretch(1);
    materialRow->addWidget(caption_);
    col->addLayout(materialRow);
    col->addWidget(browserDivider(this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    detail_ = new QLabel(this);
    detail_->setObjectName("bitDetail");
    detail_->setWordWrap(true);
    secondaryCaption(detail_);
    auto* cancel = new QPushButton("Cancel", this);
    choose_ = new QPushButton("Choose", this);
    choose_->setObjectName("choose");
    // As the dialog's default button it also answers the Enter key.
    choose_->setDefault(true);
    buttons->addWidget(detail_, 1);
    buttons->addWidget(cancel);
    buttons->addWidget(choose_);
    col->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(choose_, &QPushButton::clicked, this, [this] {
        // The tool is looked up at the click, so the callback gets its present values, and nothing
        // happens if it has left the library.
        if (const auto t = selectedTool()) choose(*t);
    });
    connect(all_, &QCheckBox::toggled, this, [this](bool on) {
        // The new value must be stored first, because refresh reads it back through get.
        allMaterials_.set(on);
        refresh();
    });
    // The id may be empty, which clears the selection; refresh then hides the detail and disables
    // Choose.
    list_->onSelect = [this](std::optional<Uuid> id) {
        selected_ = id;
        refresh();
    };
    // The list can choose a tool directly, without the button; both ways end in choose.
    list_->onChoose = [this](const Tool& tool) { choose(tool); };

    // Created once all the widgets exist, since refresh uses them. The direct call after it fills
    // the sheet for the first time.
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&changes, &ModelChanges::changed);
    refresh();
}

// Searches the whole library, not the filtered list. An id that is no longer there gives no tool.
std::optional<Tool> ToolBrowserSheet::selectedTool() const {
    for (const Tool& t : stores_.toolLibrary().tools())
        if (selected_ && t.id == *selected_) return t;
    return std::nullopt;
}

void ToolBrowserSheet::choose(const Tool& tool) {
    // At most once, right before closing.
    if (chosen_) return;
    // Set before the callback runs, so a second choice arriving during it is ignored.
    chosen_ = true;
    // The callback runs while the dialog is still open, so the opener has the tool by the time
    // accept reports the result.
    if (onChoose_) onChoose_(tool);
    accept();
}

void ToolBrowserSheet::refresh() {
    const JobSetup& job = document_.project().job;
    const bool all = allMaterials_.get();
    const WoodSpecies species = job.species;
    // An empty filter shows each tool. The species is captured by value because the list may keep
    // the filter after this call. The current search is passed back in, so a refresh doesn't clear
    // what the user typed.
    list_->update(
        stores_.toolLibrary().tools(), job.units,
        all ? ToolLibraryRules::Filter() : [species](const Tool& t) { return t.suits(species); },
        all ? std::string() : "only " + std::string(species.rawValue()), list_->search());
    list_->setSelected(selected_);
    {
        // Without the blocker, a changed check state would fire toggled, which stores the value
        // and calls refresh again.
        QSignalBlocker b(all_);
        all_->setChecked(all);
    }
    // The caption explains the material filter, so it is hidden when the filter is off.
    caption_->setVisible(!all);
    caption_->setText(QString::fromStdString(ToolLibraryRules::browserCaption(
        species.shortLabel(), ToolLibraryRules::unmarkedCount(stores_.toolLibrary().tools()))));
    const auto tool = selectedTool();
    detail_->setVisible(tool.has_value());
    // A bit's detail names its folder, which may come from elsewhere.
    detail_->setText(tool ? OutsideText::line(ToolLibraryRules::detail(*tool, job.units)).text() : QString());
    choose_->setEnabled(tool.has_value());
}

} // namespace quarn
