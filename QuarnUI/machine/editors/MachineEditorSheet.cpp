/*
 * Builds the dialogs that edit a router or a laser on a working copy, which reaches the owner only
 * through the save callback. The base class supplies the frame, the buttons and the rebuild and
 * save sequence, while each editor's build() lays out rows bound by reference to fields of its
 * machine_. A row that changes which other rows or notes apply writes the copy and then calls
 * rebuild(), which discards the rows and builds them again from it. Because of those references,
 * the rows must be gone before the working copy is destroyed.
 */
#include "QuarnUI/machine/editors/MachineEditorSheet.h"

#include <cmath>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "QuarnCore/Laser/LaserFocus.h"
#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/machine/editors/EditorForm.h"
#include "QuarnUI/machine/editors/MachineEditorRules.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

constexpr int sheetInset = 20;

// Used when the caller passes no settings store. It lives in memory and is shared by the sheets
// that lack one, so what is kept there lasts until the program ends.
MemorySettingsStore& fallbackDefaults() {
    static MemorySettingsStore store;
    return store;
}

// Binds a number field to an integer by reference, so value must outlive the field. 12.6 is stored
// as 13.
RealBinding wholeNumber(std::int64_t& value) {
    return {[&value] { return static_cast<double>(value); },
            [&value](double v) {
                // NaN, infinity and huge input leave the old value in place. The limit keeps
                // std::llround within the 64-bit range, where its result is defined, and below
                // 2^53, where a double still holds whole numbers exactly.
                if (std::isfinite(v) && std::abs(v) < 1e15) value = std::llround(v);
            }};
}

// Stores what it is given without a range check. For the laser, limits are applied by
// normalizedForSave when saving.
RealBinding real(double& value) {
    return {[&value] { return value; }, [&value](double v) { value = v; }};
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Two lines high: names are short, and longer ones scroll.
WrappingField* nameField(WrappingField* field) {
    field->setObjectName("machineName");
    field->setFixedHeight(2 * QFontMetrics(field->font()).lineSpacing() + 2 * field->frameWidth() + 8);
    return field;
}

} // namespace

// Sets up the frame only and adds no rows. The rows come from build(), which the derived
// constructors call once their machine_ exists.
MachineEditorSheet::MachineEditorSheet(const QString& title, const QString& deleteTitle, EditorInputs inputs,
                                       QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    const auto parts = SheetParts::titledBody(this, title, sheetInset);
    parts.scroll->setWidget(parts.body);
    parts.column->addWidget(parts.scroll, 1);
    parts.sections->addStretch(0);
    // The form gets a layout of its own, placed ahead of the stretches, so spare height collects
    // below the sections instead of between them.
    auto* sections = new QVBoxLayout;
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(10);
    parts.sections->insertLayout(0, sections);
    parts.sections->addStretch(1);
    form_ = std::make_unique<EditorForm>(parts.body, sections);
    // Comes after form_ because the context refers to it. The shared section builders get the
    // form, the rebuild callback, the store and the joiner through this one object.
    context_.emplace(SectionContext{*form_, [this] { rebuild(); },
                                    inputs_.defaults ? *inputs_.defaults : fallbackDefaults(), inputs_.joiner});

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(sheetInset, sheetInset, sheetInset, sheetInset);
    delete_ = new QPushButton(deleteTitle, this);
    delete_->setObjectName("machineEditor.delete");
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press this
    // one. With it off here and on Cancel, Enter goes to Save, the default button.
    delete_->setAutoDefault(false);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("machineEditor.cancel");
    cancel->setAutoDefault(false);
    save_ = new QPushButton("Save", this);
    save_->setObjectName("machineEditor.save");
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    parts.column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &MachineEditorSheet::save);
    connect(delete_, &QPushButton::clicked, this, &MachineEditorSheet::remove);
}

// Defined in this file because deleting form_ needs the complete EditorForm type.
MachineEditorSheet::~MachineEditorSheet() = default;

QStringList MachineEditorSheet::shownTexts() const { return EditorForm::shownTexts(form_->body()); }

