// The rows of the toolpath editor's router form: placement, bit, feeds,
// depths and the strategy's options. Each writes only the sheet's draft.

#include <cmath>
#include <numbers>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/PassSummary.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/CutSection/CutSectionModel.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/CutSectionView.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathEditorChecks.h"
#include "QuarnUI/toollibrary/ToolBrowserSheet.h"
#include "QuarnUI/toollibrary/ToolEditor.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"
#include "QuarnUI/toollibrary/ToolLibrarySheet.h"
#include "QuarnUI/toollibrary/ToolSearchField.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolpaths/editor/EditorRowParts.h"
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace R = ToolpathEditorRules;

using namespace EditorRowParts;

namespace {

// The arrows of a spin box without its text: the number is the field beside it.
class ArrowsOnlyStepper : public QSpinBox {
public:
    // The embedded line edit is reachable only from a subclass, since lineEdit() is protected in
    // QAbstractSpinBox; that is the reason for this type. Hiding it leaves the two arrow buttons,
    // so the value has to be shown by another widget.
    explicit ArrowsOnlyStepper(QWidget* parent) : QSpinBox(parent) { lineEdit()->setVisible(false); }
};

} // namespace

// Placement ---------------------------------------------------------------------------

QWidget* ToolpathEditorSheet::vectorRows() {
    QWidget* stack = rowStack(nullptr, 4);
    QLabel* count = InspectorStyle::secondaryText(rowText(R::vectorCount(draft_.spec.pathIDs.size())), false, stack);
    count->setObjectName("editor.vectorCount");
    addRow(stack, count);
    // The count on the button is taken when the row is built, while the click handler reads the
    // selection again. Nothing selected disables the button, so a click can't replace the draft's
    // vectors with an empty list that way.
    const std::size_t selected = model_.editing().selection().size();
    auto* use = new QPushButton(QString("Use current selection (%1)").arg(selected), stack);
    use->setObjectName("editor.useSelection");
    use->setAutoDefault(false);
    use->setEnabled(selected > 0);
    connect(use, &QPushButton::clicked, this, [this] {
        std::vector<VectorPath> paths(model_.document().project().paths.begin(), model_.document().project().paths.end());
        // Replaces the draft's list instead of adding to it. The paths are passed along with the
        // selection so that the helper can work out which selected items count as vectors of this
        // project. The rebuild then renews the vector count above the button.
        draft_.spec.pathIDs = R::selectedVectors(paths, model_.editing().selection());
        rebuildSoon();
    });
    addRow(stack, use);
    return stack;
}

// Builds one combo item per project layer, in project order, so a layer's index in the project is
// also its row in the combo. Each item carries the layer's id as a string, and the handler finds
// the layer through that id, not through its position or its displayed name.
QWidget* ToolpathEditorSheet::layerPicker() {
    const Project& p = model_.document().project();
    auto* combo = new QComboBox;
    combo->setObjectName("editor.layer");
    combo->setAccessibleName("Layer");
    combo->setToolTip("The layer this toolpath is on: it sets where it comes in the cut order, and whether it is "
                      "shown and saved with the G-code");
    // The project is asked which layer the draft belongs to; draft_.spec.layerID isn't read
    // directly. The handler below makes the same call, so both agree on what the current layer is.
    const Uuid shown = p.layerID(draft_.spec);
    // Stays 0 when no layer has the id, which shows the first layer without writing anything to
    // the draft.
    int current = 0;
    // Parented to the combo because setModel doesn't take ownership. The activated handler holds
    // this raw pointer, and the two are destroyed together.
    auto* items = new QStandardItemModel(combo);
    for (std::size_t i = 0; i < p.layers->size(); ++i) {
        const Layer& layer = (*p.layers)[i];
        auto* item = outside::item(OutsideText::name(layer.name), combo->fontMetrics());
        if (layer.locked) item->setText(item->text() + " (locked)");
        item->setData(rowText(layer.id.string()));
        // A locked layer stays in the list but can't be picked. If the toolpath is already on it,
        // setCurrentIndex below still shows it, because these flags restrict the user and not the
        // code.
        if (layer.locked) item->setFlags(item->flags() & ~Qt::ItemIsEnabled & ~Qt::ItemIsSelectable);
        items->appendRow(item);
        if (layer.id == shown) current = static_cast<int>(i);
    }
    combo->setModel(items);
    outside::holdToRoom(*combo);
    combo->setCurrentIndex(current);
    // activated fires for user choices and not for setCurrentIndex, so filling in the row never
    // writes to the draft.
    connect(combo, &QComboBox::activated, this, [this, items](int index) {
        const auto id = Uuid::parse(items->item(index)->data().toString().toStdString());
        // Choosing the layer already shown changes nothing, so fromLayer keeps its value in that
        // case. An id that doesn't parse is ignored too.
        if (!id || *id == model_.document().project().layerID(draft_.spec)) return;
        draft_.spec.layerID = *id;
        // Cleared together with the new id: the layer is now an explicit choice. Keep the two
        // writes together when changing this handler.
        draft_.spec.fromLayer = false;
        rebuildSoon();
    });
    return titledRow("Layer", combo, nullptr);
}

