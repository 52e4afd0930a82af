/*
 * Shows which materials one bit is marked for and turns clicks into edits of the shared library.
 * show() stores the bit's id and the job material, and refresh() reads everything on screen from
 * the library by that id. Edits come from the four collection ticks through setFamily(), or from
 * the popup menu, which buildMenu() fills each time it is about to open. Both paths end in
 * library_.setTools() with a new list. The row itself redraws only from show() and after a
 * declined question, so whoever owns it calls show() to display other changes.
 */
#include "QuarnUI/toollibrary/ToolMaterialsRow.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"

namespace quarn {

namespace R = ToolLibraryRules;

namespace {

// Returns a copy, not a pointer into the library, so a caller can keep reading the bit after
// setTools() has replaced the list. An id that is no longer in the library gives nullopt, which
// callers treat as nothing to do.
std::optional<Tool> toolById(const ToolLibrary& library, const Uuid& id) {
    for (const Tool& t : library.tools())
        if (t.id == id) return t;
    return std::nullopt;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, parent->font()));
    ViewStyle::tint(l, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    return l;
}

} // namespace

// The library and the dialog service are held by reference, so both must outlive the row. The
// labels stay blank until the first show(), because no bit is known here yet.
ToolMaterialsRow::ToolMaterialsRow(ToolLibrary& library, DialogService& dialogs, QWidget* parent)
    : QWidget(parent), library_(library), dialogs_(dialogs) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Materials", this);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, font()));
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName("materialsMenu");
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    // Filling the menu on opening rather than in refresh() lets its ticks and counts reflect the
    // library at that moment, even if it changed since the last show().
    connect(menu_, &QMenu::aboutToShow, this, [this] { buildMenu(); });
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(menuButton_);
    col->addLayout(header);
    summary_ = new QLabel(this);
    summary_->setObjectName("materialsSummary");
    summary_->setWordWrap(true);
    summary_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    col->addWidget(summary_);
    jobLine_ = captionLabel("", this);
    col->addWidget(jobLine_);

    // The collection part sits in a widget of its own, so that refresh() can hide the line, title,
    // ticks and caption with one call.
    collection_ = new QWidget(this);
    auto* block = new QVBoxLayout(collection_);
    block->setContentsMargins(0, 2, 0, 0);
    block->setSpacing(6);
    auto* line = new QFrame(collection_);
    line->setFrameShape(QFrame::HLine);
    block->addWidget(line);
    collectionTitle_ = new QLabel(collection_);
    collectionTitle_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font(), true));
    block->addWidget(collectionTitle_);
    auto* ticks = new QHBoxLayout;
    ticks->setSpacing(14);
    // The index f links three things that must keep the same order: ToolMaterialFamily::allCases,
    // families_ and the result of familiesTicked(). The 4 is also the size of families_, so a new
    // family means changing the array and both loops.
    for (int f = 0; f < 4; ++f) {
        const ToolMaterialFamily family = ToolMaterialFamily::allCases[static_cast<std::size_t>(f)];
        families_[f] = new QCheckBox(buttonText(QString::fromStdString(std::string(family.label()))), collection_);
        // clicked comes from the user alone, unlike toggled, which setChecked() would also raise.
        // That keeps refresh() from writing to the library while it sets the boxes.
        connect(families_[f], &QCheckBox::clicked, this, [this, f](bool on) { setFamily(f, on); });
        ticks->addWidget(families_[f]);
    }
    ticks->addStretch(1);
    block->addLayout(ticks);
    block->addWidget(captionLabel("Ticks add that material to every bit in the collection; unticking takes it off. "
                                  "Metal is aluminum, brass/copper and steel.",
                                  collection_));
    col->addWidget(collection_);
}

// Keeps the id rather than the bit, so each later refresh or edit looks up the current data. The
// name hides QWidget::show() for calls made through this type.
void ToolMaterialsRow::show(const Uuid& id, WoodSpecies jobMaterial) {
    id_ = id;
    job_ = jobMaterial;
    refresh();
}

