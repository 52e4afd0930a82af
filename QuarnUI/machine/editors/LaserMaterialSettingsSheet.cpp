/*
 * Shows the library's laser tools as material settings, grouped in a list beside an editor for the
 * selected one. The library holds the data, and the dialog keeps only the selected id, from which
 * refresh rebuilds the list and showSelection chooses the page on the right. Adding, editing and
 * deleting change the library first and then refresh, directly or through select. While the list
 * is being filled a flag silences its selection signal, so that rebuilding does not count as a
 * choice by the user.
 */
#include "QuarnUI/machine/editors/LaserMaterialSettingsSheet.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/toollibrary/ToolEditor.h"

namespace quarn {

namespace {

// Holds the tool's id as text on setting rows. Section rows leave it unset, so it reads there as
// an empty string.
constexpr int idRole = Qt::UserRole + 1;

QFrame* materialsDivider(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The tiers "Laser", "Wood", "Birch" give "Wood / Birch". A folder with a single tier, or whose
// first tier is not "Laser", comes back unchanged, so the heading still names it in full.
std::string LaserMaterialSettingsSheet::folderTitle(const std::string& folder) {
    const auto tiers = ToolHierarchy::tiers(folder);
    if (tiers.size() < 2 || tiers.front() != "Laser") return folder;
    std::string title;
    for (std::size_t i = 1; i < tiers.size(); ++i) title += (i > 1 ? " / " : "") + tiers[i];
    return title;
}

// Power is a fraction and the feed is in millimetres a minute: 0.3 and 3000 read as "30%" and
// "3000 mm/min", or as "118 in/min" (3000 / 25.4) with inches. The beam stays in millimetres for
// both units.
std::string LaserMaterialSettingsSheet::detail(const Tool& tool, Units units) {
    const bool inches = units == Units::inches;
    return fmt::format("{:.0f}% \u00b7 {:.0f} {} \u00b7 beam {} mm", tool.laserPower * 100,
                       inches ? tool.feedRate / 25.4 : tool.feedRate, inches ? "in/min" : "mm/min",
                       ToolNaming::number(tool.diameter));
}

// The library is held by reference and used by the editor's callbacks too, so it must outlive the
// dialog. The list, both pages and the delete button have to exist before the closing refresh,
// which touches them all.
LaserMaterialSettingsSheet::LaserMaterialSettingsSheet(ToolLibrary& library, Units units, WoodSpecies material,
                                                       std::optional<Uuid> selected, QWidget* parent)
    : QDialog(parent), library_(library), units_(units), material_(material), selected_(selected) {
    setObjectName("laserMaterialSettings");
    setWindowTitle("Material Settings");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(680, 480);
    resize(760, 560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = InspectorStyle::sheetTitle("Material Settings", this);
    title->setContentsMargins(20, 20, 20, 0);
    column->addWidget(title);
    QLabel* help = InspectorStyle::secondaryText(
        "Power and speed starting points by material. A laser toolpath picks one in its Laser section (Preset), and "
        "\u201cSave as preset\u2026\u201d there adds one here. Test on scrap: the right settings depend on the module "
        "and the material.",
        false, this);
    help->setWordWrap(true);
    help->setContentsMargins(20, 4, 20, 10);
    column->addWidget(help);
    column->addWidget(materialsDivider(this, false));

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    list_ = new QTreeWidget(this);
    list_->setObjectName("materialSettingsList");
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFixedWidth(300);
    list_->setFrameShape(QFrame::NoFrame);
    middle->addWidget(list_);
    middle->addWidget(materialsDivider(this, true));
    pane_ = new QStackedWidget(this);
    auto* empty = new QLabel("Select a setting", pane_);
    empty->setObjectName("selectASetting");
    empty->setAlignment(Qt::AlignCenter);
    empty->setForegroundRole(QPalette::PlaceholderText);
    // Added first, so this is page 0, which showSelection picks by its index.
    pane_->addWidget(empty);
    editor_ = new ToolEditor(
        [this](const Uuid& id) -> std::optional<Tool> {
            // Looks the tool up afresh at each call and returns a copy. An id that has left the
            // library, or that belongs to another type of tool, gives nothing.
            for (const Tool& t : library_.tools())
                if (t.id == id && t.type == ToolType::laser) return t;
            return std::nullopt;
        },
        [this](const Uuid& id, const std::function<void(Tool&)>& edit) {
            // By id, so an edit never lands on a tool that moved in the list meanwhile.
            if (library_.editTool(id, edit)) refresh();
        },
        pane_);
    pane_->addWidget(editor_);
    middle->addWidget(pane_, 1);
    column->addLayout(middle, 1);
    column->addWidget(materialsDivider(this, false));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    auto* add = new QPushButton(symbolIcon("plus"), "New Setting", this);
    add->setObjectName("materialSettings.new");
    // Keeps Return with Done, the default button, instead of letting a focused New Setting or
    // Delete take it over.
    add->setAutoDefault(false);
    delete_ = new QPushButton(symbolIcon("minus"), "Delete", this);
    delete_->setObjectName("materialSettings.delete");
    delete_->setAutoDefault(false);
    auto* done = new QPushButton("Done", this);
    done->setObjectName("materialSettings.done");
    done->setDefault(true);
    buttons->addWidget(add);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &LaserMaterialSettingsSheet::addSetting);
    connect(delete_, &QPushButton::clicked, this, &LaserMaterialSettingsSheet::askDelete);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Clearing the list and setting the current row in refresh can both emit this signal;
        // without the guard, select would start another refresh inside the first.
        if (filling_) return;
        const auto items = list_->selectedItems();
        // An emptied selection changes nothing: the selected id and the editor stay as they are.
        if (items.isEmpty()) return;
        // The id is copied out before select runs, because its refresh deletes the items this list
        // points to.
        const QString id = items.front()->data(0, idRole).toString();
        if (!id.isEmpty()) select(Uuid::parse(id.toStdString()));
    });