// An empty draft_.spec.priority means the toolpath follows its layer; a value means it has its
// own. The row shows the number in effect and either a note naming the layer or a button back to
// it, and editing the number gives the toolpath its own priority.
QWidget* ToolpathEditorSheet::priorityRow() {
    QWidget* stack = rowStack(nullptr, 2);
    const Layer* layer = model_.document().project().layer(draft_.spec);
    // The number in effect: the draft's own priority first, then the layer's, then 0 when there is
    // no layer. With a layer at 3 and nothing set on the draft this gives 3; once the draft holds
    // 5 it gives 5, whatever the layer says.
    const auto shown = [this, layer]() -> std::int64_t {
        if (draft_.spec.priority) return *draft_.spec.priority;
        return layer ? layer->priority : 0;
    };
    auto* line = new QWidget(stack);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(new QLabel("Priority", line));
    h->addStretch(1);
    // With a single layer at priority 0 the inherited number tells the user nothing, so the note
    // is left out. It appears once there is a second layer or the layer's number isn't 0.
    if (!draft_.spec.priority && layer && (model_.document().project().layers->size() > 1 || layer->priority != 0)) {
        QLabel* note = InspectorStyle::secondaryText("(from layer " + OutsideText::name(layer->name).isolated() + ")", true, line);
        note->setObjectName("editor.priorityNote");
        h->addWidget(note);
    } else if (draft_.spec.priority && layer) {
        auto* back = new QPushButton("Use layer's", line);
        back->setObjectName("editor.useLayerPriority");
        back->setAutoDefault(false);
        back->setToolTip("Go back to layer " + OutsideText::name(layer->name).isolated() + "'s priority (" +
                         QString::number(layer->priority) + ")");
        connect(back, &QPushButton::clicked, this, [this] {
            // Resetting, as opposed to copying the layer's number, restores inheritance, so later
            // changes to the layer's priority apply to this toolpath again.
            draft_.spec.priority.reset();
            rebuildSoon();
        });
        h->addWidget(back);
    }
    auto* field = new CommittingNumberField(
        "Priority",
        {[shown] { return double(shown()); },
         [this](double typed) {
             // Read before the assignment, since afterwards the priority is always set. Only the
             // first typed value turns an inherited priority into an own one, and that is when the
             // note has to give way to the button; later values leave the layout as it is.
             const bool was = draft_.spec.priority.has_value();
             draft_.spec.priority = R::clampPriority(typed);
             if (!was) rebuildSoon();
         }},
        0, false, line);
    field->setObjectName("editor.priority");
    field->setFixedWidth(56);
    h->addWidget(field);
    auto* stepper = new ArrowsOnlyStepper(line);
    stepper->setObjectName("editor.priorityStepper");
    stepper->setAccessibleName("Priority stepper");
    // The range has to be set before the value. A QSpinBox starts with 0 to 99, so a priority of
    // -5 would otherwise be pulled up to 0 by setValue.
    stepper->setRange(-int(R::priorityLimit), int(R::priorityLimit));
    stepper->setValue(int(shown()));
    stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    stepper->setFixedWidth(22);
    // Connected after setValue on purpose. setValue emits valueChanged when the number changes,
    // and with the handler already in place, merely building the row would store the layer's
    // number as the toolpath's own.
    connect(stepper, &QSpinBox::valueChanged, this, [this](int v) {
        draft_.spec.priority = R::clampPriority(v);
        rebuildSoon();
    });
    h->addWidget(stepper);
    addRow(stack, line);
    addRow(stack, makeFormCaption("Lower numbers are cut first. Cut Order\u2026 shows the whole run.",
                                  QString("Toolpaths with equal numbers go in the layer order, then in their order on "
                                          "the layer."),
                                  stack));
    return stack;
}