void ToolMaterialsRow::refresh() {
    const auto tool = id_ ? toolById(library_, *id_) : std::nullopt;
    // With no id, or with a bit that has left the library, the row keeps what it last showed.
    if (!tool) return;
    const bool empty = tool->materialSet().empty();
    menuButton_->setText(empty ? "Mark\u2026" : "Change\u2026");
    summary_->setText(QString::fromStdString(R::materialsSummary(*tool)));
    // Orange until the bit is marked for a material; the scheme's own text colour after.
    ViewStyle::tint(summary_, [empty](QPalette& p) {
        if (empty) p.setColor(QPalette::WindowText, ViewStyle::warningText(p));
    });
    // A laser has no job line; the text is still set below but stays hidden.
    jobLine_->setVisible(!tool->isLaser());
    jobLine_->setText(QString::fromStdString((tool->suits(job_) ? "Offered for this job (" : "Not offered for this job (") +
                                             job_.shortLabel() + ")."));
    const auto scopes = R::materialScopes(library_.tools(), *tool);
    // The block needs a named collection, a bit that is not a laser and at least two bits. A
    // collection holding just this bit hides it, since the ticks would then do no more than the
    // bit's own menu.
    const bool block = scopes.collection && !tool->isLaser() && scopes.collectionIds.size() >= 2;
    collection_->setVisible(block);
    // The title and ticks of a hidden block are left as they were; they are set again before the
    // block is next used, because this method sets them whenever it shows it.
    if (!block) return;
    collectionTitle_->setText(QString::fromStdString("Whole collection: \u201C" + *scopes.collection + "\u201D (" +
                                                     std::to_string(scopes.collectionIds.size()) + " bits)"));
    const auto ticked = R::familiesTicked(library_.tools(), scopes.collectionIds);
    for (int f = 0; f < 4; ++f) {
        QSignalBlocker b(families_[f]);
        families_[f]->setChecked(ticked[static_cast<std::size_t>(f)]);
    }
}

// Adds or removes one family of materials across the whole collection of the current bit. The
// scope is worked out again from the library at the time of the click, not taken from what
// refresh() drew.
void ToolMaterialsRow::setFamily(int f, bool on) {
    const auto tool = id_ ? toolById(library_, *id_) : std::nullopt;
    if (!tool) return;
    const auto scopes = R::materialScopes(library_.tools(), *tool);
    const ToolMaterialFamily family = ToolMaterialFamily::allCases[static_cast<std::size_t>(f)];
    const int sorted = R::folderSortedCount(library_.tools(), scopes.collectionIds);
    // A question is asked only if some of the bits are counted as sorted by folder. With a count
    // of zero the change goes straight through.
    if (sorted > 0) {
        const auto answer = dialogs_.confirm(
            R::familyQuestion(on, static_cast<int>(scopes.collectionIds.size()), scopes.collection, family),
            R::familyInformative(sorted),
            {{on ? "Mark All" : "Take Off All", DialogService::Role::destructive},
             {"Cancel", DialogService::Role::cancel}});
        // 0 is the position of the first button in the list above, so reordering the buttons would
        // reverse the meaning. By now the click has already flipped the box, so a refusal needs
        // refresh() to put the tick back to what the library holds.
        if (answer != 0) return refresh();
    }
    library_.setTools(R::withFamily(library_.tools(), scopes.collectionIds, family, on));
}

