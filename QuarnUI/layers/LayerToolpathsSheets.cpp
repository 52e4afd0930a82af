/*
 * Two dialogs that turn layers with depths into toolpaths, one for router bits and one for lasers,
 * both set up by sheetFrame(). The user's choices live in members; the setters change them and
 * then call refresh(), which rebuilds the rows and the button state from the current project. A
 * RefreshBatcher ties ModelChanges::changed to the same refresh(), so an open sheet follows
 * changes to the project. The router sheet filters rows through its ticks and its permissions for
 * layers that are too deep, while the laser sheet tries its options on a copy of the project to
 * get a preview. In both, create() passes the choices to Toolpaths and closes the sheet.
 */
#include "QuarnUI/layers/LayerToolpathsSheets.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "QuarnCore/Layers/LayerToolpaths.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"
#include "QuarnUI/toollibrary/ToolSearchField.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// Makes the plural by adding an "s", so it suits only words that take one: "1 shape", "0 shapes",
// "3 shapes".
QString plainCount(std::int64_t n, const char* word) {
    return QString::number(n) + " " + word + (n == 1 ? "" : "s");
}

// The pixmap has 16 pixels at a ratio of 2, which makes it 8 units wide for the painter; the 8 x 8
// circle therefore fills it and stays sharp on dense screens.
QLabel* dot(const Layer& layer, QWidget* parent) {
    QPixmap pm(16, 16);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(layerColor(layer));
    p.drawEllipse(QRectF(0, 0, 8, 8));
    auto* l = new QLabel(parent);
    l->setObjectName("layerDot");
    l->setPixmap(pm);
    return l;
}

QLabel* nameLabel(const Layer& layer, QWidget* parent) {
    auto* name = new QLabel(parent);
    name->setObjectName("layerName");
    // Layer names are free text, so anything in them that looks like markup must show as plain
    // characters.
    name->setTextFormat(Qt::PlainText);
    name->setText(OutsideText::name(layer.name).text());
    // Ignored makes the layout disregard the name's own width, so a long name can't push the sheet
    // wider or squeeze out the depth beside it.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return name;
}

QWidget* header(const QString& title, const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(20, 20, 20, 12);
    col->setSpacing(4);
    auto* t = new QLabel(title, box);
    QFont f = t->font();
    f.setPointSizeF(f.pointSizeF() * 1.35);
    f.setBold(true);
    t->setFont(f);
    col->addWidget(t);
    auto* s = new QLabel(text, box);
    s->setWordWrap(true);
    s->setForegroundRole(QPalette::PlaceholderText);
    col->addWidget(s);
    return box;
}

// The sheet's header over its body, with Cancel and the default button below;
// returns the body to fill.
QVBoxLayout* sheetFrame(QDialog& sheet, const QString& text, QPushButton*& action) {
    sheet.setWindowTitle("Toolpaths from layers");
    auto* col = new QVBoxLayout(&sheet);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(header("Toolpaths from layers", text, &sheet));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 0, 20, 0);
    body->setSpacing(8);
    col->addLayout(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", &sheet);
    cancel->setObjectName("cancel");
    QObject::connect(cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
    // Handed back through the reference without a text or a click handler; each sheet has to
    // supply both.
    action = new QPushButton(&sheet);
    action->setObjectName("create");
    action->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(action);
    col->addLayout(buttons);
    return body;
}

// Empties a layout so that refresh() can fill it again. Only widgets placed directly in the layout
// are removed: those inside a nested layout would stay, so each row has to be a single widget.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A refresh often starts from a signal of the very checkbox or button being removed, so
        // deleting it on the spot would destroy the sender during its own signal. deleteLater()
        // waits for the event loop, and hide() takes the old row off the screen until then.
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
        // takeAt() gives up ownership of the item, and deleting an item does not delete its
        // widget, so both need handling.
        delete item;
    }
}

QString depthText(double mm, Units units) { return QString::fromStdString(Layers::depthLabel(mm, units)); }

} // namespace