// Bit -------------------------------------------------------------------------------

QWidget* ToolpathEditorSheet::bitRows() {
    // Reads top to bottom as the bit in use, the ways to change it, what the material filter
    // hides, warnings and advice on the choice, and the library buttons. The search field, the
    // advice cards and the library browser all hand their pick to chooseBit, so a change of bit
    // has one path.
    QWidget* stack = rowStack(nullptr);
    const Tool& bit = draft_.spec.tool;
    const JobSetup& job = model_.document().project().job;
    // Empty when the draft's bit has no counterpart in the Tool Library. That one result adds the
    // \"from project\" suffix to the name and disables the edit button further down.
    const std::optional<Tool> library = libraryTool();
    if (endMillOn()) addRow(stack, makeFormCaption("Cuts second: cleans up the walls and corners.", std::nullopt, stack));

    auto* header = new QWidget(stack);
    header->setObjectName("editor.bitHeader");
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* profile = new ToolProfileView(header);
    profile->setTool(bit);
    profile->setFixedSize(48, 56);
    h->addWidget(profile);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* name = new QLabel(OutsideText::name(ToolNaming::shortName(bit)).text() + (library ? "" : " (from project)"), header);
    name->setObjectName("editor.bitName");
    name->setToolTip(OutsideText::name(bit.name).text());
    lines->addWidget(name);
    QLabel* detail = InspectorStyle::secondaryText(OutsideText::line(ToolLibraryRules::detail(bit, job.units)).text(), true, header);
    lines->addWidget(detail);
    h->addLayout(lines, 1);
    // Built from the two labels' final texts, so it has to come after both are filled. It gives a
    // screen reader the bit as one phrase.
    header->setAccessibleName(name->text() + ", " + detail->text());
    addRow(stack, header);
    addRow(stack, new AmazonBitLink(bit, stack));

    auto* search = new ToolSearchField("Change bit: type a name, size or folder", stack);
    search->setObjectName("editor.bitSearch");
    search->setUnits(job.units);
    // The list depends on allMaterials_, and it is fetched when the rows are built; the switch
    // below therefore rebuilds them to apply the other filter. Lasers are dropped by the predicate
    // on the next line.
    auto choices = std::make_shared<const std::vector<Tool>>(model_.stores().bitChoices(allMaterials_));
    search->setTools(choices, [](const Tool& t) { return !t.isLaser(); });
    search->onPick = [this](const Tool& t) { chooseBit(t); };
    // The query outlives rebuilds of the rows; a pick clears it.
    if (!toolQuery_.isEmpty()) search->setText(toolQuery_);
    // Assigned after the saved query is put back, so restoring the text doesn't run this callback.
    // From here on each edit is kept in toolQuery_ for the next rebuild.
    search->onTextChanged = [this](const QString& text) { toolQuery_ = text; };
    addRow(stack, search);

    // The material filter and the bit's own material.
    addRow(stack, switchRow("Show bits for every material", allMaterials_, [this](bool on) {
               allMaterials_ = on;
               rebuildSoon();
           }, stack));
    const std::string word = job.species.shortLabel();
    // The counts explain what the filter does, so they are skipped while every material is shown
    // and for a laser.
    if (!bit.isLaser() && !allMaterials_) {
        // marked counts the bits offered for the job's material; unmarked counts library bits with
        // no material at all, which the filter hides. A bit marked only for another material is in
        // neither number, so the two needn't add up to the library's size. Lasers are left out of
        // both.
        std::size_t marked = 0, unmarked = 0;
        for (const Tool& t : model_.stores().toolsForMaterial())
            marked += !t.isLaser();
        for (const Tool& t : model_.stores().toolLibrary().tools())
            unmarked += !t.isLaser() && t.materialSet().empty();
        // Three wordings for none, one and many: 0 gives \"No bits in the Tool Library are
        // marked\", 1 gives \"Showing 1 bit\", and 7 gives \"Showing 7 bits\".
        const std::string text = marked == 0 ? "No bits in the Tool Library are marked for " + word + "."
                                 : marked == 1 ? "Showing 1 bit marked for " + word + "."
                                               : "Showing " + std::to_string(marked) + " bits marked for " + word + ".";
        std::string more = "The bits are filtered by the material in Job Setup.";
        if (unmarked == 1)
            more += " 1 bit isn't marked for any material and is hidden: mark them in the Tool Library (Materials \u203a Mark\u2026).";
        else if (unmarked > 1)
            more += " " + std::to_string(unmarked) +
                    " bits aren't marked for any material and are hidden: mark them in the Tool Library (Materials \u203a Mark\u2026).";
        QWidget* caption = makeFormCaption(rowText(text), rowText(more), stack);
        caption->setObjectName("editor.materialCaption");
        addRow(stack, caption);
    }
    // Judges the bit in the draft, not the list, so it can appear with the filter on or off, for
    // example after the job's material was changed or a bit was picked with every material shown.
    if (!bit.isLaser() && !bit.suits(job.species)) {
        auto* warn = new QLabel(rowText("\u26a0 This bit isn't marked for " + word + "."), stack);
        warn->setObjectName("editor.materialWarning");
        // The colour is worked out from the palette that the callback receives, so the warning
        // text can suit the palette in use.
        ViewStyle::tint(warn, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
        addRow(stack, warn);
    }

    // Findings come first and replace the reach line. The reach is shown only for relief
    // finishing, when the checks have no findings and have a reach value to report.
    if (!checks_->advice().empty()) {
        for (const BitAdvisor::Finding& f : checks_->advice())
            addRow(stack, new BitFindingCard(f, [this](const Tool& t) { chooseBit(t); }, stack));
    } else if (R::reliefFinishing(draft_.spec.kind) && checks_->reach()) {
        // A fraction from the checks. From 0.9 up it gets the check mark, below that the
        // half-filled circle: 0.93 is ticked, 0.85 is not.
        const double reach = *checks_->reach();
        auto* label = InspectorStyle::secondaryText(
            QString("%1 Reaches %2 of the model's detail.")
                .arg(reach >= 0.9 ? QString("\u2713") : QString("\u25d1"))
                .arg(rowText(ReliefDetail::percent(reach))),
            true, stack);
        label->setObjectName("editor.reach");
        label->setToolTip(OutsideText::name(bit.name).text());
        addRow(stack, label);
    }

    auto* buttons = new QWidget(stack);
    auto* b = new QHBoxLayout(buttons);
    b->setContentsMargins(0, 0, 0, 0);
    auto* browse = new QPushButton("Browse Tool Library\u2026", buttons);
    browse->setObjectName("editor.browse");
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] { browseTools(); });
    b->addWidget(browse);
    auto* edit = new QPushButton("Edit in Tool Library\u2026", buttons);
    edit->setObjectName("editor.editInLibrary");
    edit->setAutoDefault(false);
    edit->setEnabled(library.has_value());
    edit->setToolTip(library ? "Change this bit's size, shape or name in the Tool Library"
                             : "This bit is only in this project, not in the Tool Library");
    connect(edit, &QPushButton::clicked, this, [this] {
        // Looked up again at the click and stored before the library sheet can change anything, so
        // the earlier state of the bit is still there when takeLibraryEdits runs.
        libraryBitBefore_ = libraryTool();
        auto* sheet = new ToolLibrarySheet({.plugins = model_.plugins(),
                                            .clock = model_.clock(),
                                            .dialogs = model_.dialogs(),
                                            .stores = model_.stores(),
                                            .document = model_.document(),
                                            .messages = model_.messages(),
                                            .view = model_.view(),
                                            .changes = model_},
                                           draft_.spec.tool.id, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // open() returns at once, with the sheet still on screen, so the edits have to be taken up
        // from finished and not after the call. Using this sheet as the context object drops the
        // connection if it is destroyed first.
        connect(sheet, &QDialog::finished, this, [this] { takeLibraryEdits(); });
        sheet->open();
    });
    b->addWidget(edit);
    b->addStretch(1);
    addRow(stack, buttons);
    // Offered when the strategy supports area clearance and the end mill is off. With it on, the
    // caption at the top of these rows takes over and says this bit cuts second.
    if (AreaClearanceStrategy::supportedKinds.contains(draft_.spec.kind.rawValue) && !endMillOn())
        addRow(stack, endMillOffRows());
    return stack;
}