// Rows are never patched in place: those that exist and the notes they carry follow from the
// working copy, so all are made anew. Pointers to a row's widgets don't survive this call.
void MachineEditorSheet::rebuild() {
    // The working copy may have changed under the rows (the controller's
    // settings taken over, a controller chosen): a number field going away
    // commits the text it shows, so it shows the copy first.
    for (auto* field : form_->body()->findChildren<CommittingNumberField*>()) field->refresh();
    form_->clear();
    build();
}

void MachineEditorSheet::save() {
    // A field being typed in commits first.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    form_->clear(); // every field commits as it goes
    // Has to follow the commits above, since it hands over the working copy as it stands. It also
    // runs before accept(), so the owner has the machine by the time the dialog reports that it
    // finished.
    commitSave();
    accept();
}

// Leaves the fields uncommitted, as their values no longer matter. The dialog ends as accepted,
// just as after Save, so the callbacks, not the result code, tell the owner which of the two
// happened.
void MachineEditorSheet::remove() {
    commitDelete();
    accept();
}

// Adds nothing when no controller has identified itself.
void MachineEditorSheet::addIdentityRow(QFormLayout* form) {
    if (!inputs_.identity) return;
    // The controller named itself: shown as text, cut short when long.
    const QString name = qs(inputs_.identity->name());
    QLabel* value = form_->fixedRow(form, "Connected controller", name);
    // Cut in the middle to 280 pixels, which keeps both the start and the end of the name
    // readable; the tooltip below carries it in full.
    value->setText(value->fontMetrics().elidedText(name, Qt::ElideMiddle, 280));
    value->setToolTip(name);
}

// The router ------------------------------------------------------------------------------------

RouterMachineEditor::RouterMachineEditor(RouterMachine machine, EditorInputs inputs,
                                         std::function<void(const RouterMachine&)> onSave,
                                         std::function<void()> onDelete, QWidget* parent)
    : MachineEditorSheet("CNC Machine", "Delete", std::move(inputs), parent), machine_(std::move(machine)),
      onSave_(std::move(onSave)), onDelete_(std::move(onDelete)) {
    setObjectName("routerMachineEditor");
    setMinimumSize(460, 560);
    resize(480, 720);
    // Called here and not in the base constructor, where a virtual call wouldn't reach this class
    // and machine_ wouldn't exist yet.
    build();
}

// The rows write into the working copy as they go: they go first.
RouterMachineEditor::~RouterMachineEditor() { form_->destroyAll(); }

// The rebuild is needed because the note, the spindle rows, the laser module section, the
// connection section and the settings row all depend on the controller.
void RouterMachineEditor::chooseController(ControllerChoice choice) {
    MachineEditorRules::chooseController(machine_, choice);
    rebuild();
}

// The field shows the user's units while the copy stores mm/min. The lambdas outlive this call, so
// units is captured by value and value must be a member of the working copy, never a local. An
// empty field means no limit.
void RouterMachineEditor::addOptionalFeed(QFormLayout* form, const QString& title, const QString& name,
                                          std::optional<double>& value) {
    const Units units = inputs_.units;
    form_->optionalNumberRow(
        form, title, name, [&value, units] { return MachineEditorRules::shownFeed(value, units); },
        [&value, units](std::optional<double> typed) { value = MachineEditorRules::committedFeed(typed, units); }, 1,
        qs(std::string(units.feedAbbreviation())), 52, 70);
}