    // On appearing: the first setting of the first section, unless one was given.
    if (!selected_) {
        const auto groups = LaserPresetPicker::groups(library_.tools(), material_);
        if (!groups.empty() && !groups.front().tools.empty()) selected_ = groups.front().tools.front().id;
    }
    refresh();
}

// Rebuilds every row from the library and finds the current one again by id, since the old items
// are gone after clear. If no group lists the selected id, no row is made current but the id is
// kept.
void LaserMaterialSettingsSheet::refresh() {
    filling_ = true;
    list_->clear();
    QTreeWidgetItem* current = nullptr;
    for (const auto& group : LaserPresetPicker::groups(library_.tools(), material_)) {
        auto* section = new QTreeWidgetItem(list_, {QString::fromStdString(folderTitle(group.folder))});
        // Enabled but not selectable, so a heading looks normal and cannot become the selection.
        section->setFlags(Qt::ItemIsEnabled);
        QFont bold = section->font(0);
        bold.setBold(true);
        section->setFont(0, bold);
        for (const Tool& tool : group.tools) {
            QString name = QString::fromStdString(tool.name);
            // The name and its details are two lines of one cell, so the row's text contains a
            // line break.
            auto* row = new QTreeWidgetItem(section, {name + "\n" + QString::fromStdString(detail(tool, units_))});
            row->setData(0, idRole, QString::fromStdString(tool.id.string()));
            row->setToolTip(0, name);
            if (selected_ && tool.id == *selected_) current = row;
        }
    }
    list_->expandAll();
    if (current) list_->setCurrentItem(current);
    filling_ = false;
    showSelection();
}

// The id is stored first because refresh reads it to mark the row and to fill the editor. An empty
// id leads to the "Select a setting" page.
void LaserMaterialSettingsSheet::select(const std::optional<Uuid>& id) {
    selected_ = id;
    refresh();
}

bool LaserMaterialSettingsSheet::showsEditor() const { return pane_->currentWidget() == editor_; }

// Checks the id against the library rather than the list, so a tool that is gone or is not a laser
// shows the empty page and never reaches the editor.
void LaserMaterialSettingsSheet::showSelection() {
    delete_->setEnabled(selected_.has_value());
    const auto& tools = library_.tools();
    const bool found = selected_ && std::any_of(tools.begin(), tools.end(), [&](const Tool& t) {
                           return t.id == *selected_ && t.type == ToolType::laser;
                       });
    if (found) {
        editor_->show(*selected_, units_);
        pane_->setCurrentWidget(editor_);
    } else {
        pane_->setCurrentIndex(0);
    }
}

void LaserMaterialSettingsSheet::addSetting() {
    Tool tool = Tool::laser("New setting", "My Materials", 0.3, 3000, 0.1);
    // Works on a copy of the tools and hands the whole list back. push_back copies the new tool as
    // well, so its id can still be read after the list has been moved away.
    auto tools = library_.tools();
    tools.push_back(tool);
    library_.setTools(std::move(tools));
    select(tool.id);
}

// open returns at once, so the deletion happens in the buttonClicked handler, and the box must
// live on the heap until closing deletes it. The handler acts on whatever is selected when the
// button is pressed.
void LaserMaterialSettingsSheet::askDelete() {
    if (!selected_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, "Delete this material setting?",
                                "Delete this material setting?", QMessageBox::NoButton, this);
    box->setObjectName("materialSettings.confirmDelete");
    box->setInformativeText("Toolpaths that use it keep their own power, speed and beam width.");
    QPushButton* confirm = box->addButton("Delete", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* pressed) {
        if (pressed == confirm) removeSelected();
    });
    box->open();
}

// Matches the type as well as the id, so no other kind of tool is removed. The library is written
// only if the count dropped.
void LaserMaterialSettingsSheet::removeSelected() {
    if (!selected_) return;
    const Uuid id = *selected_;
    auto tools = library_.tools();
    std::erase_if(tools, [&](const Tool& t) { return t.id == id && t.type == ToolType::laser; });
    if (tools.size() != library_.tools().size()) library_.setTools(tools);
    // Grouped again after the removal, so the deleted tool cannot be chosen. The first setting of
    // the first group follows, or none when that is empty.
    const auto groups = LaserPresetPicker::groups(library_.tools(), material_);
    std::optional<Uuid> next;
    if (!groups.empty() && !groups.front().tools.empty()) next = groups.front().tools.front().id;
    select(next);
}

// Goes two levels deep, as refresh builds the list: each heading, then its settings, each as one
// string holding both lines.
QStringList LaserMaterialSettingsSheet::listedTexts() const {
    QStringList out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* section = list_->topLevelItem(i);
        out << section->text(0);
        for (int j = 0; j < section->childCount(); ++j) out << section->child(j)->text(0);
    }
    return out;
}

} // namespace quarn