// Strategy options ---------------------------------------------------------------------

QWidget* ToolpathEditorSheet::sideRow() {
    // The order of the three segments is fixed in two places: here from side to index, and in the
    // handler from index to side. Change both together. A side that is neither outside nor inside
    // shows as \"On the line\".
    const int current = draft_.spec.side == ProfileSide::outside ? 0 : draft_.spec.side == ProfileSide::inside ? 1 : 2;
    return segmentedRow("Side", {"Outside", "Inside", "On the line"}, current, [this](int i) {
        draft_.spec.side = i == 0 ? ProfileSide::outside : i == 1 ? ProfileSide::inside : ProfileSide::on;
        rebuildSoon();
    }, nullptr);
}

// Choosing a direction adds or removes no rows, so the handler calls touched() where the side and
// bottom choices call rebuildSoon(). It goes by the row's index, with Climb at 0, so the items
// have to keep this order.
QWidget* ToolpathEditorSheet::directionRow() {
    auto* combo = new QComboBox;
    combo->setObjectName("editor.direction");
    combo->setAccessibleName("Cut direction");
    combo->addItem("Climb", int(CutDirection::climb));
    combo->addItem("Conventional", int(CutDirection::conventional));
    combo->setCurrentIndex(draft_.spec.direction == CutDirection::climb ? 0 : 1);
    connect(combo, &QComboBox::activated, this, [this](int i) {
        draft_.spec.direction = i == 0 ? CutDirection::climb : CutDirection::conventional;
        touched();
    });
    return titledRow("Cut direction", combo, nullptr);
}