// Router ----------------------------------------------------------------------------------

QString RouterLayerToolpathsSheet::kindLabel(const ToolpathKind& kind, const ToolpathRegistry& registry) {
    // Other kinds show the label of their registered strategy, or the raw value when no strategy
    // is registered for them.
    if (kind.rawValue == "profile") return "Profile on the line";
    const auto s = registry.strategy(kind);
    return QString::fromStdString(s ? s->label() : kind.rawValue);
}

RouterLayerToolpathsSheet::RouterLayerToolpathsSheet(Facets facets, QWidget* parent)
    : QDialog(parent), facets_(facets), tool_(Tool::defaults().front()) {
    // tool_ holds the first default bit only so that it has a value; openingDefaults() picks the
    // real one further down, before the first refresh().
    setObjectName("routerLayerToolpaths");
    resize(480, 600);
    QVBoxLayout* body =
        sheetFrame(*this, "One toolpath per layer, cut to the layer's depth. Shallow layers are cut first.", create_);
    connect(create_, &QPushButton::clicked, this, [this] { create(); });
    body->addWidget(new SectionHeader("Layers", this));
    layersBox_ = new QWidget(this);
    layers_ = new QVBoxLayout(layersBox_);
    layers_->setContentsMargins(0, 0, 0, 0);
    layers_->setSpacing(4);
    body->addWidget(layersBox_);
    body->addWidget(new SectionHeader("Toolpath", this));
    auto* form = new QFormLayout;
    type_ = new QComboBox(this);
    type_->setObjectName("type");
    const ToolpathRegistry& registry = facets.plugins.toolpaths();
    // Only kinds with a registered strategy are offered, sorted by the label the user sees.
    // Positions in the list therefore say nothing about the order of routerLayerKinds(), so each
    // item carries its raw value as data.
    std::vector<ToolpathKind> kinds;
    for (const ToolpathKind& k : Project::routerLayerKinds())
        if (registry.strategy(k)) kinds.push_back(k);
    for (const ToolpathKind& k : DisplayOrder::sorted(kinds, [&](const ToolpathKind& k) {
             return kindLabel(k, registry).toStdString();
         }))
        type_->addItem(kindLabel(k, registry), QString::fromStdString(k.rawValue));
    // activated is emitted for the user's choice only, so refresh() can set the current index
    // without ending up in setKind().
    connect(type_, &QComboBox::activated, this,
            [this](int i) { setKind(ToolpathKind(type_->itemData(i).toString().toStdString())); });
    form->addRow("Type", type_);
    auto* bit = new QWidget(this);
    auto* bcol = new QVBoxLayout(bit);
    bcol->setContentsMargins(0, 0, 0, 0);
    bcol->setSpacing(2);
    bitName_ = new QLabel(bit);
    bitName_->setObjectName("bitName");
    bitName_->setAlignment(Qt::AlignRight);
    bitDetail_ = new QLabel(bit);
    bitDetail_->setObjectName("bitDetail");
    bitDetail_->setAlignment(Qt::AlignRight);
    bitDetail_->setForegroundRole(QPalette::PlaceholderText);
    bcol->addWidget(bitName_);
    bcol->addWidget(bitDetail_);
    form->addRow("Bit", bit);
    body->addLayout(form);
    search_ = new ToolSearchField("Change bit: type a name, size or folder", this);
    search_->setObjectName("bitSearch");
    search_->keepText = false;
    search_->onPick = [this](const Tool& t) {
        tool_ = t;
        refresh();
    };
    body->addWidget(search_);
    warningsBox_ = new QWidget(this);
    warnings_ = new QVBoxLayout(warningsBox_);
    warnings_->setContentsMargins(0, 0, 0, 0);
    body->addWidget(warningsBox_);
    body->addStretch(1);
    openingDefaults();
    // Connected after the widgets and the opening choices are in place, as refresh() uses them
    // all.
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&facets.changes, &ModelChanges::changed);
    refresh();
}

