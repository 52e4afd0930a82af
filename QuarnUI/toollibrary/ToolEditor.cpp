/*
 * Builds a form for one tool and keeps it in step with the tool's owner through a read and a write
 * function. show chooses between a full rebuild, when the tool, its type or the units change, and
 * a refresh of the existing widgets. The rows' bindings hold the tool's id and not the tool, so
 * each read fetches present values and each edit goes out through write_. A laser gets a short
 * fixed form; for other types the titles from ToolLibraryRules decide the rows. The painted
 * cross-section gets the tool again on each refresh.
 */
#include "QuarnUI/toollibrary/ToolEditor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace R = ToolLibraryRules;

ToolProfileView::ToolProfileView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(96);
    setAccessibleName("Bit cross-section");
}

void ToolProfileView::setTool(const Tool& tool) {
    // Keeps a copy, so painting doesn't depend on the tool still being in the library.
    tool_ = tool;
    update();
}

void ToolProfileView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is asked for at the present widget size, so it follows the form's width.
    const auto pts = R::profileOutline(tool_, width(), height());
    QPainterPath path;
    for (std::size_t i = 0; i < pts.size(); ++i)
        i ? path.lineTo(pts[i].x, pts[i].y) : path.moveTo(pts[i].x, pts[i].y);
    path.closeSubpath();
    p.fillPath(path, ViewStyle::secondary(palette(), 0.3));
    p.setPen(QPen(ViewStyle::secondary(palette()), 1));
    p.drawPath(path);
    QPen dash(ViewStyle::secondary(palette(), 0.5), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths; with a pen of 1 that is three units drawn and three left
    // open.
    dash.setDashPattern({3, 3});
    p.setPen(dash);
    // The dashed line lies 7 above the bottom edge: at the fixed height of 96 that is y = 89.
    const double y0 = height() - 7;
    p.drawLine(QPointF(4, y0), QPointF(width() - 4, y0));
}

ToolEditor::ToolEditor(Read read, Write write, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), write_(std::move(write)) {
    form_ = new QFormLayout(this);
    form_->setContentsMargins(16, 10, 16, 10);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

// An id that read_ doesn't know leaves the form as it was.
void ToolEditor::show(const Uuid& id, Units units) {
    const auto tool = read_(id);
    if (!tool) return;
    // The type decides which rows exist, and the units are built into the fields, so a change in
    // either needs new widgets. Otherwise the widgets stay, and with them the focus and any
    // half-typed entry.
    if (id_ != id || type_ != tool->type || units_ != units) {
        // Stored before rebuild, which passes units_ to the length and feed fields.
        id_ = id;
        type_ = tool->type;
        units_ = units;
        rebuild(*tool);
    } else {
        refreshValues(*tool);
    }
}

// Section titles, captions and the cross-section span the whole row and have no label item, so
// they are left out.
QStringList ToolEditor::rowTitles() const {
    QStringList out;
    for (int r = 0; r < form_->rowCount(); ++r)
        if (auto* item = form_->itemAt(r, QFormLayout::LabelRole))
            if (auto* label = qobject_cast<QLabel*>(item->widget())) out << label->text();
    return out;
}

// Returns the first row whose label matches exactly, or null. For number rows the result is the
// container holding the field and its unit, not the field itself.
QWidget* ToolEditor::field(const QString& title) const {
    for (int r = 0; r < form_->rowCount(); ++r) {
        auto* label = form_->itemAt(r, QFormLayout::LabelRole);
        auto* value = form_->itemAt(r, QFormLayout::FieldRole);
        if (label && value && qobject_cast<QLabel*>(label->widget()) &&
            qobject_cast<QLabel*>(label->widget())->text() == title)
            return value->widget();
    }
    return nullptr;
}

// Added as a single widget, so it spans both columns.
void ToolEditor::addSectionTitle(const QString& title) {
    auto* label = new QLabel(title, this);
    label->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, font()));
    form_->addRow(label);
}