// For a profile, shows the choice of how the cut ends and the fields that go with it. Tabs are
// decided separately by the strategy's features, so another kind of toolpath can get the tab rows
// without the bottom choice.
QWidget* ToolpathEditorSheet::bottomRows() {
    QWidget* stack = rowStack(nullptr);
    ToolpathSpec& spec = draft_.spec;
    const Units units = model_.document().project().job.units;
    if (spec.kind.rawValue == "profile") {
        // The title of the choice under it, in the text colour as every field's title is.
        auto* title = new QLabel("Bottom of the cut", stack);
        title->setWordWrap(true);
        addRow(stack, title);
        using B = ProfileStrategy::Bottom;
        // The mode is derived from the spec by ProfileStrategy and written back with setBottom.
        // Going through that pair keeps the parameters behind the three modes in one place.
        const B mode = ProfileStrategy::bottom(spec);
        const int current = mode == B::through ? 0 : mode == B::thinLast ? 1 : 2;
        addRow(stack, segmentedRow("Bottom of the cut", {"Cut through", "Thin last pass", "Leave a skin"}, current,
                                   [this](int i) {
                                       ProfileStrategy::setBottom(i == 0 ? B::through : i == 1 ? B::thinLast : B::skin,
                                                                  draft_.spec);
                                       rebuildSoon();
                                   },
                                   stack, false));
        // For a full cut this falls to lastLayer, whose help isn't used: the caption below has its
        // own sentence for that mode, and the detail is reserved for the skin.
        const ParameterDescriptor& described = mode == B::skin ? ProfileStrategy::leaveSkin : ProfileStrategy::lastLayer;
        const QString caption = mode == B::through ? QString("Every pass steps down to the cut depth.")
                                                   : rowText(described.help.value_or(""));
        std::optional<QString> detail;
        if (mode == B::skin && described.detail) detail = rowText(*described.detail);
        addRow(stack, makeFormCaption(caption, detail, stack));
        // Cutting through has no thickness to set. The other two modes each edit their own
        // parameter, so the skin's thickness and the last layer's thickness are kept apart when
        // the user switches between them.
        if (mode != B::through) {
            auto* row = new ParameterRowWidget(mode == B::skin ? ProfileStrategy::skinThickness
                                                               : ProfileStrategy::lastLayerThickness,
                                               spec.parameters, units, std::nullopt, stack);
            addRow(stack, row);
        }
    }
    if (R::features(strategy_.get()).contains(SpecFeatures::tabs)) addRow(stack, tabRows());
    return stack;
}