// Read from the project anew at each call, so ticks left over from layers that were deleted or
// lost their depth drop out wherever the ticks are checked against these rows.
std::vector<LayerDepthRow> RouterLayerToolpathsSheet::availableRows() const {
    std::vector<LayerDepthRow> rows;
    for (const LayerDepthRow& r : facets_.document.project().layerDepthRows())
        if (r.available()) rows.push_back(r);
    // The comparison reads depth without a check and so relies on available() being true only for
    // rows that have one. The stable sort keeps the project's order among equals: depths 3, 1.5, 3
    // become 1.5, then the first 3, then the second.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LayerDepthRow& a, const LayerDepthRow& b) { return *a.depth < *b.depth; });
    return rows;
}

std::vector<LayerDepthRow> RouterLayerToolpathsSheet::unavailableRows() const {
    std::vector<LayerDepthRow> rows;
    for (const LayerDepthRow& r : facets_.document.project().layerDepthRows())
        if (!r.available()) rows.push_back(r);
    return rows;
}

std::vector<LayerDepthRow> RouterLayerToolpathsSheet::blockedRows() const {
    std::vector<LayerDepthRow> rows;
    // A row is blocked when it is ticked, too deep and not yet allowed by the user. Rows without a
    // tick need no warning, as they would not be cut anyway.
    for (const LayerDepthRow& r : availableRows())
        if (ticked_.contains(r.layer.id) && r.tooDeep && !allowTooDeep_.contains(r.layer.id)) rows.push_back(r);
    return rows;
}

// Blocked rows are a subset of the ticked ones, so the result can't go below zero. With four
// available layers, three of them ticked and one of those blocked, it is 3 - 1 = 2.
int RouterLayerToolpathsSheet::count() const {
    int chosen = 0;
    for (const LayerDepthRow& r : availableRows()) chosen += ticked_.contains(r.layer.id) ? 1 : 0;
    return chosen - static_cast<int>(blockedRows().size());
}

QString RouterLayerToolpathsSheet::createTitle() const {
    const int n = count();
    return n == 1 ? QString("Create 1 toolpath") : "Create " + QString::number(n) + " toolpaths";
}

// Runs once, from the constructor: every layer available then starts ticked, including those that
// are too deep, which show a warning instead. A layer that gets its depth while the sheet is open
// appears without a tick.
void RouterLayerToolpathsSheet::openingDefaults() {
    for (const LayerDepthRow& r : availableRows()) ticked_.insert(r.layer.id);
    const auto& specs = *facets_.document.project().toolpaths;
    const auto& kinds = Project::routerLayerKinds();
    // Goes backwards to find the last toolpath in the list that came from a layer, has a router
    // bit and is of a kind this sheet handles. Its kind and bit are used again.
    for (auto s = specs.rbegin(); s != specs.rend(); ++s)
        if (s->fromLayer && !s->tool.isLaser() && std::find(kinds.begin(), kinds.end(), s->kind) != kinds.end()) {
            kind_ = s->kind;
            tool_ = s->tool;
            return;
        }
    // With no such toolpath, kind_ keeps its starting value and only the bit is looked up.
    tool_ = facets_.toolpaths.defaultLayerToolpathBit(kind_);
}

void RouterLayerToolpathsSheet::setKind(const ToolpathKind& kind) {
    if (kind == kind_) return;
    kind_ = kind;
    const auto s = facets_.plugins.toolpaths().strategy(kind);
    // A kind that has no strategy, or whose strategy names no preferred type, counts as wanting an
    // end mill.
    const ToolType wanted = s && s->preferredToolType() ? *s->preferredToolType() : ToolType(ToolType::endMill);
    // The chosen bit is kept as long as its type suits the new kind; only a bit of another type is
    // swapped for the default.
    if (tool_.type != wanted) tool_ = facets_.toolpaths.defaultLayerToolpathBit(kind);
    refresh();
}

// Leaves allowTooDeep_ alone, so a layer the user has agreed to cut stays agreed after its tick is
// removed and set again.
void RouterLayerToolpathsSheet::setTicked(const Uuid& layer, bool on) {
    if (on) ticked_.insert(layer);
    else ticked_.erase(layer);
    refresh();
}

