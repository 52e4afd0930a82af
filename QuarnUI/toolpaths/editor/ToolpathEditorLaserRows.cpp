// The toolpath editor's laser settings: what the sheet shows in place of the
// router rows while the draft's tool is a laser.

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QStandardItemModel>
#include <QPushButton>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/Laser/LaserEditorSections.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Laser/LaserSettingsText.h"
#include "QuarnCore/Laser/LaserSpeedCheck.h"
#include "QuarnCore/Laser/LaserTestAround.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Forms/NumberText.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/machine/editors/MachineEditors.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathLookup.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolpaths/editor/EditorRowParts.h"
#include "QuarnUI/toolpaths/editor/LaserImageAdjustSection.h"
#include "QuarnUI/toolpaths/editor/LaserImageSection.h"
#include "QuarnUI/toolpaths/editor/MaterialTestSheet.h"
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace R = ToolpathEditorRules;
using namespace EditorRowParts;

namespace {

namespace LP = LaserParameters;

// The keys the section "Laser" draws with rows of its own.
const std::set<std::string>& laserHandledKeys() {
    // Built once, on first call, and read by the last loop of laserSection() to decide which
    // parameters still need a plain row. A key listed here without a row of its own elsewhere
    // would drop out of the sheet, so the set and the rows have to change together.
    static const std::set<std::string> keys{LP::passes().key,       LP::passTable().key,     LP::powerMode().key,
                                            LP::airAssist().key,    LP::zStep().key,         LP::followSurface().key,
                                            LP::focusOffset().key};
    return keys;
}

// Wrapping matters because these captions are whole sentences in a narrow column; without it one
// long caption would set the minimum width of the rows.
QLabel* laserCaption(const std::string& text, QWidget* parent) {
    QLabel* label = InspectorStyle::secondaryText(QString::fromStdString(text), true, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The laser whose details word the captions and feed the time estimate. When the export context
// yields no machine, or one flagged as a cncModule, the generic laser stands in, so callers have a
// machine to work with in every case. laserSpeedCards() makes the same test but shows nothing
// instead.
LaserMachine ToolpathEditorSheet::captionLaser() const {
    const auto choice = JobOutputMachines::laserChoice(model_.exports().exportContext());
    if (choice.machine && !choice.cncModule) return *choice.machine;
    return LaserMachine::generic();
}

// Gives a time only when three things hold: the project has a toolpath with the draft's id, its
// inputs equal the draft's, and a generated result exists for it. Otherwise it returns nullopt and
// laserSection() asks the user to calculate.
std::optional<double> ToolpathEditorSheet::laserCalculatedSeconds() const {
    const ToolpathSpec* stored = toolpathWithID(model_.document().project(), draft_.spec.id);
    // The result was generated from the stored toolpath, not from the draft. Without the
    // comparison, an edited speed would appear beside the time of the old speed.
    if (!stored || !Generation::sameInputs(*stored, draft_.spec)) return std::nullopt;
    const auto result = model_.generation().results().find(stored->id);
    if (result == model_.generation().results().end()) return std::nullopt;
    const LaserMachine machine = captionLaser();
    // Arc output follows the current export settings, since the estimate is made through a post
    // processor and depends on the moves that one writes.
    const PostProcessor post =
        PostProcessor::streamedLaser(machine).withArcs(ExportSettings::writesArcs(model_.exports().exportContext().settings));
    return JobTimes::gcodeSeconds(model_.exports().jobTimes(), model_.document().project().job, {PostToolpath{*stored, result->second}}, post,
                        std::nullopt, std::nullopt, machine.rapidRate, nullptr, std::nullopt,
                        "editor " + stored->id.string());
}

// Both callbacks hold a copy of the key, because the descriptor comes from a list local to
// laserSections() that is gone by the time the user types. The row is shown in the job's units
// through makeLengthField().
QWidget* ToolpathEditorSheet::laserLoweringRow(const ParameterDescriptor& d) {
    const Units units = model_.document().project().job.units;
    const std::string key = d.key;
    // Shown as a positive lowering, stored as a negative Z step of at most 5 mm.
    QWidget* field = makeLengthField(QString::fromStdString(d.label),
                                     {[this, key] { return LP::lowering(draft_.spec.parameters.doubleValue(key, 0)); },
                                      [this, key](double typed) {
                                          draft_.spec.parameters.set(key, LP::zStep(typed));
                                          touched();
                                      }},
                                     units);
    field->setObjectName("editor.lowering");
    QWidget* stack = rowStack(nullptr, 2);
    addRow(stack, titledRow(QString::fromStdString(d.label), field, stack));
    if (d.help) addRow(stack, makeFormCaption(QString::fromStdString(*d.help),
                                              d.detail ? std::optional<QString>(QString::fromStdString(*d.detail))
                                                       : std::nullopt,
                                              stack));
    return stack;
}

// Builds the rows from the top: preset, power, speed, passes, advice, the individual parameters,
// time and test squares. The field callbacks refer to draft_.spec itself, which outlives the
// widgets' build, so they must not be pointed at a local copy. Lists and helpers local to this
// method serve the build alone.
QWidget* ToolpathEditorSheet::laserSection(const std::vector<ParameterDescriptor>& section) {
    QWidget* stack = rowStack(nullptr);
    ToolpathSpec& spec = draft_.spec;
    const Units units = model_.document().project().job.units;
    const LaserMachine machine = captionLaser();
    const auto touch = [this] { touched(); };
    const auto generic = [&](const ParameterDescriptor& d) {
        addRow(stack, new ParameterRowWidget(d, spec.parameters, units, std::nullopt, stack));
    };
    // Returns null when the strategy's visible parameters lack the key, and the callers then leave
    // that row out. The pointer refers into the section argument, so it must not be kept in a
    // callback.
    const auto find = [&section](const std::string& key) -> const ParameterDescriptor* {
        for (const ParameterDescriptor& d : section)
            if (d.key == key) return &d;
        return nullptr;
    };

    // The preset comes first because picking one replaces the draft's whole tool, including the
    // power, speed and beam width shown further down.
    addRow(stack, laserPresetRows());

    // Power, as a percentage held to 0…100.
    auto* power = new CommittingNumberField(
        "Power",
        {[&spec] { return spec.tool.laserPower * 100; },
         [&spec, touch](double typed) {
             // The tool keeps power as a fraction from 0 to 1. Typing 45 stores 0.45, 130 stores
             // 1.0 and -5 stores 0.0. The order of the tests also sends a NaN to 0.0, as both
             // comparisons are false for it; std::clamp would let it through.
             spec.tool.laserPower = typed > 100 ? 1.0 : typed >= 0 ? typed / 100 : 0.0;
             touch();
         }},
        1);
    power->setObjectName("editor.power");
    power->setFixedWidth(80);
    QWidget* powerLine = fieldWithUnit(power, "%");
    QWidget* powerBlock = rowStack(stack, 2);
    addRow(powerBlock, titledRow("Power", powerLine, powerBlock));
    QLabel* powerNote = laserCaption(LaserSettingsText::powerCaption(spec.tool.laserPower, machine), powerBlock);
    powerNote->setObjectName("editor.powerCaption");
    // The caption reads what is typed; the draft takes it when the field commits.
    connect(power, &QLineEdit::textEdited, powerNote, [powerNote, machine](const QString& typed) {
        // Half-typed text that does not parse, or parses to an infinite value, leaves the last
        // caption standing. The lambda owns its copy of the machine because it runs after this
        // method has returned, and the label as context object ends the connection when the label
        // goes.
        if (const auto percent = NumberText::parse(typed.toStdString()); percent && std::isfinite(*percent))
            powerNote->setText(QString::fromStdString(LaserSettingsText::powerCaption(*percent / 100, machine)));
    });
    addRow(powerBlock, powerNote);
    addRow(stack, powerBlock);

    QWidget* speedBlock = rowStack(stack, 2);
    addRow(speedBlock, titledRow("Speed",
                                 makeFeedField("Speed", {[&spec] { return spec.tool.feedRate; },
                                                         [&spec, touch](double v) { spec.tool.feedRate = v; touch(); }},
                                               units),
                                 speedBlock));
    addRow(speedBlock, laserCaption(LaserSettingsText::speedCaption(spec.tool.feedRate), speedBlock));
    addRow(stack, speedBlock);

    addRow(stack, laserPassesRow());
    // With nothing to warn about this adds an empty stack, so no test is needed here.
    addRow(stack, laserSpeedCards());
    // The card appears only when the exports model has something to say about this draft; it
    // carries no action buttons.
    if (const auto moduleCard = model_.exports().laserModuleCard(draft_.spec)) {
        auto* card = new AdviceCard(AdviceTone::tip, QString::fromStdString(moduleCard->headline),
                                    QString::fromStdString(moduleCard->message), QString("info.circle"), std::nullopt,
                                    nullptr, stack);
        card->setObjectName("editor.laserModule");
        addRow(stack, card);
    }
    if (const auto* air = find(LP::airAssist().key)) generic(*air);

    // Unlike the rows found through find(), this one depends on the strategy's own parameter keys
    // and takes its descriptor from LaserParameters. It therefore does not need the parameter to
    // be in the section list.
    if (R::parameterKeys(strategy_.get()).contains(LP::powerMode().key)) {
        const ParameterDescriptor& d = LP::powerMode();
        auto* combo = new QComboBox;
        combo->setObjectName("editor.powerMode");
        combo->setAccessibleName(QString::fromStdString(d.label));
        // The labels depend on the machine, and the entries are sorted by label. A row number
        // therefore says nothing about the mode, which is why each entry carries its raw value as
        // item data.
        const std::vector<LP::PowerMode> modes = DisplayOrder::sorted(
            std::vector<LP::PowerMode>(std::begin(LP::allPowerModes), std::end(LP::allPowerModes)),
            [&machine](LP::PowerMode m) { return LaserSettingsText::powerModeLabel(m, machine); });
        const std::string stored = spec.parameters.stringValue(d);
        for (LP::PowerMode m : modes) {
            // The length goes along with the characters, so the raw value need not end in a null
            // byte.
            combo->addItem(QString::fromStdString(LaserSettingsText::powerModeLabel(m, machine)),
                           QString::fromUtf8(LP::rawValue(m).data(), int(LP::rawValue(m).size())));
            // If no mode matches the stored text, the combo box stays on its first entry, as Qt
            // selects the first item added to an empty box. The draft keeps its stored value until
            // the user picks an entry.
            if (LP::rawValue(m) == stored) combo->setCurrentIndex(combo->count() - 1);
        }
        // QComboBox::activated fires for a choice by the user and not for setCurrentIndex(), so
        // showing the stored mode cannot write to the draft.
        connect(combo, &QComboBox::activated, this, [this, combo](int i) {
            draft_.spec.parameters.set(LP::powerMode().key, combo->itemData(i).toString().toStdString());
            touched();
        });
        QWidget* block = rowStack(stack, 2);
        QWidget* row = titledRow(QString::fromStdString(d.label), combo, block);
        if (d.detail) row->layout()->addWidget(new InfoButton(QString::fromStdString(*d.detail), row));
        addRow(block, row);
        if (d.help) addRow(block, makeFormCaption(QString::fromStdString(*d.help), std::nullopt, block));
        addRow(stack, block);
    }

    // For a laser the tool's diameter holds the width of the burned line. A diameter of 0.2 mm
    // means inside and outside cuts move by 0.1 mm, so changing this field shifts the cut and not
    // just a label.
    QWidget* beam = rowStack(stack, 2);
    addRow(beam, titledRow("Beam width (kerf)",
                           makeLengthField("Beam width (kerf)", {[&spec] { return spec.tool.diameter; },
                                                                 [&spec, touch](double v) { spec.tool.diameter = v; touch(); }},
                                           units),
                           beam));
    addRow(beam, laserCaption("Width of the burned line (kerf). Inside and outside laser cuts are offset by half of it.",
                              beam));
    addRow(stack, beam);

    // The lowering needs a row of its own because the value shown has the opposite sign to the
    // value stored; a plain parameter row would show the negative step.
    if (const auto* z = find(LP::zStep().key)) addRow(stack, laserLoweringRow(*z));
    for (const ParameterDescriptor& d : section)
        if (d.key == LP::followSurface().key || d.key == LP::focusOffset().key) generic(d);
    // Whatever the section holds beyond the handled keys gets a plain row, so a parameter newly
    // added to this section shows up without a change here.
    for (const ParameterDescriptor& d : section)
        if (!laserHandledKeys().contains(d.key)) generic(d);

    // Image toolpaths get no time row in this place. For the others the row stays even without a
    // time, and its text then tells the user to calculate.
    if (spec.kind.rawValue != "laser-image") {
        const auto seconds = laserCalculatedSeconds();
        auto* timeRow = new QWidget(stack);
        auto* th = new QHBoxLayout(timeRow);
        th->setContentsMargins(0, 0, 0, 0);
        th->setSpacing(6);
        QLabel* time = InspectorStyle::secondaryText(
            QString::fromStdString(seconds ? LaserSettingsText::time(*seconds) : "Calculate to see the time"), false,
            timeRow);
        time->setObjectName("editor.laserTime");
        auto* clock = new QLabel(timeRow);
        // The icon is drawn as a square of the text's line height and in the text's colour, so it
        // keeps pace with the font and the theme.
        const int side = QFontMetrics(time->font()).height();
        clock->setPixmap(ViewStyle::symbol("clock", time->palette().color(QPalette::WindowText)).pixmap(side, side));
        th->addWidget(clock);
        th->addWidget(time, 1);
        addRow(stack, timeRow);
    }
    addRow(stack, laserTestRows());
    return stack;
}

// Shows the preset picker and, below it, one of two states chosen by savingPreset_: the buttons to
// save or edit presets, or the small form asking for a name and a material. The handlers switch
// state by setting the flags and asking for a rebuild, not by hiding widgets.
QWidget* ToolpathEditorSheet::laserPresetRows() {
    QWidget* stack = rowStack(nullptr);
    const std::vector<Tool>& tools = model_.stores().toolLibrary().tools();
    auto* picker = new QComboBox;
    picker->setObjectName("editor.preset");
    picker->setAccessibleName("Preset");
    // The picker is the model's parent, so the model lives as long as the handler that reads rows
    // from it.
    auto* items = new QStandardItemModel(picker);
    const auto groups = DisplayOrder::sorted(LaserPresetPicker::groups(tools, model_.document().project().job.species),
                                             [](const LaserPresetPicker::Group& g) { return g.folder; });
    // Worked out from the draft's tool on each build, so nothing has to remember which preset was
    // picked. A tool that matches no preset leaves this empty and the picker shows "Custom".
    const std::optional<Tool> matching = LaserPresetPicker::matching(draft_.spec.tool, tools);
    int selected = -1;
    for (const LaserPresetPicker::Group& g : groups) {
        auto* heading = outside::item(OutsideText::name(g.folder), picker->fontMetrics());
        // Headings share the list with the presets. Without flags they can be neither selected nor
        // activated.
        heading->setFlags(Qt::NoItemFlags);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        items->appendRow(heading);
        for (const Tool& t : DisplayOrder::sorted(g.tools, [](const Tool& tool) { return tool.name; })) {
            auto* item = outside::item(OutsideText::name(t.name), picker->fontMetrics());
            item->setText("  " + item->text());
            // The handler finds the tool by this id, since headings shift the rows and sorting
            // changes their order.
            item->setData(QString::fromStdString(t.id.string()));
            items->appendRow(item);
            // This is the row in the whole list, headings included. With a heading at row 0 and
            // two presets at rows 1 and 2, a match on the second gives 2, and "Custom" later lands
            // on row 3.
            if (matching && matching->id == t.id) selected = items->rowCount() - 1;
        }
    }
    // This row carries no id, which is what the early return in the handler below is for: choosing
    // "Custom" leaves the draft as it is.
    items->appendRow(new QStandardItem("Custom"));
    picker->setModel(items);
    outside::holdToRoom(*picker);
    // Must come after setModel(), because giving a combo box a new model resets its current row.
    // With no match, the last row, "Custom", is shown.
    picker->setCurrentIndex(selected >= 0 ? selected : items->rowCount() - 1);
    connect(picker, &QComboBox::activated, this, [this, items](int row) {
        const auto id = Uuid::parse(items->item(row)->data().toString().toStdString());
        if (!id) return;
        // The library is searched again at the time of the choice instead of using a copy from the
        // build, so changes made in between count. If the preset has gone, the draft stays
        // unchanged and the rebuild lists what is left.
        for (const Tool& t : model_.stores().toolLibrary().tools())
            if (t.id == *id) {
                // The whole tool is replaced, its id, name, power, speed and beam width together.
                // The toolpath's parameters, such as the pass list, are not part of it and stay.
                draft_.spec.tool = t;
                break;
            }
        // A full rebuild is needed and not just touched(), because the fields and captions of the
        // other rows still show the previous tool.
        rebuildSoon();
    });
    addRow(stack, titledRow("Preset", picker, stack));

    if (!savingPreset_) {
        auto* line = new QWidget(stack);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        auto* save = new QPushButton("Save as preset\u2026", line);
        save->setObjectName("editor.savePreset");
        // Qt makes push buttons in a dialog auto-default, so Return pressed in a number field
        // could click one of them. The other push buttons in these rows switch it off for the same
        // reason.
        save->setAutoDefault(false);
        connect(save, &QPushButton::clicked, this, [this] {
            savingPreset_ = true;
            // Clears the note of an earlier save. Otherwise cancelling the form would bring back a
            // message about a preset saved before.
            presetSaved_ = false;
            rebuildSoon();
        });
        h->addWidget(save);
        auto* edit = new QPushButton(LaserSettingsText::editPresets, line);
        edit->setObjectName("editor.editPresets");
        edit->setAutoDefault(false);
        edit->setToolTip(LaserSettingsText::editPresetsHelp);
        // The id is copied out because the match is local to this build while the button is
        // clicked later. It is empty while the picker shows "Custom".
        const std::optional<Uuid> first = matching ? std::optional<Uuid>(matching->id) : std::nullopt;
        connect(edit, &QPushButton::clicked, this, [this, first] {
            // The sheet changes the library in place; the picker lists it again afterwards.
            QDialog* sheet = openLaserMaterialSettings(this, model_.stores(), model_.document(), model_.editing(), model_, first);
            // QDialog::finished comes for both accepting and rejecting. Both need the rebuild, as
            // edits made before a cancel are already in the library.
            connect(sheet, &QDialog::finished, this, [this] { rebuildSoon(); });
        });
        h->addWidget(edit);
        if (presetSaved_) {
            QLabel* saved = laserCaption(LaserSettingsText::saved(presetMaterial_), line);
            saved->setObjectName("editor.presetSavedIn");
            h->addWidget(saved, 1);
        } else {
            h->addStretch(1);
        }
        addRow(stack, line);
        return stack;
    }
    // The form writes into presetName_ and presetMaterial_, members of the sheet, so the typed
    // text survives a rebuild of the rows. The draft's tool is not renamed until Save.
    auto* name = new WrappingField("Name",
                                   {[this] { return OutsideText::name(presetName_).text().toStdString(); },
                                    [this](std::string v) { presetName_ = std::move(v); }},
                                   OutsideText::name(draft_.spec.tool.name).text(), 1, 4, stack);
    name->setObjectName("editor.presetName");
    // Holds the field to the height of one line of text plus its frame and 12 pixels of room. A
    // line spacing of 16 and a frame of 1 give 16 + 2 + 12 = 30 pixels.
    name->setFixedHeight(QFontMetrics(name->font()).lineSpacing() + 2 * name->frameWidth() + 12);
    addRow(stack, name);
    auto* material = new WrappingField(
        "Material", {[this] { return presetMaterial_; }, [this](std::string v) { presetMaterial_ = std::move(v); }},
        "e.g. Walnut 6 mm", 1, 4, stack);
    material->setObjectName("editor.presetMaterial");
    material->setFixedHeight(QFontMetrics(material->font()).lineSpacing() + 2 * material->frameWidth() + 12);
    addRow(stack, material);
    auto* line = new QWidget(stack);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    auto* store = new QPushButton("Save", line);
    store->setObjectName("editor.storePreset");
    store->setAutoDefault(false);
    connect(store, &QPushButton::clicked, this, [this] {
        // The draft takes over the tool that saveLaserPreset() returns, so it continues with the
        // preset as it was saved and not with its earlier copy.
        draft_.spec.tool = model_.toolpaths().saveLaserPreset(draft_.spec.tool, presetName_, presetMaterial_);
        // Both flags change before the rebuild: one brings back the buttons, the other puts the
        // note naming the material beside them.
        presetSaved_ = true;
        savingPreset_ = false;
        rebuildSoon();
    });
    auto* cancel = new QPushButton("Cancel", line);
    cancel->setObjectName("editor.cancelPreset");
    cancel->setAutoDefault(false);
    // Leaves the typed name and material in their members, so nothing here discards them if the
    // form is opened again.
    connect(cancel, &QPushButton::clicked, this, [this] {
        savingPreset_ = false;
        rebuildSoon();
    });
    h->addWidget(store);
    h->addWidget(cancel);
    h->addStretch(1);
    addRow(stack, line);
    return stack;
}

// Asks the rules afresh which parameters are visible instead of taking the section list, so it
// needs no arguments. A strategy may offer the pass count, the table switch, both or neither; each
// row appears on its own condition.
QWidget* ToolpathEditorSheet::laserPassesRow() {
    QWidget* stack = rowStack(nullptr);
    ToolpathSpec& spec = draft_.spec;
    const Units units = model_.document().project().job.units;
    bool passes = false, table = false;
    for (const ParameterDescriptor& d : R::visibleParameters(strategy_.get(), spec, laserHasZAxis())) {
        passes = passes || d.key == LP::passes().key;
        table = table || d.key == LP::passTable().key;
    }
    if (passes) addRow(stack, new ParameterRowWidget(LP::passes(), spec.parameters, units, std::nullopt, stack));
    if (!table) return stack;
    addRow(stack, new ParameterRowWidget(LP::passTable(), spec.parameters, units, std::nullopt, stack));
    // The table is built only while its switch is on, which also means that its list is not filled
    // in before the user wants it.
    if (spec.parameters.boolValue(LP::passTable())) addRow(stack, laserPassTable());
    return stack;
}

// Edits the passes one by one. The list is kept as text under a single parameter key, so each read
// parses that text and each write replaces it whole. The callbacks go through rows() and write()
// and hold no list of their own, which keeps edits in different rows from overwriting each other.
QWidget* ToolpathEditorSheet::laserPassTable() {
    QWidget* stack = rowStack(nullptr);
    stack->setObjectName("editor.passTable");
    const Units units = model_.document().project().job.units;
    const std::string key(LP::passListKey);
    const auto rows = [this, key] { return LP::passRows(draft_.spec.parameters.stringValue(key, "")); };
    const auto write = [this, key](const std::vector<LP::Pass>& list) {
        draft_.spec.parameters.set(key, LP::passListText(list));
    };
    // The toolpath's power and speed as they are at this build. They fill new lists and stand in
    // where a row has no value of its own.
    const LP::Pass preset{draft_.spec.tool.laserPower, draft_.spec.tool.feedRate};
    // An empty list starts with one row per pass at the toolpath's own settings.
    if (rows().empty()) {
        // A pass count of 3 gives three rows, 0 still gives one, and a count above maxPassRows
        // gives that maximum.
        const auto n = std::clamp<std::int64_t>(draft_.spec.parameters.integer(LP::passes()), 1, LP::maxPassRows);
        // The rows go into the draft itself, not just on screen, because the field callbacks
        // change stored rows and ignore an index the list does not have.
        write(std::vector<LP::Pass>(std::size_t(n), preset));
    }
    // Read back after the seeding, so the widgets below match what is stored.
    const std::vector<LP::Pass> list = rows();
    const auto touch = [this] { touched(); };
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* line = new QWidget(stack);
        line->setObjectName(QString("editor.pass.%1").arg(i + 1));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* label = new QLabel(QString("Pass %1").arg(i + 1), line);
        label->setFixedWidth(52);
        h->addWidget(label);
        // Each field edits its row of the list as it is stored now.
        const auto edit = [rows, write, i, touch](const std::function<void(LP::Pass&)>& change) {
            std::vector<LP::Pass> now = rows();
            // The list can be shorter than at the build, for example when a removal came before
            // the rebuild. The edit is then dropped and does not reach past the end.
            if (i >= now.size()) return;
            change(now[i]);
            write(now);
            touch();
        };
        // Shown in percent and stored as a fraction: 80 becomes 0.8, 150 is held to 1.0, and a
        // negative value or NaN becomes 0.0.
        auto* power = new CommittingNumberField(
            "Power",
            {[rows, i, preset] {
                 const auto now = rows();
                 return (i < now.size() ? now[i] : preset).power * 100;
             },
             [edit](double v) { edit([v](LP::Pass& p) { p.power = v >= 0 ? std::min(v, 100.0) / 100 : 0.0; }); }},
            1, false, line);
        power->setFixedWidth(56);
        h->addWidget(power);
        h->addWidget(makeUnitText("%", 0, line));
        // A stored speed of 0 or less is shown as the toolpath's own speed. With a toolpath speed
        // of 1200 mm/min, a row holding 0 shows that 1200 in the job's units. Typed values are
        // converted back to millimetres, and a negative one is stored as 0, so the field falls
        // back to the toolpath's speed again.
        auto* speed = new CommittingNumberField(
            "Speed",
            {[rows, i, preset, units] {
                 const auto now = rows();
                 const double s = i < now.size() ? now[i].speed : preset.speed;
                 return units.shown(s > 0 ? s : preset.speed, 1);
             },
             [edit, units](double v) { edit([v, units](LP::Pass& p) { p.speed = v >= 0 ? units.toMM(v) : 0.0; }); }},
            1, false, line);
        speed->setFixedWidth(70);
        h->addWidget(speed);
        h->addWidget(makeUnitText(QString::fromUtf8(units.feedAbbreviation().data(), int(units.feedAbbreviation().size())),
                                  0, line));
        h->addStretch(1);
        auto* remove = new QToolButton(line);
        remove->setObjectName("editor.removePass");
        remove->setAutoRaise(true);
        remove->setIcon(ViewStyle::symbol("trash", palette().color(QPalette::WindowText)));
        remove->setToolTip("Remove this pass");
        // One row has to remain. An empty list would count as not yet filled in, and the next
        // build would seed it with one row per pass again.
        remove->setEnabled(list.size() >= 2);
        connect(remove, &QToolButton::clicked, this, [this, rows, write, i] {
            std::vector<LP::Pass> now = rows();
            if (i < now.size()) now.erase(now.begin() + std::ptrdiff_t(i));
            write(now);
            // The rows after the removed one still carry their old number, in their labels and in
            // their callbacks, so they must be built again.
            rebuildSoon();
        });
        h->addWidget(remove);
        addRow(stack, line);
    }
    auto* add = new QPushButton("Add pass", stack);
    add->setObjectName("editor.addPass");
    add->setFlat(true);
    add->setAutoDefault(false);
    // Enabled while there is room for one more row: with a maximum of 10, nine rows allow another
    // and ten do not.
    add->setEnabled(list.size() <= std::size_t(LP::maxPassRows - 1));
    connect(add, &QPushButton::clicked, this, [this, rows, write, preset] {
        std::vector<LP::Pass> now = rows();
        // The new pass repeats the last one, so a series is continued from where it stands and not
        // from the toolpath's settings.
        now.push_back(now.empty() ? preset : now.back());
        write(now);
        rebuildSoon();
    });
    addRow(stack, add);
    addRow(stack, laserCaption("Each pass burns at its own power and speed, in order from the top.", stack));
    return stack;
}

// Compares the draft with the chosen laser's limits and returns a stack with up to two cards, one
// for too high a speed and one for the edges. The checks are independent, so both cards can show
// at once.
QWidget* ToolpathEditorSheet::laserSpeedCards() {
    QWidget* stack = rowStack(nullptr);
    const auto choice = JobOutputMachines::laserChoice(model_.exports().exportContext());
    // No generic laser steps in here, unlike in captionLaser(): a warning about a limit has to
    // come from the machine that was chosen.
    if (!choice.machine || choice.cncModule) return stack;
    const LaserMachine laser = *choice.machine;
    const Units units = model_.document().project().job.units;
    if (const auto top = LaserSpeedCheck::topSpeedExceeded(draft_.spec, laser)) {
        const double rec = LaserSpeedCheck::recommended(*top, units);
        // Created without a parent, as the advice card it is handed to further down is where it is
        // shown.
        auto* actions = new QWidget;
        auto* h = new QHBoxLayout(actions);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* use = new QPushButton(QString::fromStdString("Use " + LP::feedText(rec, units)), actions);
        use->setObjectName("editor.laserUseSpeed");
        use->setAutoDefault(false);
        connect(use, &QPushButton::clicked, this, [this, rec] {
            LaserSpeedCheck::capSpeeds(draft_.spec, rec);
            rebuildSoon();
        });
        h->addWidget(use);
        // Shared between the field and the apply handler, which both outlive this method. It
        // starts at the recommended speed in the job's units and stays apart from the draft, so
        // typing here changes nothing until it is applied.
        auto typed = std::make_shared<double>(units.shown(rec, 1));
        auto* field = new CommittingNumberField("Speed", {[typed] { return *typed; }, [typed](double v) { *typed = v; }},
                                                1, false, actions);
        field->setObjectName("editor.laserTypedSpeed");
        field->setFixedWidth(72);
        h->addWidget(field);
        h->addWidget(makeUnitText(QString::fromUtf8(units.feedAbbreviation().data(), int(units.feedAbbreviation().size())),
                                  0, actions));
        auto* apply = new QPushButton(LaserSpeedCheck::labels::apply, actions);
        apply->setObjectName("editor.laserApplySpeed");
        apply->setAutoDefault(false);
        // Copied out of the optional, which ends with this block, because the handler needs the
        // limit later.
        const double limit = *top;
        const auto run = [this, typed, units, limit, field] {
            // Takes up the text still being edited. Without it, a click on the button or Return
            // could apply the previous number, as the field hands over its value on commit.
            field->state().commit();
            // The typed number is in the job's units, so clamp() gets the units along with the
            // limit before the result is applied to the draft.
            LaserSpeedCheck::capSpeeds(draft_.spec, LaserSpeedCheck::clamp(*typed, units, limit));
            rebuildSoon();
        };
        connect(apply, &QPushButton::clicked, this, run);
        connect(field, &QLineEdit::returnPressed, this, run);
        h->addWidget(apply);
        h->addStretch(1);
        auto* card = new AdviceCard(AdviceTone::warning, LaserSpeedCheck::labels::tooFastHeadline,
                                    QString::fromStdString(LaserSpeedCheck::tooFastMessage(laser.name, *top, units)),
                                    QString("gauge"), std::nullopt, actions, stack);
        card->setObjectName("editor.laserTooFast");
        addRow(stack, card);
    }
    if (const auto edge = LaserSpeedCheck::edgeCheck(draft_.spec, laser)) {
        QWidget* actions = nullptr;
        // The button is offered only if the suggestion is larger than the present overscan by more
        // than a rounding error. With 3 mm set and 5 mm suggested it appears; with 3 mm suggested
        // the card comes without a button.
        if (edge->suggested > edge->overscan + 1e-9) {
            auto* set = new QPushButton(QString::fromStdString(LaserSpeedCheck::setOverscan(edge->suggested, units)));
            set->setObjectName("editor.setOverscan");
            set->setAutoDefault(false);
            const double to = edge->suggested;
            connect(set, &QPushButton::clicked, this, [this, to] {
                draft_.spec.parameters.set(LP::overscan().key, to);
                // The rebuild runs the edge check again with the new overscan, so the card
                // reflects the changed draft.
                rebuildSoon();
            });
            actions = set;
        }
        auto* card = new AdviceCard(AdviceTone::tip, LaserSpeedCheck::labels::darkEdgesHeadline,
                                    QString::fromStdString(LaserSpeedCheck::darkEdgesMessage(*edge, units)),
                                    QString("arrow.left.and.right"), std::nullopt, actions, stack);
        card->setObjectName("editor.darkEdges");
        addRow(stack, card);
    }
    return stack;
}

// Offers the test squares that belong to this toolpath. While there are none, just the button to
// make them is shown; once there are, a picker to adopt the best square and a button to remove
// them join it.
QWidget* ToolpathEditorSheet::laserTestRows() {
    QWidget* stack = rowStack(nullptr);
    const Units units = model_.document().project().job.units;
    const std::vector<ToolpathSpec> squares = LaserTestAround::squares(draft_.spec.id, *model_.document().project().toolpaths);
    if (!squares.empty()) {
        auto* picker = new QComboBox;
        picker->setObjectName("editor.bestSquare");
        picker->setAccessibleName(LaserTestAround::labels::bestSquare);
        picker->setToolTip(LaserTestAround::labels::bestHelp);
        // The first entry carries no id, so it stays selected when no square matches the draft,
        // and choosing it ends at the id check in the handler.
        picker->addItem(LaserTestAround::labels::choose);
        const auto sorted = DisplayOrder::sorted(squares, [units](const ToolpathSpec& sq) {
            return LaserTestAround::squareLabel(sq, units);
        });
        for (const ToolpathSpec& sq : sorted)
            picker->addItem(QString::fromStdString(LaserTestAround::squareLabel(sq, units)),
                            QString::fromStdString(sq.id.string()));
        const Tool& mine = draft_.spec.tool;
        // Preselects the square whose power and speed equal the draft's. Small tolerances are used
        // because calculated values may differ in their last digits. The loop runs in the
        // project's order and the picker is sorted by label, so the row is looked up by id; if
        // several squares match, the first in this list wins.
        for (const ToolpathSpec& sq : squares)
            if (std::abs(sq.tool.laserPower - mine.laserPower) < 1e-9 && std::abs(sq.tool.feedRate - mine.feedRate) < 1e-6) {
                picker->setCurrentIndex(picker->findData(QString::fromStdString(sq.id.string())));
                break;
            }
        connect(picker, &QComboBox::activated, this, [this, picker](int i) {
            const auto id = Uuid::parse(picker->itemData(i).toString().toStdString());
            if (!id) return;
            // Searched in the project at the time of the choice, since the list from the build may
            // be out of date. If the square is gone, the draft is left alone and the rebuild
            // refreshes the picker.
            for (const ToolpathSpec& sq : *model_.document().project().toolpaths)
                if (sq.id == *id) {
                    LaserTestAround::applyBest(sq, draft_.spec);
                    break;
                }
            rebuildSoon();
        });
        addRow(stack, titledRow(LaserTestAround::labels::bestSquare, picker, stack));
    }
    auto* line = new QWidget(stack);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    auto* test = new QPushButton(LaserTestAround::labels::button, line);
    test->setObjectName("editor.testAround");
    test->setToolTip(LaserTestAround::labels::buttonHelp);
    test->setAutoDefault(false);
    connect(test, &QPushButton::clicked, this, [this] {
        const auto choice = JobOutputMachines::laserChoice(model_.exports().exportContext());
        // Stays empty when no machine is chosen, and the test settings are then made without a top
        // speed. Here a machine counts even if it is flagged as a cncModule.
        std::optional<double> top;
        if (choice.machine) top = choice.machine->rapidRate;
        auto* sheet = new MaterialTestSheet(model_.toolpaths(), MaterialTestSettings::around(draft_.spec, top), this);
        // The sheet is opened without waiting for it, so it has to live on the heap and delete
        // itself when closed.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // The squares land in the project at once; the rows show them on the next build.
        connect(sheet, &QDialog::finished, this, [this] { rebuildSoon(); });
        sheet->open();
    });
    h->addWidget(test);
    if (!squares.empty()) {
        auto* remove = new QPushButton(LaserTestAround::labels::remove, line);
        remove->setObjectName("editor.removeTest");
        remove->setAutoDefault(false);
        ViewStyle::tint(remove, [](QPalette& p) { p.setColor(QPalette::ButtonText, ViewStyle::problemText(p)); });
        connect(remove, &QPushButton::clicked, this, [this] {
            // Taken by value, so the change to the project does not depend on the draft while it
            // runs.
            const Uuid id = draft_.spec.id;
            model_.document().mutate(LaserTestAround::labels::removeUndo, [id](Project& p) { LaserTestAround::remove(id, p); });
            // Removing the test can take selected paths out of the project. The selection is cut
            // down to ids that still have a path: if A and B were selected and B is gone, A
            // remains.
            std::set<Uuid> kept;
            for (const Uuid& selected : model_.editing().selection())
                if (model_.document().project().path(selected)) kept.insert(selected);
            // Set only if something dropped out, so an unaffected selection is not assigned again.
            if (kept != model_.editing().selection()) model_.editing().setSelection(kept);
            rebuildSoon();
        });
        h->addWidget(remove);
    }
    h->addStretch(1);
    addRow(stack, line);
    return stack;
}

// Draws one headed block per group of options. The leading argument maps a section title to a
// function that builds a row for the head of that section; the function is called here, so the row
// is made only where it is placed.
QWidget* ToolpathEditorSheet::laserOptionSections(const std::vector<ParameterDescriptor>& options,
                                                  const std::map<std::string, std::function<QWidget*()>>& leading) {
    QWidget* stack = rowStack(nullptr, 6);
    stack->setObjectName("editor.laserOptions");
    const Units units = model_.document().project().job.units;
    std::vector<LaserEditorSections::Group> groups = LaserEditorSections::grouped(options);
    // Leading rows without a section of their own get one, last.
    for (const auto& [title, row] : leading) {
        // A leading row whose title matches no group would otherwise be lost. A group without
        // parameters is added for it, which yields the header and that one row.
        bool present = false;
        for (const auto& g : groups) present = present || g.title == title;
        if (!present) groups.push_back({title, {}});
    }
    for (const LaserEditorSections::Group& g : groups) {
        // A group without a title gets neither a header nor a leading row, just its parameters.
        if (g.title) {
            addRow(stack, makeSectionChipHeader(QString::fromStdString(*g.title), stack));
            if (const auto lead = leading.find(*g.title); lead != leading.end()) addRow(stack, lead->second());
        }
        // Covers this group alone. laserSwitchRows() uses it to show a companion parameter only
        // where it is visible anyway.
        std::set<std::string> visibleKeys;
        for (const ParameterDescriptor& d : g.rows) visibleKeys.insert(d.key);
        for (const ParameterDescriptor& d : g.rows) {
            // The parameter that starts a switch is replaced by the switch and its rows. The
            // others belonging to a switch are skipped below even when it is off, so turning it
            // off hides them and does not leave them as plain rows.
            if (const LaserSwitch* option = LP::laserSwitchStartingAt(d.key)) {
                addRow(stack, laserSwitchRows(*option, visibleKeys));
                continue;
            }
            if (LP::laserSwitchShowing(d.key)) continue; // its switch shows it
            addRow(stack, new ParameterRowWidget(d, draft_.spec.parameters, units, std::nullopt, stack));
        }
    }
    return stack;
}

// Draws a checkbox for a set of related values and, while it is on, the values themselves. Whether
// it is on is read from the parameters and not stored separately.
QWidget* ToolpathEditorSheet::laserSwitchRows(const LaserSwitch& option, const std::set<std::string>& visibleKeys) {
    QWidget* stack = rowStack(nullptr, 2);
    stack->setObjectName(QString::fromStdString("editor.switch." + option.id));
    const Units units = model_.document().project().job.units;
    const bool on = option.isOn(draft_.spec.parameters);
    auto* line = new QWidget(stack);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    // The switches are the laser parameters' own static table.
    const LaserSwitch* sw = &option;
    QCheckBox* box = switchRow(QString::fromStdString(option.label), on, [this, sw](bool turnOn) {
        // Kept by the sheet: the rows are built again after every switch.
        std::optional<std::map<std::string, double>>& remembered = rememberedSwitches_[sw->id];
        // The values have to be noted before set() is called, since that call may change them.
        // Switching off at 0.3 remembers 0.3, and switching on later passes it back to set(). On
        // the first switching on there is nothing remembered, and set() receives an empty
        // optional.
        if (!turnOn) {
            std::map<std::string, double> now;
            for (const ParameterDescriptor& v : sw->values) now[v.key] = draft_.spec.parameters.doubleValue(v);
            remembered = now;
        }
        sw->set(turnOn, draft_.spec, remembered);
        rebuildSoon();
    }, line);
    h->addWidget(box);
    // The first value's detail serves as the info for the whole switch, which is why the loop
    // further down strips it from the value rows.
    if (!option.values.empty() && option.values.front().detail)
        h->addWidget(new InfoButton(QString::fromStdString(*option.values.front().detail), line));
    h->addStretch(1);
    addRow(stack, line);
    if (option.help) addRow(stack, makeFormCaption(QString::fromStdString(*option.help), std::nullopt, stack));
    if (!on) return stack;
    // Copied on purpose: the help and detail are cleared for display, and the shared table the
    // switch comes from must keep them.
    for (ParameterDescriptor d : option.values) {
        // The switch's caption and info stand for the value's own.
        d.help.reset();
        d.detail.reset();
        addRow(stack, new ParameterRowWidget(d, draft_.spec.parameters, units, std::nullopt, stack));
    }
    // These parameters are shown along with the switch but have rules of their own for visibility,
    // so each is checked against the group's visible keys.
    for (const ParameterDescriptor& d : option.alsoShown)
        if (visibleKeys.contains(d.key))
            addRow(stack, new ParameterRowWidget(d, draft_.spec.parameters, units, std::nullopt, stack));
    return stack;
}

// The callbacks refer to the tab settings inside the draft, so edits reach it directly. The rows
// for count and width exist only while tabs are on, hence the rebuild after the switch.
QWidget* ToolpathEditorSheet::laserTabOptions() {
    QWidget* stack = rowStack(nullptr);
    TabSettings& tabs = draft_.spec.tabs;
    addRow(stack, switchRow("Add tabs (hold the part in place)", tabs.enabled, [this](bool on) {
               draft_.spec.tabs.enabled = on;
               rebuildSoon();
           }, stack));
    if (tabs.enabled) {
        // The range of 1 to 20 is given to the stepper and enforced again when storing, so a value
        // from outside it cannot reach the draft: 0 becomes 1 and 25 becomes 20.
        addRow(stack, new StepperRow("Tabs per shape", [&tabs] { return int(tabs.countPerShape); },
                                     [&tabs](int v) { tabs.countPerShape = std::clamp(v, 1, 20); }, 1, 20, 1,
                                     std::nullopt, stack));
        const auto touch = [this] { touched(); };
        addRow(stack, titledRow("Tab width",
                                makeLengthField("Tab width", {[&tabs] { return tabs.width; },
                                                              [&tabs, touch](double v) { tabs.width = v; touch(); }},
                                                model_.document().project().job.units),
                                stack));
        addRow(stack, makeFormCaption("A laser tab is a gap left uncut, where a router profile would leave a bridge.",
                                      std::nullopt, stack));
    }
    return stack;
}

// Puts the laser side of the sheet together. The visible parameters are sorted by section into
// three lists, and each list goes to the method that draws it, with the parts that depend on the
// strategy or the kind of toolpath in between.
QWidget* ToolpathEditorSheet::laserSections() {
    QWidget* stack = rowStack(nullptr, 8);
    const Units units = model_.document().project().job.units;
    const std::vector<ParameterDescriptor> visible = R::visibleParameters(strategy_.get(), draft_.spec, laserHasZAxis());
    // Each parameter goes into one list at most, by its section. Those of the section "Adjust" go
    // into none, so they get no row from the lists.
    std::vector<ParameterDescriptor> section, options, order;
    for (const ParameterDescriptor& d : visible) {
        if (d.section == "Laser") section.push_back(d);
        else if (d.section == std::string(CutOrder::orderSection)) order.push_back(d);
        else if (d.section != "Adjust") options.push_back(d);
    }
    addRow(stack, makeSectionChipHeader("Laser", stack));
    // Called even with an empty list, because power, speed and beam width come from the tool and
    // not from the strategy's parameters.
    addRow(stack, laserSection(section));

    // The strategy's other laser options, by section, with the side row at
    // the head of its section. Their switchable groups are shown as plain rows.
    std::map<std::string, std::function<QWidget*()>> leading;
    if (R::features(strategy_.get()).contains(SpecFeatures::side)) {
        bool cutStyle = false;
        for (const ParameterDescriptor& d : visible) cutStyle = cutStyle || d.section == "Cut style";
        // The side row joins "Cut style" if a visible parameter has that section. Otherwise it is
        // filed under "Side", and laserOptionSections() adds that section at the end if no option
        // has it.
        leading[cutStyle ? "Cut style" : "Side"] = [this] { return sideRow(); };
    }
    // A leading row alone is reason enough to draw the sections; testing just the options would
    // lose the side row for a strategy without any.
    if (!options.empty() || !leading.empty()) addRow(stack, laserOptionSections(options, leading));
    if (R::features(strategy_.get()).contains(SpecFeatures::tabs)) {
        addRow(stack, makeSectionChipHeader("Tabs", stack));
        addRow(stack, laserTabOptions());
    }
    // The form appears only with at least one visible cut order parameter, and the priority row
    // goes in under that section's title.
    if (strategy_ && !order.empty()) {
        auto* orderForm = new ParameterFormWidget(order, draft_.spec.parameters, units,
                                                  {{std::string(CutOrder::orderSection), [this] { return priorityRow(); }}}, {}, {},
                                                  {}, stack);
        orderForm->setObjectName("editor.laserCutOrder");
        orderForm->layout()->setContentsMargins(0, 0, 0, 0);
        addRow(stack, orderForm);
    }
    if (draft_.spec.kind.rawValue == "laser-image") {
        auto* adjust = new LaserImageAdjustSection(draft_.spec, [this] { touched(); }, stack);
        addRow(stack, adjust);
        // Set before described_ is handed to the image section, so the section finds this sheet as
        // its owner from the start.
        described_.owner = this;
        addRow(stack, new LaserImageSection({.plugins = model_.plugins(),
                                             .settings = model_.settings(),
                                             .clock = model_.clock(),
                                             .dialogs = model_.dialogs(),
                                             .assistance = model_.assistance(),
                                             .imports = model_.imports(),
                                             .document = model_.document(),
                                             .editing = model_.editing(),
                                             .view = model_.view()},
                                            draft_.spec, described_, [this] { rebuildSoon(); }, describer_, stack));
    }
    addRow(stack, makeSectionChipHeader("Vectors", stack));
    addRow(stack, vectorRows());
    return stack;
}

} // namespace quarn