QWidget* ToolpathEditorSheet::tabRows() {
    QWidget* stack = rowStack(nullptr);
    // A reference into the draft, not a copy: the field callbacks below capture it and read and
    // write draft_ directly. They rely on draft_ staying where it is for as long as the rows live.
    TabSettings& tabs = draft_.spec.tabs;
    const Units units = model_.document().project().job.units;
    addRow(stack, switchRow("Add tabs (hold the part in place)", tabs.enabled, [this](bool on) {
               draft_.spec.tabs.enabled = on;
               rebuildSoon();
           }, stack));
    // Shown with tabs on or off, so the user sees that tabs are optional before deciding.
    if (ProfileStrategy::bottomSkin(draft_.spec))
        addRow(stack, makeFormCaption("The skin holds the parts; tabs are optional.", std::nullopt, stack));
    if (tabs.enabled) {
        addRow(stack, new StepperRow("Tabs per shape", [&tabs] { return int(tabs.countPerShape); },
                                     [&tabs](int v) { tabs.countPerShape = v; }, 1, 20, 1, std::nullopt, stack));
        const auto touch = [this] { touched(); };
        addRow(stack, titledRow("Tab width",
                                makeLengthField("Tab width", {[&tabs] { return tabs.width; },
                                                              [&tabs, touch](double v) { tabs.width = v; touch(); }},
                                                units),
                                stack));
        addRow(stack, titledRow("Tab thickness",
                                makeLengthField("Tab thickness", {[&tabs] { return tabs.thickness; },
                                                                  [&tabs, touch](double v) { tabs.thickness = v; touch(); }},
                                                units),
                                stack));
    }
    return stack;
}