// The permission lasts as long as the sheet, since nothing takes an id out of the set again. The
// refresh then drops the layer's warning card and raises the count.
void RouterLayerToolpathsSheet::allowTooDeep(const Uuid& layer) {
    allowTooDeep_.insert(layer);
    refresh();
}

// Rebuilds the rows and cards from scratch instead of updating them, so no widget can show a
// layer's earlier state. The choices survive because they are kept by layer id in the members, not
// in the widgets.
void RouterLayerToolpathsSheet::refresh() {
    const Project& p = facets_.document.project();
    const Units units = p.job.units;
    clearLayout(layers_);
    const auto available = availableRows();
    if (available.empty()) {
        auto* tip = new AdviceCard(AdviceTone::tip, "No layer has a depth yet",
                                   "Name a layer like DEPTH_1.5MM, or set its Cut depth in Layer Settings.", QString(),
                                   std::nullopt, nullptr, layersBox_);
        tip->setObjectName("noDepthTip");
        layers_->addWidget(tip);
    }
    // Shared by both lists. A reason for being unavailable takes the place of the depth, so a row
    // shows one or the other.
    auto line = [&](const LayerDepthRow& r, QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(dot(r.layer, row));
        h->addWidget(nameLabel(r.layer, row), 1);
        h->addSpacing(8);
        const auto reason = r.unavailableReason();
        auto* depth = new QLabel(row);
        depth->setObjectName("depth");
        if (reason) {
            depth->setText(QString::fromStdString(*reason));
            depth->setForegroundRole(QPalette::PlaceholderText);
        } else if (r.depth) {
            depth->setText(depthText(*r.depth, units));
            depth->setToolTip(r.tooDeep ? "Deeper than the material" : "Cut depth");
            if (r.tooDeep)
                ViewStyle::tint(depth, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
        }
        h->addWidget(depth);
        auto* shapes = new QLabel(plainCount(r.shapeCount, "shape"), row);
        shapes->setObjectName("shapes");
        shapes->setMinimumWidth(72);
        shapes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        shapes->setForegroundRole(QPalette::PlaceholderText);
        h->addWidget(shapes);
        return row;
    };
    for (const LayerDepthRow& r : available) {
        auto* row = new QWidget(layersBox_);
        row->setObjectName("availableRow");
        row->setProperty("layerID", QString::fromStdString(r.layer.id.string()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(row);
        // Set before the connect, or restoring a tick would call setTicked() and start another
        // refresh in the middle of this one.
        box->setChecked(ticked_.contains(r.layer.id));
        // Copied because r belongs to a local list that is gone by the time the user clicks.
        const Uuid id = r.layer.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { setTicked(id, on); });
        h->addWidget(box);
        h->addWidget(line(r, row), 1);
        layers_->addWidget(row);
    }
    for (const LayerDepthRow& r : unavailableRows()) {
        QWidget* row = line(r, layersBox_);
        row->setObjectName("unavailableRow");
        row->setContentsMargins(20, 0, 0, 0);
        row->setToolTip(QString::fromStdString(r.unavailableReason().value_or("")));
        row->setEnabled(false);
        layers_->addWidget(row);
    }

    // Matched by raw value, since the list is sorted by label. If the current kind has no item,
    // the selection stays where it is.
    for (int i = 0; i < type_->count(); ++i)
        if (type_->itemData(i).toString().toStdString() == kind_.rawValue) type_->setCurrentIndex(i);
    bitName_->setText(OutsideText::name(ToolNaming::shortName(tool_)).text());
    bitName_->setToolTip(OutsideText::name(tool_.name).text());
    bitDetail_->setText(OutsideText::line(ToolLibraryRules::detail(tool_, units)).text());
    // Fetched at each refresh, so the search follows changes to the tool library and the material.
    // The filter keeps lasers out, as this sheet cuts with router bits only.
    auto tools = std::make_shared<const std::vector<Tool>>(facets_.stores.toolsForMaterialOrAll());
    search_->setTools(tools, [](const Tool& t) { return !t.isLaser(); });
    search_->setUnits(units);

    clearLayout(warnings_);
    const auto blocked = blockedRows();
    warningsBox_->setVisible(!blocked.empty());
    // One card for each blocked layer. Its button goes through allowTooDeep(), whose refresh finds
    // the layer no longer blocked and does not build the card again.
    for (const LayerDepthRow& r : blocked) {
        auto* actions = new QWidget;
        auto* a = new QHBoxLayout(actions);
        a->setContentsMargins(0, 2, 0, 0);
        auto* anyway = new QPushButton("Cut it anyway", actions);
        anyway->setObjectName("cutAnyway");
        const Uuid id = r.layer.id;
        connect(anyway, &QPushButton::clicked, this, [this, id] { allowTooDeep(id); });
        a->addWidget(anyway);
        a->addStretch(1);
        auto* card = new AdviceCard(
            AdviceTone::warning,
            QString::fromUtf8("\u201c") + OutsideText::name(r.layer.name).isolated() +
                QString::fromUtf8("\u201d goes deeper than the material"),
            "It is " + depthText(*r.depth, units) + " deep. The material is " + depthText(p.job.thickness, units) +
                " thick. It is left out unless you choose to cut it.",
            std::nullopt, std::nullopt, actions, warningsBox_);
        card->setObjectName("tooDeepCard");
        warnings_->addWidget(card);
    }
    create_->setText(createTitle());
    // Nothing can be created when no layer is ticked, nor when each ticked one is blocked.
    create_->setEnabled(count() > 0);
}

// Ticks are checked against the available rows once more, which leaves out ids of layers that no
// longer qualify. Blocked layers are still among the ids; allowTooDeep_ goes along to tell which
// of the deep ones the user agreed to.
void RouterLayerToolpathsSheet::create() {
    std::set<Uuid> ids;
    for (const LayerDepthRow& r : availableRows())
        if (ticked_.contains(r.layer.id)) ids.insert(r.layer.id);
    facets_.toolpaths.routerToolpathsFromLayers(kind_, tool_, ids, allowTooDeep_);
    accept();
}

// Laser --------------------------------------------------------------------------------------

LaserLayerToolpathsSheet::LaserLayerToolpathsSheet(Toolpaths& toolpaths, const Document& document,
                                                   ModelChanges& changes, QWidget* parent)
    : QDialog(parent), toolpaths_(toolpaths), document_(document), laser_(Tool::laserDefaults().front()) {
    setObjectName("laserLayerToolpaths");
    resize(460, 520);
    QVBoxLayout* body = sheetFrame(*this,
                                   "Some layers have a cut depth. The laser can burn deeper layers darker, or go over "
                                   "them more times.",
                                   create_);
    create_->setText("Create");
    connect(create_, &QPushButton::clicked, this, [this] { create(); });
    auto* form = new QFormLayout;
    laserPicker_ = new QComboBox(this);
    laserPicker_->setObjectName("laser");
    outside::holdToRoom(*laserPicker_);
    // Opening defaults: the first offered laser, before sorting.
    lasers_ = toolpaths.layerLasers();
    // With no lasers on offer, laser_ keeps the first built-in default and the picker stays empty.
    if (!lasers_.empty()) laser_ = lasers_.front();
    for (const Tool& t : DisplayOrder::sorted(lasers_, [](const Tool& t) { return ToolNaming::shortName(t); }))
        outside::addItem(*laserPicker_, OutsideText::name(ToolNaming::shortName(t)), QString::fromStdString(t.id.string()));
    connect(laserPicker_, &QComboBox::activated, this, [this](int i) {
        // The picker is sorted by name while lasers_ keeps its own order, so the choice is looked
        // up by id and not by position.
        const std::string id = laserPicker_->itemData(i).toString().toStdString();
        for (const Tool& t : lasers_)
            if (t.id.string() == id) setLaser(t);
    });
    form->addRow("Laser", laserPicker_);
    body->addLayout(form);
    useDepthsBox_ = new QCheckBox("Use layer depths", this);
    useDepthsBox_->setObjectName("useDepths");
    // Checked before the connect, because toggled would lead to refresh() while the widgets
    // further down do not exist yet.
    useDepthsBox_->setChecked(true);
    connect(useDepthsBox_, &QCheckBox::toggled, this, [this](bool on) { setUseDepths(on); });
    body->addWidget(useDepthsBox_);
    depthControls_ = new QWidget(this);
    auto* dcol = new QFormLayout(depthControls_);
    dcol->setContentsMargins(0, 0, 0, 0);
    modePicker_ = new QComboBox(depthControls_);
    modePicker_->setObjectName("mode");
    // The order matters: position 0 stands for darker and 1 for more passes, both in the handler
    // below and in refresh().
    modePicker_->addItem("Darker");
    modePicker_->addItem("More passes");
    connect(modePicker_, &QComboBox::activated, this,
            [this](int i) { setMode(i == 0 ? LaserDepthMode::darker : LaserDepthMode::morePasses); });
    dcol->addRow("Deeper layers", modePicker_);
    // The range of 1 to 50 is the same as in setPasses(); change the two together.
    passesRow_ = new StepperRow("Passes for the deepest layer", [this] { return static_cast<int>(options_.passes); },
                                [this](int v) { setPasses(v); }, 1, 50, 1, std::nullopt, depthControls_);
    passesRow_->setObjectName("passes");
    dcol->addRow(passesRow_);
    body->addWidget(depthControls_);
    explanation_ = new QLabel(this);
    explanation_->setObjectName("explanation");
    explanation_->setWordWrap(true);
    explanation_->setForegroundRole(QPalette::PlaceholderText);
    body->addWidget(explanation_);
    previewBox_ = new QWidget(this);
    auto* pcol = new QVBoxLayout(previewBox_);
    pcol->setContentsMargins(0, 8, 0, 0);
    pcol->addWidget(new SectionHeader("Shallow to deep", previewBox_));
    auto* linesBox = new QWidget(previewBox_);
    previewLines_ = new QVBoxLayout(linesBox);
    previewLines_->setContentsMargins(0, 0, 0, 0);
    pcol->addWidget(linesBox);
    body->addWidget(previewBox_);
    body->addStretch(1);

    // The deepest output layer's passes, when it has more than one.
    std::optional<LayerDepthRow> deepest;
    // Layers whose output is off don't count, and of two equally deep layers the first one stays.
    // If the layers are 2 deep with 3 passes and 5 deep with 4 passes, the sheet opens with 4.
    for (const LayerDepthRow& r : document.project().layerDepthRows())
        if (r.depth && r.layer.output && (!deepest || *r.depth > *deepest->depth)) deepest = r;
    if (deepest && deepest->layer.laser && deepest->layer.laser->passes > 1) options_.passes = deepest->layer.laser->passes;
    // The stepper was made before the passes were settled, so it gets the value now.
    passesRow_->stepper()->setValue(static_cast<int>(options_.passes));

    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&changes, &ModelChanges::changed);
    refresh();
}

// Works the depths into a copy of the project with the laser and options that create() would pass
// on, so the preview leaves the document untouched. The lines keep the order of the ids returned.
std::vector<LaserLayerToolpathsSheet::PreviewLine> LaserLayerToolpathsSheet::preview() const {
    Project copy = document_.project();
    const Units units = copy.job.units;
    std::vector<PreviewLine> out;
    for (const Uuid& id : copy.applyLayerDepthsToLaser(laser_, options_)) {
        const Layer* layer = copy.layer(id);
        if (!layer) continue;
        // The layer's own cut depth goes before the one in its name: with 3 set and 1.5 in the
        // name, the line shows 3. Without either it shows 0.
        const double depth =
            layer->cutDepth ? *layer->cutDepth : layer->nameDepth(units).value_or(0.0);
        out.push_back({*layer, depth});
    }
    return out;
}

// Shows the figure that the chosen mode varies. Power is stored as a fraction, so 0.456 becomes
// 45.6 and reads "46%". A layer without laser settings gives an empty text.
QString LaserLayerToolpathsSheet::work(const PreviewLine& line) const {
    if (!line.layer.laser) return {};
    if (options_.mode == LaserDepthMode::morePasses) {
        const auto n = line.layer.laser->passes;
        return QString::number(n) + " pass" + (n == 1 ? "" : "es");
    }
    return QString::number(static_cast<long long>(std::round(line.layer.laser->power * 100))) + "%";
}

QString LaserLayerToolpathsSheet::explanation() const {
    // Tested first, because the mode has no effect while layer depths are off.
    if (!useDepths_) return "Only layers with laser settings are used, as before.";
    if (options_.mode == LaserDepthMode::darker)
        return "The deepest layer burns at the laser's power. Shallower ones get less, in step with their depth.";
    return "The deepest layer gets " + QString::number(options_.passes) + " pass" + (options_.passes == 1 ? "" : "es") +
           ". Shallower ones get fewer, in step with their depth.";
}

void LaserLayerToolpathsSheet::setMode(LaserDepthMode mode) {
    options_.mode = mode;
    refresh();
}

void LaserLayerToolpathsSheet::setPasses(std::int64_t passes) {
    // Holds any caller to the stepper's range: 0 becomes 1 and 80 becomes 50.
    options_.passes = std::clamp<std::int64_t>(passes, 1, 50);
    refresh();
}

void LaserLayerToolpathsSheet::setUseDepths(bool on) {
    useDepths_ = on;
    refresh();
}

void LaserLayerToolpathsSheet::setLaser(const Tool& tool) {
    laser_ = tool;
    refresh();
}

void LaserLayerToolpathsSheet::refresh() {
    const Units units = document_.project().job.units;
    // Finds the laser by id, and since the picker listens to activated, setting the index here
    // does not call setLaser() again.
    for (int i = 0; i < laserPicker_->count(); ++i)
        if (laserPicker_->itemData(i).toString().toStdString() == laser_.id.string()) laserPicker_->setCurrentIndex(i);
    depthControls_->setVisible(useDepths_);
    modePicker_->setCurrentIndex(options_.mode == LaserDepthMode::darker ? 0 : 1);
    passesRow_->setVisible(options_.mode == LaserDepthMode::morePasses);
    explanation_->setText(explanation());
    previewBox_->setVisible(useDepths_);
    clearLayout(previewLines_);
    // The project is copied for a preview only when depths are in use; otherwise the list is empty
    // and its box is hidden.
    const auto lines = useDepths_ ? preview() : std::vector<PreviewLine>{};
    for (const PreviewLine& l : lines) {
        // Needs no parent here, as adding the row to the layout below gives it one.
        auto* row = new QWidget;
        row->setObjectName("previewLine");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(dot(l.layer, row));
        h->addWidget(nameLabel(l.layer, row), 1);
        h->addSpacing(8);
        auto* depth = new QLabel(depthText(l.depth, units), row);
        depth->setForegroundRole(QPalette::PlaceholderText);
        h->addWidget(depth);
        auto* w = new QLabel(work(l), row);
        w->setObjectName("work");
        w->setMinimumWidth(64);
        w->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(w);
        previewLines_->addWidget(row);
    }
    // An empty preview blocks creation only while depths are in use. With them off the list is
    // always empty and says nothing about which layers have laser settings, so the button stays
    // enabled.
    create_->setEnabled(!(useDepths_ && lines.empty()));
}

void LaserLayerToolpathsSheet::create() {
    // Passing no options is how the choice not to use layer depths is told; the mode and passes
    // picked earlier are then left out altogether.
    toolpaths_.laserToolpathsFromLayers(laser_, useDepths_ ? std::optional<LaserDepthOptions>(options_) : std::nullopt);
    accept();
}

} // namespace quarn