void RouterMachineEditor::build() {
    EditorForm& f = *form_;
    RouterMachine& m = machine_;
    const Units units = inputs_.units;
    // Looked up in each build, since the controller may have changed since the last one.
    const MachineCapabilities& capabilities = MachineCapabilities::of(MachineEditorRules::family(m.controllerModel));

    QFormLayout* top = f.section({});
    top->addRow("Name", nameField(new WrappingField("Name", {[&m] { return m.name; }, [&m](std::string v) { m.name = std::move(v); }},
                                                    {}, 1, 4, top->parentWidget())));
    f.picker<ControllerChoice>(
        top, "Controller", "controller", MachineEditorRules::routerChoices(),
        [](ControllerChoice c) { return qs(controller::label(c)); }, [&m] { return std::optional(m.controllerChoice()); },
        [this](ControllerChoice c) { chooseController(c); });
    f.note(top, qs(MachineEditorRules::routerControllerNote(m)));
    addIdentityRow(top);

    QFormLayout* travel = f.section("Travel");
    travel->addRow("X", makeLengthField("X", real(m.width), units, travel->parentWidget()));
    travel->addRow("Y", makeLengthField("Y", real(m.height), units, travel->parentWidget()));
    travel->addRow("Z", makeLengthField("Z", real(m.travelZ), units, travel->parentWidget()));

    QFormLayout* spindle = f.section("Spindle");
    // A reason means the controller can't run the spindle, so the manual label is shown as plain
    // text with the reason below it. That row writes nothing to m.spindle.
    if (const auto reason = capabilities.reason(MachineFeature::spindleControl)) {
        f.fixedRow(spindle, "Spindle", qs(RouterMachine::label(RouterMachine::Spindle::manual)));
        f.note(spindle, qs(*reason));
    } else {
        f.picker<RouterMachine::Spindle>(
            spindle, "Spindle", "spindle", MachineEditorRules::spindleChoices(),
            [](RouterMachine::Spindle s) { return qs(RouterMachine::label(s)); },
            [&m] { return std::optional(m.spindle); },
            [this, &m](RouterMachine::Spindle s) {
                m.spindle = s;
                // The S value and spin-up rows below exist only for a controlled spindle, so the
                // form has to be made again.
                rebuild();
            });
    }
    // Marlin is tested as well because only picking it sets the spindle to manual. A machine that
    // arrives as Marlin with a controlled spindle would otherwise show these rows under a fixed
    // "manual" row.
    if (m.spindle == RouterMachine::Spindle::controlled && m.controllerModel != ControllerModel::marlin) {
        f.numberRow(spindle, "Full speed S value", "maxRPM", wholeNumber(m.maxRPM), 0);
        f.note(spindle, "The controller's $30 setting: 1000 on many small machines, the top rpm on others.");
        f.numberRow(spindle, "Spin-up wait", "spindleDelay", real(m.spindleDelay), 3, "s");
    }

    QFormLayout* speeds = f.section("Speeds");
    addOptionalFeed(speeds, "Top cutting speed", "maxFeed", m.maxFeed);
    addOptionalFeed(speeds, "Top plunge speed", "maxPlunge", m.maxPlunge);
    f.note(speeds, "The fastest the machine can move while cutting. Bits set faster than this get a warning.");

    QFormLayout* plate = f.section("Touch plate");
    plate->addRow("Plate thickness", makeLengthField("Plate thickness", real(m.plateThickness), units, plate->parentWidget()));
    plate->addRow("Search distance", makeLengthField("Search distance", real(m.probeDistance), units, plate->parentWidget()));
    plate->addRow("Probe speed", makeFeedField("Probe speed", real(m.probeFeed), units, plate->parentWidget()));

    const bool marlin = m.controllerModel == ControllerModel::marlin;
    // These two controllers get a section with an explanation in place of the module's rows, so
    // the user sees why they are absent.
    if (marlin || m.controllerModel == ControllerModel::buildbotics) {
        f.note(f.section("Laser module"), "Laser modules are for GRBL and Shark CNCs: their laser codes aren't Marlin's "
                                          "or the Onefinity's, so this machine has none.");
    } else {
        addLaserModuleSection(*context_, m, units);
    }

    // The connection rows follow the controller: Marlin needs only a baud rate, Buildbotics a
    // network controller, and the rest the general section. The last argument is the note, which a
    // router doesn't have.
    if (marlin) addMarlinConnectionSection(*context_, m.baudRate);
    else if (m.controllerModel == ControllerModel::buildbotics) addNetworkControllerSection(*context_, m.networkController);
    else addMachineConnectionSection(*context_, m.connection, m.baudRate, "machine", std::nullopt);

    // Kind::nothing, the Shark's case, matches neither branch and adds no section.
    const auto row = MachineEditorRules::routerSettingsRow(m, inputs_.settings, units);
    if (row.kind == MachineEditorRules::SettingsRow::Kind::note) {
        f.note(f.section({}), qs(row.text));
    } else if (row.kind == MachineEditorRules::SettingsRow::Kind::connected) {
        QFormLayout* connected = f.section("Connected machine");
        auto* summary = new QLabel(qs(row.text), connected->parentWidget());
        summary->setObjectName("settingsSummary");
        summary->setTextFormat(Qt::PlainText);
        summary->setWordWrap(true);
        connected->addRow(summary);
        f.button(connected, "Use Machine's Settings", "adoptSettings", [this] {
            // The dereference relies on routerSettingsRow returning connected only when settings
            // are present. Only the working copy changes, so Cancel still discards the adopted
            // values.
            machine_.adopt(*inputs_.settings);
            rebuild();
        });
    }
}