// A peckDepth of 0 means peck drilling is off; there is no separate flag. The switch therefore has
// to write a depth, and remembers the last one in lastPeck_ so that turning it off and on again
// brings it back.
QWidget* ToolpathEditorSheet::peckRows() {
    QWidget* stack = rowStack(nullptr);
    ToolpathSpec& spec = draft_.spec;
    addRow(stack, switchRow("Peck drilling", spec.peckDepth > 0, [this](bool on) {
               ToolpathSpec& s = draft_.spec;
               if (on) {
                   // Takes the remembered depth, or the bit's stepdown the first time, and at
                   // least 0.1, because a depth of 0 would read as off again. With 3 remembered it
                   // gives 3; with nothing remembered and a stepdown of 0.05 it gives 0.1.
                   s.peckDepth = std::max(lastPeck_.value_or(s.tool.stepdown), 0.1);
               } else {
                   // The guard keeps a depth that is already 0 from overwriting the remembered
                   // one.
                   if (s.peckDepth > 0) lastPeck_ = s.peckDepth;
                   s.peckDepth = 0;
               }
               rebuildSoon();
           }, stack));
    addRow(stack, makeFormCaption("Drills once at the center of each selected closed vector.",
                                  QString("Peck drilling lifts the bit out after each peck depth to clear the chips. "
                                          "Off drills each hole in one go."),
                                  stack));
    if (spec.peckDepth > 0) {
        const auto touch = [this] { touched(); };
        addRow(stack, titledRow("Peck depth",
                                makeLengthField("Peck depth", {[&spec] { return spec.peckDepth; },
                                                               [&spec, touch](double v) { spec.peckDepth = v; touch(); }},
                                                model_.document().project().job.units),
                                stack));
    }
    return stack;
}

// Handles two spacings: the one for clearing floors before the last pass, shown when the strategy
// has that parameter, and the last pass's own, which is shown in every case.
QWidget* ToolpathEditorSheet::vStepoverRows() {
    QWidget* stack = rowStack(nullptr);
    ToolpathSpec& spec = draft_.spec;
    const Units units = model_.document().project().job.units;
    const auto touch = [this] { touched(); };
    if (R::parameterKeys(strategy_.get()).contains(VCarveStrategy::clearStepover.key)) {
        const std::string key = VCarveStrategy::clearStepover.key;
        // 0 stands for Auto and a positive value for a spacing the user set. The picker, the
        // caption and the Spacing field below all go by this one test.
        const double current = spec.parameters.doubleValue(VCarveStrategy::clearStepover);
        // Held between 1 and 179 degrees because the tangent of half the angle grows without bound
        // as the angle nears 180. An angle of 179 or more, such as a flat bit's 180, is treated as
        // 179.
        const double angle = spec.tool.angle < 179 ? std::max(spec.tool.angle, 1.0) : 179.0;
        // Half the width a V of this angle cuts at one stepdown, but no finer than the last pass.
        // With a 90 degree bit and a stepdown of 2 it is 2 * tan(45) = 2; with 60 degrees and 3 it
        // is about 1.73. A last pass stepover above that wins.
        const double automatic =
            std::max(spec.vStepover, spec.tool.stepdown * std::tan(angle / 2 * std::numbers::pi / 180));
        QWidget* picker = segmentedRow(rowText(VCarveStrategy::clearStepover.label), {"Auto", "Set"}, current > 0 ? 1 : 0,
                                       [this, key, automatic](int i) {
                                           // Choosing Set starts from the automatic spacing, so
                                           // the switch alone keeps the distance and gives the
                                           // user a number to adjust. Choosing Auto stores 0,
                                           // which drops the number that was set.
                                           draft_.spec.parameters.set(key, i == 1 ? automatic : 0.0);
                                           rebuildSoon();
                                       },
                                       stack);
        addRow(stack, resettable(ToolpathDefaults::Setting::clearStepover, "Auto", picker));
        const std::optional<QString> detail =
            VCarveStrategy::clearStepover.detail ? std::optional<QString>(rowText(*VCarveStrategy::clearStepover.detail))
                                                 : std::nullopt;
        addRow(stack, makeFormCaption(current > 0 ? rowText(VCarveStrategy::clearStepover.help.value_or(""))
                                                  : rowText("The floors before the last pass are cleared " +
                                                            units.format(automatic) + " " +
                                                            std::string(units.abbreviation()) + " apart."),
                                      detail, stack));
        if (current > 0)
            addRow(stack, titledRow("Spacing",
                                    makeLengthField("Spacing", {[this, key] { return draft_.spec.parameters.doubleValue(key, 0); },
                                                                [this, key, touch](double v) {
                                                                    // The lower bound is applied to what the user types,
                                                                    // so an entry of 0 becomes minStep and isn't stored
                                                                    // as typed.
                                                                    draft_.spec.parameters.set(key, std::max(v, VCarveStrategy::minStep));
                                                                    touch();
                                                                }},
                                                    units),
                                    stack));
    }
    QWidget* last = titledRow("Last pass stepover",
                              makeLengthField("Last pass stepover", {[&spec] { return spec.vStepover; },
                                                                     [&spec, touch](double v) { spec.vStepover = std::max(v, VCarveStrategy::minStep); touch(); }},
                                              units),
                              stack);
    addRow(stack, resettable(ToolpathDefaults::Setting::finalStepover, lengthWithUnit(ToolpathSpec::defaultVStepover, units),
                             last));
    addRow(stack, makeFormCaption("Spacing on the last pass, which leaves the floor you see. Smaller is smoother.",
                                  QString("The bit follows the center line of each shape. Areas too wide to reach at the "
                                          "flat depth get a flat floor, cleared on the last pass with passes this far "
                                          "apart. Smaller is smoother but slower."),
                                  stack));
    return stack;
}