// Rebuilds the menu from nothing for the current bit; if the bit is gone the menu stays empty. The
// actions outlive this call, so their handlers hold copies of the ids, the material and the helper
// lambdas, and no reference to a local.
void ToolMaterialsRow::buildMenu() {
    menu_->clear();
    const auto tool = id_ ? toolById(library_, *id_) : std::nullopt;
    if (!tool) return;
    const Uuid id = tool->id;
    std::vector<ToolMaterial> all(ToolMaterial::allCases.begin(), ToolMaterial::allCases.end());
    const auto byLabel = DisplayOrder::sorted(all, [](ToolMaterial m) { return std::string(ToolMaterials::label(m)); });
    // Every action resolves its ids when clicked; vanished ones are skipped.
    auto markIds = [this](std::vector<Uuid> ids, ToolMaterialSet set) {
        library_.setTools(R::marked(library_.tools(), ids, set));
    };
    auto clearIds = [this](std::vector<Uuid> ids) {
        for (const Uuid& one : ids) {
            auto tools = library_.tools();
            for (Tool& t : tools)
                if (t.id == one) t.materials.reset();
            library_.setTools(std::move(tools));
        }
    };
    menu_->addSection("This bit");
    const auto set = tool->materialSet();
    for (ToolMaterial m : byLabel) {
        auto* a = menu_->addAction(buttonText(QString::fromStdString(std::string(ToolMaterials::label(m)))));
        a->setCheckable(true);
        a->setChecked(set.contains(m));
        // `on` is the state after the click. The set is read again from the library before one
        // material is changed, so with softwood and MDF marked, unticking MDF passes on softwood
        // alone.
        connect(a, &QAction::triggered, this, [this, id, m, markIds](bool on) {
            const auto now = toolById(library_, id);
            if (!now) return;
            auto s = now->materialSet();
            on ? (void)s.insert(m) : (void)s.erase(m);
            markIds({id}, s);
        });
    }
    connect(menu_->addAction("Every wood (softwood, hardwood, MDF, plywood)"), &QAction::triggered, this,
            [this, id, markIds] {
                const auto now = toolById(library_, id);
                if (!now) return;
                auto s = now->materialSet();
                // Adds the woods to what the bit already has, so a metal mark survives. The folder
                // and collection menus below pass on the woods by themselves instead.
                s.insert(ToolMaterial::woods().begin(), ToolMaterial::woods().end());
                markIds({id}, s);
            });
    // Offered only while the bit holds a material set of its own, because clearing resets exactly
    // that optional.
    if (tool->materials)
        connect(menu_->addAction("Go by its folder name again"), &QAction::triggered, this,
                [id, clearIds] { clearIds({id}); });
    // This lambda captures by reference, which holds because it runs only inside buildMenu(). The
    // handlers it connects run later and therefore copy `ids` and the helpers.
    auto scopeMenu = [&](const QString& title, const std::vector<Uuid>& ids) {
        QMenu* sub = menu_->addMenu(title);
        connect(sub->addAction("Every wood (softwood, hardwood, MDF, plywood)"), &QAction::triggered, this,
                [ids, markIds] { markIds(ids, ToolMaterial::woods()); });
        sub->addSeparator();
        for (ToolMaterial m : byLabel)
            connect(sub->addAction(buttonText(QString::fromStdString(std::string(ToolMaterials::label(m))))), &QAction::triggered,
                    this, [ids, m, markIds] { markIds(ids, {m}); });
        sub->addSeparator();
        connect(sub->addAction("Go by their folder names again"), &QAction::triggered, this,
                [ids, clearIds] { clearIds(ids); });
    };
    const auto scopes = R::materialScopes(library_.tools(), *tool);
    // A folder with a single bit gets no submenu, as the entries above already cover that bit.
    if (scopes.folder.size() >= 2)
        scopeMenu(QString("Every bit in this folder (%1)").arg(scopes.folder.size()), scopes.folder);
    // The collection is listed only when it reaches further than the folder. With 8 bits in both,
    // just the folder menu appears; with 8 in the folder and 20 in the collection, both do.
    if (scopes.collection && scopes.collectionIds.size() > scopes.folder.size())
        scopeMenu(QString::fromStdString("Every bit in \u201C" + *scopes.collection + "\u201D (" +
                                         std::to_string(scopes.collectionIds.size()) + ")"),
                  scopes.collectionIds);
}

} // namespace quarn