// Hands the copy over as it is, without the normalizing step the laser has. The test matters
// because calling an empty std::function throws.
void RouterMachineEditor::commitSave() {
    if (onSave_) onSave_(machine_);
}

void RouterMachineEditor::commitDelete() {
    if (onDelete_) onDelete_();
}

// The laser -------------------------------------------------------------------------------------

LaserMachineEditor::LaserMachineEditor(LaserMachine machine, EditorInputs inputs, MaterialsBuilder materials,
                                       std::function<void(const LaserMachine&)> onSave,
                                       std::function<void()> onDelete, QWidget* parent)
    : MachineEditorSheet("Laser", "Delete Laser", std::move(inputs), parent), machine_(std::move(machine)),
      materials_(std::move(materials)), onSave_(std::move(onSave)), onDelete_(std::move(onDelete)) {
    setObjectName("laserMachineEditor");
    // As tall as a small screen allows: on one the form scrolls.
    setFixedWidth(460);
    setMinimumHeight(560);
    resize(460, 800);
    build();
}

// Members are destroyed before the QDialog base deletes its child widgets. Without this call, a
// field committing on its way out would write into a machine_ that no longer exists.
LaserMachineEditor::~LaserMachineEditor() { form_->destroyAll(); }

// Sets the choice directly, as a laser has no spindle to adjust with it.
void LaserMachineEditor::chooseController(ControllerChoice choice) {
    machine_.setControllerChoice(choice);
    rebuild();
}