// As with pecking, 0 means off and the switch writes a value. The stepover is stored as a fraction
// of 1 and shown as a percentage.
QWidget* ToolpathEditorSheet::pocketLastPassRows() {
    QWidget* stack = rowStack(nullptr);
    const ParameterDescriptor& d = PocketStrategy::finalStepover;
    const double value = draft_.spec.parameters.doubleValue(d);
    QCheckBox* toggle = switchRow(rowText(d.label), value > 0, [this, key = d.key](bool on) {
        // Turning it on starts at half the bit's normal stepover, but at least 0.05. A stepover of
        // 0.4 gives 0.2, shown as 20 %; one of 0.06 would give 0.03 and is raised to 0.05. The
        // previous value isn't remembered when it is turned off.
        draft_.spec.parameters.set(key, on ? std::max(draft_.spec.tool.stepover / 2, 0.05) : 0.0);
        rebuildSoon();
    }, nullptr);
    addRow(stack, resettable(ToolpathDefaults::Setting::finalStepover, "Off", toggle));
    addRow(stack, makeFormCaption(rowText(d.help.value_or("")),
                                  d.detail ? std::optional<QString>(rowText(*d.detail)) : std::nullopt, stack));
    if (value > 0) {
        auto* field = new CommittingNumberField(
            "Last pass",
            {[this, key = d.key] { return draft_.spec.parameters.doubleValue(key, 0) * 100; },
             [this, key = d.key](double typed) {
                 // Undoes the factor of 100 used for display, so a typed 25 becomes 0.25, and then
                 // passes it through clearingStepover's own held() before storing, so the limits
                 // aren't repeated here.
                 draft_.spec.parameters.set(key, ToolpathStrategy::clearingStepover.held(typed / 100));
                 touched();
             }},
            1);
        field->setObjectName("editor.lastPassPercent");
        field->setFixedWidth(80);
        addRow(stack, titledRow("Last pass", fieldWithUnit(field, "%"), stack));
    }
    return stack;
}

void ToolpathEditorSheet::browseTools() {
    // The browser gets a getter and a setter for allMaterials_ in place of a copy, so its material
    // filter and the switch in the bit rows work on the same value. The draft's current bit is
    // passed by id, and a pick comes back through chooseBit.
    auto* sheet = new ToolBrowserSheet(model_.stores(), model_.document(), model_, draft_.spec.tool.id,
                                       {[this] { return allMaterials_; }, [this](bool on) { allMaterials_ = on; }},
                                       [this](const Tool& t) { chooseBit(t); }, this);
    // open() doesn't block, so no code here is left to delete the sheet; it deletes itself on
    // close. Without this it would stay as a child of the editor until the editor itself goes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

} // namespace quarn
