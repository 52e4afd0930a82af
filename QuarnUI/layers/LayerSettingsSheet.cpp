/*
 * Shows a dialog that edits one layer's settings on the private copy edit_ and hands that copy to
 * Layers only in ok(); Cancel just rejects the dialog. A change to the name or the depth is stored
 * in edit_ first, then refreshDepth() works out the field text, note and buttons again from it.
 * The laser switch goes to refreshLaser() instead, which also fits the sheet to its rows. The
 * depth shown has two sources, the text held in edit_ and a depth read out of the layer name, and
 * the rules in shownDepthText() and depthNote() decide which one counts.
 */
#include "QuarnUI/layers/LayerSettingsSheet.h"

#include <algorithm>
#include <limits>

#include <cmath>

#include <QCheckBox>
#include <QColorDialog>
#include <QColorTransform>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Project/LayerDepth.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/LaserLoweringRow.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Layers.h"

namespace quarn {

namespace {

// Two depths closer than this count as one. A depth that has gone through text and a unit
// conversion need not come back bit for bit, so depthNote() can't compare with ==.
constexpr double sameDepthMm = 0.000001;

// Text that does not parse as a colour gives a black swatch. The rectangle sits one pixel inside
// the 44 x 24 pixmap so that its outline is not cut off at the edge.
QIcon swatch(const std::string& color) {
    QPixmap pm(44, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const auto rgb = Layer::rgb(color);
    p.setBrush(rgb ? QColor::fromRgbF(static_cast<float>(rgb->r), static_cast<float>(rgb->g), static_cast<float>(rgb->b))
                   : QColor(Qt::black));
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.drawRoundedRect(QRectF(1, 1, 42, 22), 5, 5);
    return QIcon(pm);
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

} // namespace

// Units are read once here, so the whole sheet keeps the job's units from the moment it opened.
// The two refresh calls come last because they use widgets made all through this constructor.
LayerSettingsSheet::LayerSettingsSheet(const Document& document, Layers& layers, Layers::LayerSettingsEdit edit,
                                       QWidget* parent)
    : QDialog(parent), layers_(layers), edit_(std::move(edit)), units_(document.project().job.units) {
    setObjectName("layerSettings");
    setWindowTitle("Layer Settings");
    setMinimumSize(smallestWidth, smallestHeight);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(12);
    auto* title = new QLabel("Layer Settings", this);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setBold(true);
    title->setFont(tf);
    col->addWidget(title);
    // The rows scroll between the title and the buttons when the sheet is
    // taller than the screen's free area (a panel takes some of it).
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("layerSettingsRows");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // With no sideways scrolling, rows wider than the sheet could not be reached, which is why
    // refreshLaser() sets a minimum width from the rows.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget(scroll_);
    auto* rowsCol = new QVBoxLayout(body_);
    rowsCol->setContentsMargins(0, 0, 0, 0);
    rowsCol->setSpacing(col->spacing());

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name_ = new WrappingField("Name",
                              {[this] { return edit_.name; },
                               [this](std::string text) {
                                   // The name can carry a depth, so each change to it may alter
                                   // the depth field, the note and the buttons.
                                   edit_.name = std::move(text);
                                   refreshDepth();
                               }},
                              "", 1, 4, this);
    name_->setObjectName("layerNameField");
    name_->setMaximumWidth(240);
    form->addRow("Name", name_);

    color_ = new QPushButton(this);
    color_->setObjectName("layerColor");
    color_->setIcon(swatch(edit_.color));
    color_->setIconSize(QSize(44, 24));
    color_->setFlat(true);
    connect(color_, &QPushButton::clicked, this, [this] {
        auto* dialog = new QColorDialog(this);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        const auto rgb = Layer::rgb(edit_.color);
        dialog->setCurrentColor(rgb ? QColor::fromRgbF(static_cast<float>(rgb->r), static_cast<float>(rgb->g),
                                                       static_cast<float>(rgb->b))
                                    : QColor(Qt::black));
        // open() returns at once, so the dialog has to outlive this handler and delete itself on
        // closing. The colour arrives through colorSelected, which Qt emits only when the user
        // accepts; cancelling leaves edit_.color alone.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& c) { pickColor(c); });
        dialog->open();
    });
    form->addRow("Color", color_);

    auto* depthRow = new QWidget(this);
    depthRow->setToolTip("How deep Toolpaths from layers cuts this layer, below the top of the material. Empty: no depth.");
    auto* drow = new QHBoxLayout(depthRow);
    drow->setContentsMargins(0, 0, 0, 0);
    drow->setSpacing(6);
    depthField_ = new QLineEdit(depthRow);
    depthField_->setObjectName("depthField");
    depthField_->setAccessibleName("Cut depth");
    depthField_->setPlaceholderText("None");
    depthField_->setAlignment(Qt::AlignRight);
    depthField_->setFixedWidth(90);
    // textEdited fires for the user's typing but not for setText(). With textChanged,
    // refreshDepth() filling in the name's depth would come back here and mark the depth as
    // edited.
    connect(depthField_, &QLineEdit::textEdited, this, [this](const QString& t) { typeDepth(t); });
    drow->addWidget(depthField_);
    drow->addWidget(secondaryLabel(units_ == Units::inches ? "in" : "mm", depthRow));
    clear_ = new QToolButton(depthRow);
    clear_->setObjectName("clearDepth");
    clear_->setAutoRaise(true);
    clear_->setIcon(symbolIcon("xmark.circle.fill"));
    clear_->setToolTip("Clear: this layer has no depth");
    clear_->setAccessibleName("Clear cut depth");
    // Clearing counts as typing an empty text. That sets depthEdited, so the field stays empty
    // even when the name holds a depth.
    connect(clear_, &QToolButton::clicked, this, [this] { typeDepth({}); });
    drow->addWidget(clear_);
    drow->addStretch(1);
    form->addRow("Cut depth", depthRow);

    auto* noteRow = new QWidget(this);
    auto* nrow = new QHBoxLayout(noteRow);
    nrow->setContentsMargins(0, 0, 0, 0);
    nrow->setSpacing(6);
    note_ = new QLabel(noteRow);
    note_->setObjectName("depthNote");
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    // A depth that needs mending is said in the warning orange, any other note in the secondary grey.
    ViewStyle::tint(note_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
    QFont cf = note_->font();
    cf.setPointSizeF(cf.pointSizeF() * 0.85);
    note_->setFont(cf);
    nrow->addWidget(note_, 1);
    useName_ = new QPushButton("Use the name's", noteRow);
    useName_->setObjectName("useNameDepth");
    connect(useName_, &QPushButton::clicked, this, [this] {
        // The name's depth is taken over as if it had been typed, in the same trimmed form that
        // depthNote() compares with, so the note then reads "From the layer name."
        if (const auto d = nameDepth()) typeDepth(QString::fromStdString(units_.trimmed(*d)));
    });
    nrow->addWidget(useName_);
    form->addRow(QString(), noteRow);
    rowsCol->addLayout(form);

    rowsCol->addWidget(new ParameterFormWidget(Layer::outputParameters(), edit_.output, units_, {}, {}, {}, {}, this));

    const auto& laserParams = LayerLaserSettings::parameters();
    // The heading comes from the first laser parameter's section, with a fixed text for an empty
    // list or a parameter that has no section.
    const QString section = laserParams.empty() || !laserParams.front().section
                                ? QString("Laser defaults")
                                : QString::fromStdString(*laserParams.front().section);
    rowsCol->addWidget(makeSectionChipHeader(section, this));
    laser_ = new QCheckBox("Prefill laser toolpaths", this);
    laser_->setObjectName("prefillLaser");
    laser_->setToolTip("Power, speed and passes a laser toolpath you add on this layer starts with (any laser type; the "
                       "layer never picks the type), and what Toolpaths from layers makes");
    // Set before the connect below: toggled would otherwise run refreshLaser() while laserCaption_
    // and laserRows_ do not point to widgets yet.
    laser_->setChecked(edit_.hasLaser);
    connect(laser_, &QCheckBox::toggled, this, [this](bool on) {
        edit_.hasLaser = on;
        refreshLaser();
    });
    rowsCol->addWidget(laser_);
    laserCaption_ = new QLabel(this);
    laserCaption_->setObjectName("laserCaption");
    laserCaption_->setWordWrap(true);
    laserCaption_->setFont(cf);
    laserCaption_->setForegroundRole(QPalette::PlaceholderText);
    laserCaption_->setToolTip("Router and laser toolpaths can go on any layer. Laser defaults only prefill laser "
                              "toolpaths, and say what Toolpaths from layers makes.");
    rowsCol->addWidget(laserCaption_);
    laserRows_ = new QWidget(this);
    laserRows_->setObjectName("laserRows");
    auto* lcol = new QVBoxLayout(laserRows_);
    lcol->setContentsMargins(0, 0, 0, 0);
    for (const ParameterDescriptor& d : laserParams) {
        if (d.key == LayerLaserSettings::zStepParameter().key)
            lcol->addWidget(new LaserLoweringRow(d, edit_.values, units_, laserRows_));
        else
            lcol->addWidget(new ParameterRowWidget(d, edit_.values, units_, std::nullopt, laserRows_));
    }
    rowsCol->addWidget(laserRows_);
    rowsCol->addStretch(1);
    scroll_->setWidget(body_);
    col->addWidget(scroll_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* okButton = new QPushButton("OK", this);
    okButton->setObjectName("ok");
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, [this] { ok(); });
    buttons->addWidget(cancel);
    buttons->addWidget(okButton);
    col->addLayout(buttons);
    refreshDepth();
    refreshLaser();
}

// The rows read the copy as they hide: they go while it is still there.
LayerSettingsSheet::~LayerSettingsSheet() { qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)); }

// Reads the name being edited, not the one stored in the project, and drops spaces and tabs around
// it first. Gives nothing when the name holds no depth.
std::optional<double> LayerSettingsSheet::nameDepth() const {
    return LayerDepth::parse(text::trim(edit_.name, " \t"), units_);
}

QString LayerSettingsSheet::shownDepthText() const {
    // An edited text wins even when it is empty; otherwise a cleared field would fill itself again
    // from the name at the next refresh.
    if (edit_.depthEdited || edit_.cutDepth) return QString::fromStdString(edit_.depthText);
    const auto named = nameDepth();
    return named ? QString::fromStdString(units_.trimmed(*named)) : QString();
}

// The cases are tested in order: text that is no depth, a match with the name, no depth in the
// name, then a difference from it. With 1.5 mm in the name, typing 1.5 gives "From the layer
// name.", typing 2 gives "Your own depth." and an empty field gives "No depth.", the last two
// followed by what the name says.
QString LayerSettingsSheet::depthNote() const {
    const std::string text = text::trim(shownDepthText().toStdString(), " \t");
    const auto entry = text.empty() ? std::nullopt : LayerDepth::parseEntry(text, units_);
    const auto named = nameDepth();
    if (!text.empty() && !entry)
        return QString("Type a depth such as ") + (units_ == Units::inches ? "0.125" : "1.5") + ", or leave it empty.";
    // The text comparison covers a name depth whose trimmed form is rounded by more than the
    // tolerance: the text the sheet filled in itself still counts as a match.
    const bool match = named && ((entry && std::abs(*entry - *named) < sameDepthMm) || text == units_.trimmed(*named));
    if (match) return "From the layer name.";
    if (!named) return text.empty() ? "Optional. Toolpaths from layers can cut this layer to a depth."
                                    : "Toolpaths from layers cuts this layer this deep.";
    const QString says = QString::fromStdString(Layers::depthLabel(*named, units_));
    return (text.empty() ? "No depth. The name says " : "Your own depth. The name says ") + says + ".";
}

// Decided by the opening words of the note, so the wording in depthNote() is part of the logic:
// rewording it there means changing it here. refreshDepth() relies on "Type a depth" in the same
// way. While the text is no valid depth the button stays hidden, even if the name has one.
bool LayerSettingsSheet::nameButtonShown() const {
    const QString note = depthNote();
    return note.startsWith("No depth.") || note.startsWith("Your own depth.");
}

void LayerSettingsSheet::refreshDepth() {
    const QString shown = shownDepthText();
    // setText() moves the cursor to the end, so it is skipped when the text already agrees, as it
    // does while the user types in the middle of a number.
    if (depthField_->text() != shown) depthField_->setText(shown);
    const bool empty = shown.trimmed().isEmpty();
    clear_->setEnabled(!empty);
    clear_->setVisible(!empty);
    const QString note = depthNote();
    const bool bad = note.startsWith("Type a depth");
    note_->setText(note);
    note_->setForegroundRole(bad ? QPalette::WindowText : QPalette::PlaceholderText);
    useName_->setVisible(nameButtonShown());
}

void LayerSettingsSheet::refreshLaser() {
    laserCaption_->setText(edit_.hasLaser ? "Laser toolpaths you add on this layer start with these settings."
                                          : "Off: the layer still sets color, visibility, locking, output and cut order.");
    laserRows_->setVisible(edit_.hasLaser);
    // The sheet grows to hold the rows the switch shows; 420 x 360 is only its smallest size.
    body_->layout()->activate();
    // Layouts normally recompute later, from the event loop. Activating the rows' layout and then
    // the sheet's makes the size hints below count the laser rows just shown or hidden.
    layout()->activate();
    // The whole of the rows where the screen has room for them, else as
    // much as it has, the rest scrolled to.
    const QSize rows = body_->sizeHint();
    // The height of everything except the rows: title, buttons, spacing and margins.
    const int chrome = layout()->sizeHint().height() - scroll_->sizeHint().height();
    // Without a screen to ask, the height has no upper limit.
    int room = std::numeric_limits<int>::max();
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        room = screen->availableGeometry().height() - titleBarAllowance;
    // Includes the vertical scroll bar's width, so the rows still fit beside it when it appears.
    const int width = std::max({smallestWidth, rows.width() + layout()->contentsMargins().left() +
                                                   layout()->contentsMargins().right() +
                                                   scroll_->verticalScrollBar()->sizeHint().width()});
    // The upper bound is raised to smallestHeight because std::clamp needs its bounds in order.
    // With chrome 120, rows 700 and room 600, the height is 600 and the rest scrolls; with a room
    // of only 260 the bounds are both 360, so it is 360.
    const int height = std::clamp(chrome + rows.height(), smallestHeight, std::max(smallestHeight, room));
    setMinimumSize(width, smallestHeight);
    // Starts from the current size, so a sheet the user has enlarged keeps its width, and
    // switching the laser rows off does not shrink it.
    const QSize fits(std::max(this->width(), width), std::max(this->height(), height));
    if (fits != size()) resize(fits.width(), std::min(fits.height(), std::max(smallestHeight, room)));
}

void LayerSettingsSheet::setName(const QString& name) {
    edit_.name = name.toStdString();
    name_->setPlainText(name);
    refreshDepth();
}

// The one way in for typing, the clear button and the name button. The text is kept exactly as
// typed, and depthNote() does the judging. Nothing here resets depthEdited, so from the first call
// on the field shows depthText and no longer follows the name.
void LayerSettingsSheet::typeDepth(const QString& text) {
    edit_.depthText = text.toStdString();
    edit_.depthEdited = true;
    refreshDepth();
}

std::optional<std::string> LayerSettingsSheet::colorText(const QColor& color, const QColorSpace& space) {
    if (!color.isValid()) return std::nullopt;
    QColor c = color.toRgb();
    // A default QColorSpace is not valid, so a colour passed without a space is taken as sRGB and
    // skips the conversion.
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        const QColorTransform t = space.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
        // Qt hands back an identity transform when it can't build one. Between two different
        // spaces that is taken as failure, since the unchanged numbers would name another colour
        // in sRGB.
        if (t.isIdentity() && space != QColorSpace(QColorSpace::SRgb)) return std::nullopt;
        c = t.map(c.toRgb());
    }
    // Clamping comes before scaling because a mapped colour can lie outside 0 to 1. So 0.5 gives
    // 127.5, rounded to 128 and written as 80, while 1.2 gives 255, written as FF.
    auto channel = [](float v) {
        const double clamped = std::min(1.0, std::max(0.0, static_cast<double>(v)));
        return std::round(clamped * 255);
    };
    // Room for "#", six hex digits and the closing zero; channels held to 0 to 255 never need more
    // than two digits each.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<int>(channel(c.redF())),
                  static_cast<int>(channel(c.greenF())), static_cast<int>(channel(c.blueF())));
    return std::string(text);
}

// A colour that does not convert leaves both the copy and the swatch as they were.
void LayerSettingsSheet::pickColor(const QColor& color, const QColorSpace& space) {
    if (const auto text = colorText(color, space)) {
        edit_.color = *text;
        color_->setIcon(swatch(edit_.color));
    }
}

// The commit returns nothing that is looked at here. Whether it went through is read from the
// pending request: the sheet closes only once that is gone.
void LayerSettingsSheet::ok() {
    layers_.commitLayerSettings(edit_);
    // A layer deleted meanwhile leaves the request and the sheet as they were.
    if (!layers_.layerSettingsEdit()) accept();
}

} // namespace quarn