void ToolEditor::addCaption(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    ViewStyle::tint(label, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    form_->addRow(label);
}

// Brings the widgets up to date without rebuilding them. The cross-section is absent on the laser
// form, hence the null check.
void ToolEditor::refreshValues(const Tool& tool) {
    if (profile_) profile_->setTool(tool);
    for (auto* f : findChildren<CommittingNumberField*>()) f->refresh();
    for (auto* f : findChildren<WrappingField*>()) {
        // The object name set in rebuild tells the two text fields apart: "Name" shows the tool's
        // name, the other its folder.
        const bool isName = f->objectName() == "Name";
        const QString want = OutsideText::name(isName ? tool.name : tool.group.value_or("")).text();
        // A field being typed in is left alone, and an unchanged one isn't set again. The blocker
        // keeps this update from being taken for an edit by the user.
        if (!f->hasFocus() && f->toPlainText() != want) {
            QSignalBlocker block(f);
            f->setPlainText(want);
        }
    }
}

void ToolEditor::rebuild(const Tool& tool) {
    while (form_->rowCount() > 0) form_->removeRow(0);
    // Removing the rows deleted their widgets, so the old pointer would dangle. The laser form
    // leaves it null.
    profile_ = nullptr;
    const Uuid id = tool.id;
    // Wraps a reader of one value so that it fetches the tool by id at each call, and gives 0 when
    // the tool is gone. The id is captured by value because the bindings outlive this call.
    auto getter = [this, id](auto field) {
        return [this, id, field] {
            const auto t = read_(id);
            return t ? field(*t) : 0.0;
        };
    };
    // Wraps a change to one value into a write_ call. The inner function refers to v and apply by
    // reference, so write_ must run it before returning and must not keep it.
    auto setter = [this, id](auto apply) {
        return [this, id, apply](double v) { write_(id, [&](Tool& t) { apply(t, v); }); };
    };
    // The member pointer lets one helper serve each plain length, such as the flute length or the
    // stepdown. Values are stored as entered; rows that need a check use their own setter.
    auto length = [&](const QString& title, double Tool::*member) {
        form_->addRow(title, makeLengthField(title,
                                             {getter([member](const Tool& t) { return t.*member; }),
                                              setter([member](Tool& t, double v) { t.*member = v; })},
                                             units_, this));
    };
    auto feed = [&](const QString& title, double Tool::*member) {
        form_->addRow(title, makeFeedField(title,
                                           {getter([member](const Tool& t) { return t.*member; }),
                                            setter([member](Tool& t, double v) { t.*member = v; })},
                                           units_, this));
    };
    // The row's label and the field's own title may differ: "Point angle" labels a field titled
    // "Angle".
    auto number = [&](const QString& title, const QString& fieldTitle, int decimals, RealBinding binding,
                      const QString& unit) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        auto* f = new CommittingNumberField(fieldTitle, std::move(binding), decimals, false, row);
        f->setFixedWidth(CommittingNumberField::fieldWidth);
        h->addWidget(f);
        h->addWidget(makeUnitText(unit, 0, row));
        h->addStretch(1);
        form_->addRow(title, row);
    };
    auto text = [&](const QString& title, WrappingField::TextBinding binding, const QString& prompt) {
        auto* f = new WrappingField(title, WrappingField::oneLine(std::move(binding)), prompt, 1, 4, this);
        // refreshValues relies on this name to know which value belongs in the field.
        f->setObjectName(title);
        form_->addRow(title, f);
    };

    // Reads through the same OutsideText call as refreshValues, so the comparison there sees equal
    // text when nothing has changed.
    text("Name",
         {[this, id] { return read_(id) ? OutsideText::name(read_(id)->name).text().toStdString() : std::string(); },
          [this, id](std::string s) { write_(id, [&](Tool& t) { t.name = s; }); }},
         "");
    text("Folder",
         {[this, id] {
              return read_(id) ? OutsideText::name(read_(id)->group.value_or("")).text().toStdString() : std::string();
          },
          [this, id](std::string s) {
              // An emptied folder is stored as no folder, not as an empty name; the prompt then
              // stands in the field.
              write_(id, [&](Tool& t) { t.group = s.empty() ? std::nullopt : std::optional<std::string>(s); });
          }},
         tool.isLaser() ? "Laser" : "My Tools");

    // A laser has no type picker or cross-section, and the function returns before the rows for
    // cutting bits.
    if (tool.isLaser()) {
        addSectionTitle("Beam");
        // The beam width is kept in the diameter member.
        length("Beam width", &Tool::diameter);
        addCaption("Width of the burned line (kerf). Inside and outside laser cuts are offset by half of it.");
        addSectionTitle("Laser");
        feed("Speed", &Tool::feedRate);
        // Stored as a share and shown as a percentage: 0.35 reads as 35. The old power is passed
        // along with the entry to powerFromPercent.
        number("Power", "Power", 1,
               {getter([](const Tool& t) { return t.laserPower * 100; }),
                setter([](Tool& t, double v) { t.laserPower = R::powerFromPercent(v, t.laserPower); })},
               "%");
        addCaption(QString("Power is a share of the laser's full power (its S maximum, set per laser in %1). Test on "
                           "scrap: the right speed and power depend on the module and the material.")
                       .arg(ProductNames::laserWindow));
        refreshValues(tool);
        return;
    }

    auto* type = new QComboBox(this);
    type->setObjectName("toolType");
    // Laser is left out, so a cutting bit can't be turned into one here.
    std::vector<ToolType> kinds;
    for (auto k : ToolType::allCases)
        if (k != ToolType::laser) kinds.push_back(k);
    for (ToolType k : DisplayOrder::sorted(kinds, [](ToolType k) { return std::string(k.label()); })) {
        type->addItem(QString::fromStdString(std::string(k.label())), QString::fromStdString(std::string(k.rawValue())));
        // The item just added is the last one, so its index is the count less one.
        if (k == tool.type) type->setCurrentIndex(type->count() - 1);
    }
    // Connected after the items are added and the current one is set; earlier, filling the list
    // would itself have fired the signal and written a type.
    connect(type, &QComboBox::currentIndexChanged, this, [this, type, id] {
        const auto kind = ToolType::fromRawValue(type->currentData().toString().toStdString());
        if (!kind) return;
        write_(id, [&](Tool& t) { t.type = *kind; });
    });
    form_->addRow("Type", type);

    // The titles and their order come from editorRows and are matched by exact text below. A title
    // that no branch knows adds no row, so a new or renamed one needs its branch here too.
    const auto rows = R::editorRows(tool);
    addSectionTitle("Geometry");
    profile_ = new ToolProfileView(this);
    form_->addRow(profile_);
    for (const auto& r : rows) {
        const QString title = QString::fromStdString(r);
        if (r == "Diameter" || r == "Diameter (top)" || r == "Cutter diameter") {
            form_->addRow(title, makeLengthField(title,
                                                 {getter([](const Tool& t) { return t.diameter; }),
                                                  setter([](Tool& t, double v) {
                                                      // The old diameter goes in with the entry, so the
                                                      // rule has both when it decides what to store.
                                                      t.diameter = R::diameterFromEntry(v, t.diameter);
                                                  })},
                                                 units_, this));
        } else if (r == "Flute length") {
            length(title, &Tool::fluteLength);
            // The row just added is the last one, and its field carries the tooltip.
            form_->itemAt(form_->rowCount() - 1, QFormLayout::FieldRole)
                ->widget()
                ->setToolTip("How deep the bit can cut before its shank rubs. Leave 0 if you don't know; 3D "
                             "toolpaths deeper than this are refused.");
        } else if (r == "Shank") {
            // A shank that isn't known is shown as 0.
            form_->addRow(title, makeLengthField(title,
                                                 {getter([](const Tool& t) { return t.shank.value_or(0); }),
                                                  setter([](Tool& t, double v) { t.shank = R::shankFromEntry(v); })},
                                                 units_, this));
            form_->itemAt(form_->rowCount() - 1, QFormLayout::FieldRole)
                ->widget()
                ->setToolTip("The shank's diameter, for the Tool Library's shank filter. Leave 0 if you don't know.");
        } else if (r == "Neck diameter") {
            length(title, &Tool::neckDiameter);
        } else if (r == "Corner radius" || r == "Tip radius" || r == "Roundover radius") {
            // All three titles edit tipRadius; the title only names it to suit the bit.
            length(title, &Tool::tipRadius);
        } else if (r == "Flat tip diameter") {
            length(title, &Tool::flatDiameter);
        } else if (r == "Point angle" || r == "Taper angle (included)" || r == "Included angle") {
            // These titles share one angle member too, and the rule again gets the old value with
            // the entry.
            number(title, "Angle", 2,
                   {getter([](const Tool& t) { return t.angle; }),
                    setter([](Tool& t, double v) { t.angle = R::angleFromEntry(v, t.angle); })},
                   "\u00B0");
        } else if (r == "Pass depth") {
            // Pass depth opens the Cutting section, so the heading is added here and editorRows
            // must list this row before the other cutting rows. The caption for a form bit comes
            // before the heading and so closes the Geometry section.
            if (tool.type == ToolType::form)
                addCaption(tool.profile.empty()
                               ? "No profile: this bit previews as a flat end mill. Import the vendor's tool database "
                                 "(Tool Library \u2192 Import\u2026) to get its shape."
                               : QString("Profile with %1 points from the imported tool database.")
                                     .arg(QLocale().toString(static_cast<int>(tool.profile.size()))));
            addSectionTitle("Cutting");
            length(title, &Tool::stepdown);
        } else if (r == "Stepover") {
            // Stored as a fraction and shown as a percentage: 0.4 reads as 40.
            number(title, "Stepover", 1,
                   {getter([](const Tool& t) { return t.stepover * 100; }),
                    setter([](Tool& t, double v) { t.stepover = R::stepoverFromPercent(v); })},
                   "%");
        } else if (r == "Feed rate") {
            feed(title, &Tool::feedRate);
        } else if (r == "Plunge rate") {
            feed(title, &Tool::plungeRate);
        } else if (r == "Spindle speed") {
            // Number fields work in doubles, so the speed is converted for reading and
            // rpmFromEntry turns the entry back.
            number(title, "RPM", 0,
                   {getter([](const Tool& t) { return static_cast<double>(t.spindleRPM); }),
                    setter([](Tool& t, double v) { t.spindleRPM = R::rpmFromEntry(v); })},
                   "rpm");
        }
    }
    // Gives the new cross-section its tool, which nothing above has done, and fills the fields
    // from the same values.
    refreshValues(tool);
}

} // namespace quarn