void LaserMachineEditor::build() {
    EditorForm& f = *form_;
    LaserMachine& m = machine_;
    // The label from the previous build went away with its rows. The pointer stays null until the
    // connection section is added, and for Marlin it stays null for good, which the name setter
    // checks.
    connectionNote_ = nullptr;

    QFormLayout* top = f.section({});
    top->addRow("Name", nameField(new WrappingField("Name",
                                          {[&m] { return m.name; },
                                           [this, &m](std::string v) {
                                               // The name is stored first because the lookup below
                                               // reads it from m. Without a matching note the label
                                               // is emptied and hidden, not removed, so a later
                                               // keystroke can bring it back.
                                               m.name = std::move(v);
                                               // The connection note follows the name as it is typed.
                                               if (!connectionNote_) return;
                                               const auto note = LaserPreset::noteForMachineNamed(m.name);
                                               connectionNote_->setText(note ? qs(*note) : QString());
                                               connectionNote_->setVisible(note.has_value());
                                           }},
                                          {}, 1, 4, top->parentWidget())));

    QFormLayout* controllerForm = f.section("Controller");
    f.picker<ControllerChoice>(
        controllerForm, "Controller", "controller", MachineEditorRules::laserChoices(),
        [](ControllerChoice c) { return qs(controller::label(c)); }, [&m] { return std::optional(m.controllerChoice()); },
        [this](ControllerChoice c) { chooseController(c); });
    f.note(controllerForm, qs(MachineEditorRules::laserControllerNote(m)));
    addIdentityRow(controllerForm);

    QFormLayout* area = f.section("Work area");
    // The laser's sizes are shown and typed in millimetres whatever inputs_.units says, so the
    // fields bind to the stored values without conversion.
    f.numberRow(area, "Width (X)", "width", real(m.width), 6, "mm");
    f.numberRow(area, "Depth (Y)", "height", real(m.height), 6, "mm");

    QFormLayout* motion = f.section("Motion");
    // Blank is stored as empty, meaning unknown. Zero or a negative number stays in the copy until
    // Save, where normalizedForSave turns it into empty too.
    f.optionalNumberRow(
        motion, "Acceleration", "acceleration", [&m] { return m.acceleration; },
        [&m](std::optional<double> v) { m.acceleration = v; }, 1, "mm/s\u00b2");
    f.note(motion, "How quickly the head gets up to speed (the lower of GRBL's $120 and $121). Read from the laser when "
                   "it connects; leave it blank if you don't know. Used to check the overscan on engravings.");

    QFormLayout* power = f.section("Power");
    f.numberRow(power, "Full power S value", "maxPower", wholeNumber(m.maxPower), 0);
    f.note(power, "The controller's $30 setting. Most GRBL diode lasers use 1000; some older boards use 255.");
    f.optionalNumberRow(
        power, "Rated power (W)", "ratedWatts", [&m] { return m.ratedWatts; },
        [&m](std::optional<double> v) { m.ratedWatts = v; }, 1, {});
    f.note(power, "The light the module puts out (its optical watts, e.g. 5 or 10), not the power it draws. Leave it "
                  "blank if you don't know. Only used to show roughly how many watts a toolpath burns at.");
    // Marlin and the Shark each have one fixed mode, so they get text instead of a picker. These
    // rows leave m.dynamicPower untouched.
    if (m.controllerModel == ControllerModel::marlin) {
        f.fixedRow(power, "Power mode", "Inline (M3 I)");
        f.note(power, "Marlin's inline mode (M3 I): the power rides on each move, S0 to S255. Tavren never sends M4 I.");
    } else if (m.controller == GrblFlavor::nextWave) {
        f.fixedRow(power, "Power mode", "Constant (M3)");
        f.note(power, LaserMachineText::sharkPowerMode);
    } else {
        f.picker<bool>(
            power, "Power mode", "powerMode", {false, true},
            [](bool dynamic) { return dynamic ? QString("Dynamic (M4)") : QString("Constant (M3)"); },
            [&m] { return std::optional(m.dynamicPower); },
            [this, &m](bool dynamic) {
                m.dynamicPower = dynamic;
                // Needed only to swap the note below, whose text depends on the mode. The arc and
                // Z axis toggles rebuild for the same reason.
                rebuild();
            });
        f.note(power, m.dynamicPower ? "Power follows the actual speed, so corners and slow-downs don't burn darker. "
                                       "Best for engraving and most cutting."
                                     : "Full set power whatever the speed. Some people prefer it for cutting thick "
                                       "material.");
    }
    // No rebuild here, because no other row or note depends on the air assist.
    f.picker<LaserMachine::AirAssist>(
        power, "Air assist", "airAssist", MachineEditorRules::airAssistChoices(),
        [](LaserMachine::AirAssist a) { return qs(LaserMachine::label(a)); },
        [&m] { return std::optional(m.airAssist); }, [&m](LaserMachine::AirAssist a) { m.airAssist = a; });
    f.toggle(power, "Send curves as arcs (G2/G3)", "curvesAsArcs", [&m] { return m.curvesAsArcs; },
             [this, &m](bool on) {
                 m.curvesAsArcs = on;
                 rebuild();
             });
    f.note(power, m.curvesAsArcs ? "Smaller files. Turn this off if the laser rejects curves (error:33)."
                                 : "Curves are sent as short straight lines, which every laser accepts.");

    QFormLayout* focus = f.section("Focus");
    f.toggle(focus, "Has a Z axis", "hasZAxis", [&m] { return m.hasZAxis; }, [this, &m](bool on) {
        m.hasZAxis = on;
        rebuild();
    });
    f.note(focus, m.hasZAxis ? "The head moves up and down: passes can step down, and a burn on a carved 3D model "
                               "follows its surface."
                             : "Fixed focus: no Z is written. A burn on a carved 3D model is flat, so Tavren warns when "
                               "the surface varies more than the focus depth.");
    // Typed values aren't limited here; the clamp to the range from focusDepthMin to focusDepthMax
    // happens on Save.
    f.numberRow(focus, "Focus depth", "focusDepth", real(m.focusDepth), 2, "mm");
    auto* presets = new QWidget(focus->parentWidget());
    auto* presetRow = new QHBoxLayout(presets);
    presetRow->setContentsMargins(0, 0, 0, 0);
    presetRow->setSpacing(8);
    for (const auto& preset : LaserFocus::presets) {
        auto* b = new QPushButton(qs(fmt::format("{}: {:.0f} mm", preset.label, preset.mm)), presets);
        b->setAutoDefault(false);
        // The name carries the depth in whole millimetres, so a 3 mm preset is "focusPreset.3".
        b->setObjectName(qs(fmt::format("focusPreset.{:.0f}", preset.mm)));
        // Copied so the click handler, which runs long after the loop, holds the number itself and
        // no reference to the preset.
        const double depth = preset.mm;
        connect(b, &QPushButton::clicked, this, [this, depth] {
            machine_.focusDepth = depth;
            // Makes the focus depth field show the new value. rebuild() refreshes the fields
            // before removing them, so the old text isn't committed over the preset.
            rebuild();
        });
        presetRow->addWidget(b);
    }
    presetRow->addStretch(1);
    focus->addRow(presets);
    f.note(focus, "How far the surface can be from the focus height and still burn sharp. The lens's depth of field: "
                  "about 3 mm for a diode module, 5 mm for a CO2 laser with a 2\u2033 lens.");

    // The section appears only when the caller supplied a builder for the materials sheet.
    if (materials_) {
        QFormLayout* materials = f.section("Material settings");
        f.note(materials, "Power, speed and beam width by material: what laser toolpaths start from. They belong to the "
                          "laser, not the Tool Library.");
        f.button(materials, "Material Settings\u2026", "materialSettings", [this] {
            QDialog* sheet = materials_(this);
            // The builder may return null; the flag then stays false, since no finished signal
            // would come to reset it.
            if (!sheet) return;
            editingMaterials_ = true;
            // finished is emitted whether the sheet is accepted or rejected, so the flag is
            // cleared either way. With this editor as the context, the connection ends if the
            // editor goes first.
            connect(sheet, &QDialog::finished, this, [this] { editingMaterials_ = false; });
        });
    }

    // Only the general section yields a note label. It starts with the text for the current name,
    // and the name field at the top updates it from then on.
    if (m.controllerModel == ControllerModel::marlin)
        addMarlinConnectionSection(*context_, m.baudRate);
    else
        connectionNote_ = addMachineConnectionSection(*context_, m.connection, m.baudRate, "laser",
                                                      LaserPreset::noteForMachineNamed(m.name), true);

    const auto row = MachineEditorRules::laserSettingsRow(m, inputs_.settings);
    if (row.kind == MachineEditorRules::SettingsRow::Kind::note) {
        f.note(f.section({}), qs(row.text));
    } else if (row.kind == MachineEditorRules::SettingsRow::Kind::connected) {
        QFormLayout* connected = f.section("Connected laser");
        auto* summary = new QLabel(qs(row.text), connected->parentWidget());
        summary->setObjectName("settingsSummary");
        summary->setTextFormat(Qt::PlainText);
        summary->setWordWrap(true);
        connected->addRow(summary);
        f.button(connected, "Use Laser's Settings", "adoptSettings", [this] {
            // Safe to dereference for the same reason as in the router: the button exists only in
            // the connected case. The rebuild then shows the adopted numbers.
            machine_.adopt(*inputs_.settings);
            rebuild();
        });
    }
}

void LaserMachineEditor::commitSave() {
    // The corrections go into the machine passed to the callback, not into machine_. A focus depth
    // above the maximum, for instance, arrives there as focusDepthMax.
    if (onSave_) onSave_(MachineEditorRules::normalizedForSave(machine_));
}

void LaserMachineEditor::commitDelete() {
    if (onDelete_) onDelete_();
}

} // namespace quarn
