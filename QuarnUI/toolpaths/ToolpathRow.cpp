/*
 * Shows one machine's toolpaths as a list of rows, each with its settings, status, buttons and
 * notices. The list's update() keeps one row per toolpath id and passes it the spec, cut number
 * and Z zero advice; the row takes a snapshot of what it would show and refills its widgets only
 * if that differs from the last one. Notices below the row's line have a second check of their
 * own, so they are rebuilt less often still. Clicks go to the model through the facets and leave
 * the widgets alone: the result shows at the next update(). Handlers read the spec stored by the
 * last update(), so a row has to be updated before it is used.
 */
#include "QuarnUI/toolpaths/ToolpathRow.h"

#include <algorithm>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Project/CutOrderOptions.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/ElidingLabel.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/WrappedLabel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolpaths/ShownRowsLayout.h"
#include "QuarnUI/toolpaths/ToolpathTexts.h"
#include "QuarnUI/toolpaths/ZZeroAdviceCard.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

const QColor rowOrange(255, 149, 0);
const QColor rowRed(255, 59, 48);
const QColor rowGreen(52, 199, 89);
const QColor rowYellow(255, 204, 0);
const QColor outputOffInk(153, 77, 0); // sRGB (0.6, 0.3, 0)

QString q(const std::string& s) { return QString::fromStdString(s); }

// For marks that keep one symbol. It leaves no symbolKey behind, so a label whose symbol changes
// goes through setSymbol instead.
QLabel* symbolLabel(const std::string& symbol, const QColor& tint, int side, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(tintedSymbolIcon(symbol, tint).pixmap(side, side));
    l->setFixedSize(side, side);
    l->setObjectName(q(symbol));
    return l;
}

// Drawn again only when the symbol or its tint changes.
void setSymbol(QLabel* label, const std::string& symbol, const QColor& tint, int side) {
    // The key joins symbol and colour with alpha, for example "xmark.octagon.fill#ffff3b30" for a
    // failed toolpath. The side is not part of it, so a label has to be given the same side each
    // time.
    const QString key = q(symbol) + tint.name(QColor::HexArgb);
    if (label->property("symbolKey").toString() == key) return;
    label->setProperty("symbolKey", key);
    label->setPixmap(tintedSymbolIcon(symbol, tint).pixmap(side, side));
    label->setObjectName(q(symbol));
}

// Returns the label it was given, so it can be wrapped round a `new`. The return type is plain
// QLabel, which is why the layer name, kept as an ElidingLabel, is styled in a separate statement.
QLabel* styled(QLabel* l, ViewStyle::TextStyle style, bool secondary = false, bool semibold = false) {
    l->setFont(ViewStyle::font(style, l->font(), semibold));
    if (secondary) {
        ViewStyle::tint(l, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    }
    return l;
}

QLabel* styledLabel(ViewStyle::TextStyle style, QWidget* parent, bool secondary = false, bool semibold = false) {
    return styled(new QLabel(parent), style, secondary, semibold);
}

// A filled dot in one colour.
QPixmap dotPixmap(const QColor& colour) {
    QPixmap pm(7, 7);
    // A new pixmap's contents are undefined; without this fill the corners outside the circle
    // would show whatever was there.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(0, 0, 7, 7));
    return pm;
}

} // namespace

// Failed toolpaths line ------------------------------------------------------------------

FailedToolpathsLine::FailedToolpathsLine(const QString& text, std::int64_t count, bool stacked,
                                         std::function<void()> remove, QWidget* parent)
    : QWidget(parent) {
    setObjectName("failedToolpathsLine");
    auto* textRow = new QWidget(this);
    auto* tl = new QHBoxLayout(textRow);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(4);
    auto* info = symbolLabel("info.circle", ViewStyle::secondary(palette()), 14, textRow);
    tl->addWidget(info, 0, Qt::AlignTop);
    text_ = styledLabel(ViewStyle::TextStyle::callout, textRow, true);
    text_->setWordWrap(true);
    tl->addWidget(text_, 1);
    button_ = new QPushButton(this);
    button_->setObjectName("deleteFailedToolpaths");
    // The callback is fixed at construction. Later calls to set() change the wording and the count
    // on the button, not what it does.
    connect(button_, &QPushButton::clicked, this, [remove = std::move(remove)] {
        if (remove) remove();
    });
    // Stacked puts the button under the text inside a margin; otherwise it stands to the right,
    // and the stretch of 1 gives the text all the spare width to wrap in.
    if (stacked) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(8, 8, 8, 8);
        l->setSpacing(6);
        l->addWidget(textRow);
        l->addWidget(button_, 0, Qt::AlignLeft);
    } else {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(textRow, 1, Qt::AlignTop);
        l->addWidget(button_, 0, Qt::AlignTop);
    }
    set(text, count);
}

// Serves the constructor and later changes alike, so the widget can be kept while the number of
// failed toolpaths changes.
void FailedToolpathsLine::set(const QString& text, std::int64_t count) {
    text_->setText(text);
    button_->setText(q(ToolpathReadiness::deleteFailedButton(count)));
}

// Row ------------------------------------------------------------------------------------

ToolpathRow::ToolpathRow(Facets facets, std::function<void()> editOnTap, QWidget* parent)
    : QFrame(parent), facets_(facets), editOnTap_(std::move(editOnTap)) {
    setObjectName("toolpathRow");
    // The column holds the row's line first, and refreshNotices() appends its notices below it.
    // The spacing of 3 thus only shows when there is a notice.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(3);
    line_ = new QWidget(this);
    // The style sheet at the end of the constructor selects by this name, which keeps the rounded
    // background off the child widgets. Change both together.
    line_->setObjectName("toolpathRowLine");
    line_->setAutoFillBackground(false);
    column_->addWidget(line_);
    auto* row = new QHBoxLayout(line_);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);

    export_ = new QCheckBox(line_);
    export_->setToolTip("Include when saving G-code");
    // toggled also fires for changes made by code, so update() blocks the box's signals while it
    // sets the tick. The id is read from spec_ at the time of the click, and nullopt passes no
    // value for the visible flag.
    connect(export_, &QCheckBox::toggled, this,
            [this](bool on) { facets_.toolpaths.setToolpathFlag(spec_.id, std::nullopt, on); });
    row->addWidget(export_);
    number_ = styledLabel(ViewStyle::TextStyle::caption, line_, false, true);
    number_->setMinimumWidth(18);
    number_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(number_);

    auto* title = new QWidget(line_);
    // In a narrow column the name gives way before the status and buttons do.
    title->setMinimumWidth(60);
    // Ignored leaves the name's width hint out of account, so a long name cannot push the row
    // wider. The title gets the width left over, through its stretch of 1, and never less than the
    // 60 set above.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* tl = new QVBoxLayout(title);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(1);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    // Shortens with "…" in a narrow column, and while the wider busy bar
    // stands in for the status mark, instead of being cut mid-letter.
    name_ = new ElidingLabel(title);
    name_->setMinimumWidth(20);
    nameRow->addWidget(name_);
    dot_ = new QLabel(title);
    dot_->setObjectName("adviceDot");
    dot_->setFixedSize(7, 7);
    nameRow->addWidget(dot_);
    outputOff_ = styledLabel(ViewStyle::TextStyle::caption2, title, false, true);
    outputOff_->setObjectName("outputOffBadge");
    outputOff_->setText("\u2298 Output off");
    outputOff_->setStyleSheet("QLabel { color: rgb(153,77,0); background: rgba(255,149,0,56); border-radius: 7px;"
                              " padding: 1px 4px; }");
    outputOff_->setToolTip("Its layer's output is off: not saved with the G-code, sent or simulated. Turn the "
                           "layer's output on in the Layers panel.");
    nameRow->addWidget(outputOff_);
    nameRow->addStretch(1);
    tl->addLayout(nameRow);

    layerLine_ = new QWidget(title);
    auto* ll = new QHBoxLayout(layerLine_);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(3);
    swatch_ = new QLabel(layerLine_);
    swatch_->setFixedSize(8, 8);
    ll->addWidget(swatch_);
    layerName_ = new ElidingLabel(layerLine_);
    styled(layerName_, ViewStyle::TextStyle::caption2, true);
    layerName_->setTextFormat(Qt::PlainText);
    layerName_->setMinimumWidth(20);
    ll->addWidget(layerName_);
    const QColor secondary = ViewStyle::secondary(palette());
    layerLock_ = symbolLabel("lock.fill", secondary, 10, layerLine_);
    ll->addWidget(layerLock_);
    layerHidden_ = symbolLabel("eye.slash", secondary, 10, layerLine_);
    ll->addWidget(layerHidden_);
    ll->addStretch(1);
    tl->addWidget(layerLine_);

    // Wrapped rather than cut off in a narrow sidebar, its height kept: every
    // row's is asked for at each layout of the list.
    detail_ = styled(new WrappedLabel(title), ViewStyle::TextStyle::caption2, true);
    detail_->setObjectName("toolpathDetail");
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tl->addWidget(detail_);
    row->addWidget(title, 1);

    status_ = new QLabel(line_);
    status_->setFixedSize(16, 16);
    row->addWidget(status_);
    auto* busy = new QProgressBar(line_);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage. It shares its
    // place with the status mark: update() shows one and hides the other.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(28, 8);
    busy_ = busy;
    row->addWidget(busy_);

    eye_ = new QToolButton(line_);
    eye_->setAutoRaise(true);
    eye_->setToolTip("Show in views");
    // The new value is the opposite of the spec last shown. The icon is not switched here; it
    // follows when update() brings the changed spec.
    connect(eye_, &QToolButton::clicked, this,
            [this] { facets_.toolpaths.setToolpathFlag(spec_.id, !spec_.visible, std::nullopt); });
    row->addWidget(eye_);
    trash_ = new QToolButton(line_);
    trash_->setAutoRaise(true);
    trash_->setIcon(tintedSymbolIcon("trash", rowRed));
    trash_->setToolTip("Delete toolpath");
    trash_->setAccessibleName("Delete toolpath");
    // The row does not remove itself. The list deletes it once an update no longer includes its
    // id.
    connect(trash_, &QToolButton::clicked, this, [this] { facets_.toolpaths.askToDeleteToolpath(spec_.id, false); });
    row->addWidget(trash_);
    // The effect sits on the line, not on the whole row, so errors and advice below keep their
    // full strength when the line is dimmed. The line takes ownership of the effect.
    opacity_ = new QGraphicsOpacityEffect(line_);
    opacity_->setOpacity(1.0);
    line_->setGraphicsEffect(opacity_);
    line_->setStyleSheet("#toolpathRowLine { background: rgba(128,128,128,18); border-radius: 6px; }");
}

double ToolpathRow::lineOpacity() const { return opacity_->opacity(); }

// A kind for which no strategy is found counts as not laser. It reads spec_, so update() stores
// the new spec before asking.
bool ToolpathRow::isLaser() const {
    const auto strategy = facets_.plugins.toolpaths().strategy(spec_.kind);
    return strategy && strategy->machine() == MachineKind::laser;
}

// A toolpath whose layer is not found counts as having its output on.
bool ToolpathRow::layerOutputOff() const {
    const Layer* layer = facets_.document.project().layer(spec_);
    return layer && !layer->output;
}

// Read once per update and handed to all rows, so that they agree and the work is not repeated for
// each one. Dismissed advice is not even worked out, and the rows then receive none.
ToolpathListReads ToolpathListReads::of(const Toolpaths& toolpaths, const Exports& exports) {
    ToolpathListReads reads{exports.cutOrderNumbers(), std::nullopt};
    if (!toolpaths.zZeroAdviceDismissed()) reads.zZero = toolpaths.zZeroAdvice();
    return reads;
}

// Everything that update() and refreshNotices() show has to be represented here. A value they read
// but this snapshot lacks could change without the row noticing, as equal snapshots end update()
// early.
ToolpathRow::Inputs ToolpathRow::inputs(const ToolpathSpec& spec, std::optional<std::int64_t> orderNumber,
                                        const std::optional<ZZeroAdvice>& zZero) const {
    const Generation& g = facets_.generation;
    const Project& project = facets_.document.project();
    Inputs in;
    in.spec = spec;
    in.number = orderNumber;
    // The revision stands in for the result itself, so a whole toolpath result need not be copied
    // and compared.
    in.resultRevision = g.resultRevision(spec.id);
    if (const auto e = g.errors().find(spec.id); e != g.errors().end()) in.error = e->second;
    if (const auto a = g.bitAdvice().find(spec.id); a != g.bitAdvice().end()) in.advice = a->second;
    if (const auto s = g.suggestions().find(spec.id); s != g.suggestions().end()) in.suggestion = s->second;
    // Kept only by the row it concerns. When the advice moves from toolpath A to B, those two
    // snapshots change on its account and the others stay equal.
    if (zZero && zZero->toolpathID == spec.id) in.zZero = zZero;
    if (const Layer* layer = project.layer(spec)) in.layer = *layer;
    // The number of layers matters because the layer line appears from two layers on: adding a
    // second layer changes rows whose own layer stayed the same.
    in.layers = project.layers->size();
    in.job = project.job;
    const auto strategy = facets_.plugins.toolpaths().strategy(spec.kind);
    in.laser = strategy && strategy->machine() == MachineKind::laser;
    in.computing = g.computing().contains(spec.id);
    in.autoRecalcPending = g.autoRecalcPending();
    in.zZeroDismissed = facets_.toolpaths.zZeroAdviceDismissed();
    // Without a result the time is 0, as in update(), and no estimate is asked for.
    in.seconds = g.results().contains(spec.id) ? facets_.exports.estimatedSeconds(spec.id) : 0;
    return in;
}

// Dropping the snapshot redraws nothing by itself; it makes the next update() refill the row even
// if its inputs are equal. setSymbol then sees the new tint in its key and draws the mark again.
void ToolpathRow::changeEvent(QEvent* event) {
    // The status symbols take the palette's colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) shown_.reset();
    QFrame::changeEvent(event);
}

// Returns whether the row was refilled, which the list counts. False means that nothing shown has
// changed and no widget was touched.
bool ToolpathRow::update(const ToolpathSpec& spec, std::optional<std::int64_t> orderNumber,
                         const std::optional<ZZeroAdvice>& zZero) {
    Inputs now = inputs(spec, orderNumber, zZero);
    if (shown_ && *shown_ == now) return false;
    shown_ = std::move(now);
    // Stored before the rest, because isLaser(), layerOutputOff() and refreshNotices() read spec_
    // rather than the argument. The click handlers use it later too.
    spec_ = spec;
    number_n_ = orderNumber;
    const Project& project = facets_.document.project();
    const bool laser = isLaser();
    const bool outputOff = layerOutputOff();
    // This pointer and the two below point into the generation's maps and are used within this
    // call only. Null means there is no such entry.
    const ToolpathResult* result = nullptr;
    if (const auto r = facets_.generation.results().find(spec.id); r != facets_.generation.results().end()) result = &r->second;
    const std::string* error = nullptr;
    if (const auto e = facets_.generation.errors().find(spec.id); e != facets_.generation.errors().end()) error = &e->second;
    const std::vector<BitAdvisor::Finding>* advice = nullptr;
    if (const auto a = facets_.generation.bitAdvice().find(spec.id); a != facets_.generation.bitAdvice().end()) advice = &a->second;

    {
        // Without the blocker, setChecked would emit toggled and write the flag back to the model
        // as though the user had clicked.
        QSignalBlocker block(export_);
        export_->setChecked(spec.exportEnabled);
    }
    // A toolpath without a cut number gets an empty label, not a hidden one. The label keeps its
    // minimum width of 18, so names stay aligned across rows.
    number_->setText(orderNumber ? q(CutNumber::text(*orderNumber, laser)) : QString());
    number_->setToolTip(q(ToolpathRowText::numberHelp(orderNumber, laser, outputOff)));
    const OutsideText name = OutsideText::name(spec.name);
    name_->setFullText(name.text());
    name_->setToolTip(name.text());
    const auto dot = ToolpathRowText::adviceDot(advice);
    dot_->setVisible(dot.has_value());
    if (dot) {
        dot_->setPixmap(dotPixmap(dot->blue ? QColor(0, 122, 255) : rowOrange));
        dot_->setProperty("blue", dot->blue);
        dot_->setToolTip(q(dot->help));
        dot_->setAccessibleName(q(dot->accessibility));
    }
    // The badge appears only where the layer overrides a ticked box. With the box unticked as well
    // there is no badge, though the line is still dimmed further down.
    outputOff_->setVisible(spec.exportEnabled && outputOff);

    // With a single layer its name would tell nothing, so the line is hidden; from two layers on
    // it appears, provided the toolpath's layer is found.
    const Layer* layer = project.layers->size() >= 2 ? project.layer(spec) : nullptr;
    layerLine_->setVisible(layer != nullptr);
    if (layer) {
        // A colour that cannot be parsed falls back to a default RGB value, so the swatch still
        // gets a valid style.
        const auto rgb = Layer::rgb(layer->color).value_or(Layer::RGB{});
        // A style sheet set again polishes the swatch again, as if it were new.
        const QString swatch =
            QString("background: %1; border-radius: 2px;").arg(QColor::fromRgbF(rgb.r, rgb.g, rgb.b).name());
        if (swatch_->styleSheet() != swatch) swatch_->setStyleSheet(swatch);
        const OutsideText layerName = OutsideText::name(layer->name);
        layerName_->setFullText(layerName.text());
        layerLine_->setToolTip("On layer " + layerName.isolated());
        layerLock_->setVisible(layer->locked);
        layerHidden_->setVisible(!layer->visible);
    }
    const std::string depth = ToolpathRowText::depthText(spec, project, facets_.plugins.toolpaths(), result);
    // A laser's settings wrap between their parts, a router bit's at any
    // space, as a V-bit's depth alone can be wider than the row.
    const std::string detail = OutsideText::name(ToolNaming::shortName(spec.tool)).text().toStdString() + " \u00B7 " + depth;
    detail_->setText(q(spec.tool.isLaser() ? ToolpathRowText::wrapBetweenParts(detail) : detail));
    // The tooltip carries the tool's full name, where the line itself has the short one, and
    // leaves out the extra wrapping.
    detail_->setToolTip(OutsideText::name(spec.tool.name).text() + QString::fromUtf8(" \u00B7 ") + q(depth));

    const auto status = ToolpathRowText::status(facets_.generation.computing().contains(spec.id), error, result,
                                                facets_.generation.autoRecalcPending());
    using K = ToolpathRowText::StatusKind;
    // Exactly one of the two is visible. The bar is 28 wide and the mark 16, so the name has 12
    // less to itself during a computation.
    busy_->setVisible(status.kind == K::computing);
    status_->setVisible(status.kind != K::computing);
    switch (status.kind) {
    // Nothing to draw: the mark is hidden, and keeps its old symbol until a status that needs one
    // comes along.
    case K::computing: break;
    case K::failed: setSymbol(status_, "xmark.octagon.fill", rowRed, 16); break;
    case K::noResult: setSymbol(status_, "arrow.clockwise.circle", ViewStyle::secondary(palette()), 16); break;
    case K::warnings: setSymbol(status_, "exclamationmark.triangle.fill", rowOrange, 16); break;
    case K::done: setSymbol(status_, "checkmark.circle.fill", rowGreen, 16); break;
    }
    status_->setToolTip(q(status.help));

    // The object name doubles as a record of the icon shown. It is empty at first, so the first
    // update sets the icon; after that only a change of visibility does.
    if (eye_->objectName() != (spec.visible ? "eye" : "eye.slash")) {
        eye_->setIcon(symbolIcon(spec.visible ? "eye" : "eye.slash"));
        eye_->setObjectName(spec.visible ? "eye" : "eye.slash");
    }
    // Names what a click will do, not the present state: a visible toolpath reads "Hide in views".
    eye_->setAccessibleName(spec.visible ? "Hide in views" : "Show in views");

    const double seconds = result ? facets_.exports.estimatedSeconds(spec.id) : 0;
    line_->setToolTip(q(ToolpathRowText::helpText(static_cast<bool>(editOnTap_), result, seconds, error)));
    // Depends on the layer's output alone, whatever the export box says.
    opacity_->setOpacity(outputOff ? 0.7 : 1.0);
    refreshNotices(zZero);
    return true;
}

// Gathers the texts first, compares them with those on display, and only then replaces the
// widgets. It looks up the model's entries by spec_.id, so it has to run after update() has stored
// the spec.
void ToolpathRow::refreshNotices(const std::optional<ZZeroAdvice>& sharedZZero) {
    const Uuid id = spec_.id;
    const std::string* error = nullptr;
    if (const auto e = facets_.generation.errors().find(id); e != facets_.generation.errors().end()) error = &e->second;
    const ToolpathResult* result = nullptr;
    if (const auto r = facets_.generation.results().find(id); r != facets_.generation.results().end()) result = &r->second;
    const std::vector<BitAdvisor::Finding>* advice = nullptr;
    if (const auto a = facets_.generation.bitAdvice().find(id); a != facets_.generation.bitAdvice().end()) advice = &a->second;

    std::string errorText, warnings, focus;
    // An error takes the place of the result's warnings, focus warnings included. The suggestion
    // and the Z zero advice are independent of it and can appear beside an error.
    if (error) {
        errorText = *error;
    } else if (const auto shown = ToolpathRowText::shownWarnings(result, advice); shown && !shown->empty()) {
        for (const std::string& w : *shown) {
            // Focus warnings get a card, which holds the first one; the others are joined by
            // spaces. From "A", focus "F1", focus "F2" and "B" come the warnings "A B" and the
            // card "F1".
            if (ToolpathRowText::isFocusWarning(w)) {
                if (focus.empty()) focus = w;
            } else {
                warnings += (warnings.empty() ? "" : " ") + w;
            }
        }
    }
    const auto suggestion = facets_.generation.suggestions().find(id);
    const bool hasSuggestion = suggestion != facets_.generation.suggestions().end();
    std::optional<ZZeroAdvice> zZero;
    // The shared advice may concern another row, and it may have been dismissed since it was read,
    // so both are checked here.
    if (sharedZZero && sharedZZero->toolpathID == id && !facets_.toolpaths.zZeroAdviceDismissed()) zZero = sharedZZero;
    // Rebuilt only when what they show changes, so a refresh keeps focus and hover.
    std::string key = errorText + '\x1f' + warnings + '\x1f' + focus + '\x1f';
    // The separators tell apart equal texts in different places: error "x" alone gives "x" and
    // three separators, while warning "x" alone has a separator in front. Any new text shown in a
    // notice has to join this key, or a change to it would not appear.
    if (hasSuggestion) key += suggestion->second.message + '\x1f' + suggestion->second.buttonTitle;
    key += zZero ? "\x1fz" + zZero->clearingTool.name + zZero->nextTool.name : "";
    if (key == noticeKey_) return;
    noticeKey_ = key;
    for (QWidget** w : {reinterpret_cast<QWidget**>(&errorText_), reinterpret_cast<QWidget**>(&warningText_), &focusCard_,
                        &suggestion_, &zZero_}) {
        delete *w;
        *w = nullptr;
    }
    // The notices are appended in a fixed order: error, warnings, focus card, suggestion, Z zero
    // card. That order holds because the old ones are all removed together, even if only one of
    // them changed.
    if (!errorText.empty()) {
        // Wrapped notices keep their heights: each layout of the list asks every row's.
        errorText_ = styled(new WrappedLabel(this), ViewStyle::TextStyle::caption2);
        errorText_->setObjectName("toolpathError");
        ViewStyle::tint(errorText_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::problemText(p)); });
        errorText_->setText(q(errorText));
        column_->addWidget(errorText_);
    }
    if (!warnings.empty()) {
        warningText_ = styled(new WrappedLabel(this), ViewStyle::TextStyle::caption2);
        warningText_->setObjectName("toolpathWarnings");
        ViewStyle::tint(warningText_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
        warningText_->setText(q(warnings));
        column_->addWidget(warningText_);
    }
    if (!focus.empty()) {
        auto* card = new AdviceCard(AdviceTone::warning, "Out of focus on the model", q(focus), QString("scope"),
                                    std::nullopt, nullptr, this);
        card->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, card->font()));
        focusCard_ = card;
        column_->addWidget(focusCard_);
    }
    if (hasSuggestion) {
        const ToolpathSuggestion s = suggestion->second;
        auto* box = new QFrame(this);
        box->setObjectName("suggestionBox");
        box->setStyleSheet("#suggestionBox { background: rgba(0,122,255,20); border-radius: 6px; }");
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(6);
        h->addWidget(symbolLabel("lightbulb.fill", rowYellow, 14, box), 0, Qt::AlignTop);
        auto* v = new QVBoxLayout;
        v->setSpacing(4);
        auto* message = styled(new WrappedLabel(box), ViewStyle::TextStyle::caption);
        message->setText(q(s.message));
        v->addWidget(message);
        auto* buttons = new QHBoxLayout;
        auto* apply = ViewStyle::smallButton(q(s.buttonTitle), box);
        apply->setObjectName("applySuggestion");
        // Captures the id, not the suggestion found above: that iterator is good for this call
        // only, while the button can be clicked much later.
        connect(apply, &QPushButton::clicked, this, [this, id] { facets_.toolpaths.applySuggestion(id); });
        auto* notNow = ViewStyle::smallButton("Not now", box);
        notNow->setObjectName("dismissSuggestion");
        notNow->setFlat(true);
        connect(notNow, &QPushButton::clicked, this, [this, id] { facets_.toolpaths.dismissSuggestion(id); });
        buttons->addWidget(apply);
        buttons->addWidget(notNow);
        buttons->addStretch(1);
        v->addLayout(buttons);
        h->addLayout(v, 1);
        suggestion_ = box;
        column_->addWidget(suggestion_);
    }
    if (zZero) {
        auto* card = new ZZeroAdviceCard(
            *zZero,
            [this] {
                // Changes the job's Z origin, and so the whole project rather than this toolpath
                // alone, as a document edit named "Z zero".
                facets_.document.mutate("Z zero", [](Project& p) { p.job.zOrigin = ZOrigin::machineBed; });
            },
            [this] { facets_.toolpaths.setZZeroAdviceDismissed(true); }, this);
        card->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, card->font()));
        zZero_ = card;
        column_->addWidget(zZero_);
    }
}

// Built afresh from the spec and the project as they are now. The actions copy the id, so they
// keep to this toolpath even if the row is updated while the menu is open.
QMenu* ToolpathRow::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const Uuid id = spec_.id;
    const Project& project = facets_.document.project();
    QAction* edit = menu->addAction("Edit\u2026", this, [this, id] { facets_.toolpaths.editToolpath(id); });
    const Layer* layer = project.layer(spec_);
    // Only a locked layer turns editing off; a toolpath whose layer is not found can still be
    // edited.
    edit->setEnabled(!(layer && layer->locked));
    // Copied for the action, since spec_ may be replaced before it is chosen. The set built from
    // it also drops repeated ids.
    const std::vector<Uuid> paths = spec_.pathIDs;
    menu->addAction("Select Vectors", this, [this, paths] {
        facets_.editing.setSelection(std::set<Uuid>(paths.begin(), paths.end()));
        facets_.view.setViewMode(ViewMode::design);
    });
    if (const auto& factory = moveToLayerMenu()) {
        // The factory may return no menu, in which case the item is left out altogether.
        if (QMenu* sub = factory(facets_.document, facets_.toolpaths, facets_.changes, spec_, menu)) menu->addMenu(sub);
    } else {
        // The layers panel installs this menu; until then the item is shown off.
        menu->addAction("Move to Layer")->setEnabled(false);
    }
    menu->addAction("Duplicate", this, [this, id] { facets_.toolpaths.duplicateToolpath(id); });
    // Offered for an inlay that is not itself a test cut. A missing testSize, or one without a
    // number, counts as 0 and so gets the item; a value of 25 does not.
    if (spec_.kind.rawValue == VCarveInlayStrategy::kindID &&
        spec_.parameter(VCarveInlayStrategy::testSize).doubleValue().value_or(0) <= 0) {
        QAction* test = menu->addAction("Make Test Cut", this, [this, id] { facets_.toolpaths.makeInlayTestCut(id, 40); });
        test->setToolTip("A shrunk copy of this inlay's pocket and plug, in their own files, to check the fit in offcuts");
    }
    menu->addAction("Recalculate", this, [this, id] { facets_.generation.compute(id); });
    menu->addSeparator();
    const auto& list = *project.toolpaths;
    // The position is looked up in the project's whole list, not among this machine's rows, since
    // moveToolpath is given project positions. A toolpath no longer in the list gets neither move
    // item.
    const auto it = std::find_if(list.begin(), list.end(), [&](const ToolpathSpec& s) { return s.id == id; });
    if (it != list.end()) {
        const std::size_t i = static_cast<std::size_t>(it - list.begin());
        // For the first toolpath i - 1 would wrap round, as the index is unsigned; the action is
        // disabled there.
        QAction* up = menu->addAction("Move Up", this, [this, i] { facets_.toolpaths.moveToolpath({i}, i - 1); });
        up->setEnabled(i > 0);
        // The target is counted in the list before the toolpath is taken out. In A B C, moving A
        // down goes from 0 to 2, the place before C, and gives B A C; 1 would leave it where it
        // is.
        QAction* down = menu->addAction("Move Down", this, [this, i] { facets_.toolpaths.moveToolpath({i}, i + 2); });
        down->setEnabled(i + 1 < list.size());
    }
    menu->addSeparator();
    QAction* remove = menu->addAction("Delete\u2026", this, [this, id] { facets_.toolpaths.askToDeleteToolpath(id, true); });
    remove->setObjectName("destructive");
    // QMenu hides its actions' tooltips unless told otherwise, and the test cut's explanation
    // would not be seen.
    menu->setToolTipsVisible(true);
    return menu;
}

void ToolpathRow::mouseReleaseEvent(QMouseEvent* event) {
    // In this mode a single click edits. Only clicks on the line count, so one on a notice below
    // does not open the editor.
    if (editOnTap_ && event->button() == Qt::LeftButton && line_->geometry().contains(event->position().toPoint())) {
        editOnTap_();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ToolpathRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Used only without editOnTap_. With it, the first release of the double click has already
    // called it.
    if (!editOnTap_ && event->button() == Qt::LeftButton && line_->geometry().contains(event->position().toPoint())) {
        facets_.toolpaths.editToolpath(spec_.id);
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

void ToolpathRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!line_->geometry().contains(event->pos())) return;
    QMenu* menu = makeMenu(this);
    // Each request makes a new menu. popup() returns at once, so the menu has to outlive this
    // function and deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Machine list ---------------------------------------------------------------------------

MachineToolpathList::MachineToolpathList(Facets facets, MachineKind kind, std::function<void(const Uuid&)> editOnTap,
                                         QWidget* parent)
    : QWidget(parent), facets_(facets), kind_(kind), editOnTap_(std::move(editOnTap)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    // One wrapping line with the link inside, so a narrow column keeps it whole.
    auto* hint = styledLabel(ViewStyle::TextStyle::caption, this, true);
    hint->setObjectName("orderHint");
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::RichText);
    hint->setText(QString("Numbers show cutting order. <a href=\"cutorder\" style=\"color: %1; text-decoration: none\">"
                          "Cut Order</a> to change it.")
                      .arg(palette().color(QPalette::Link).name()));
    hint->setToolTip("Open Cut Order to change the order");
    // The label reports the link instead of opening it, as external links are off by default in
    // QLabel. It is the only link in the text, so its target is not checked.
    connect(hint, &QLabel::linkActivated, this,
            [this] { facets_.view.setSheetShown(ViewRequests::Sheet::cutOrder, true); });
    hint_ = hint;
    l->addWidget(hint_);
    auto* rows = new QWidget(this);
    // Hundreds of rows lay out only those on screen.
    rowsLayout_ = new ShownRowsLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    l->addWidget(rows);
    time_ = styledLabel(ViewStyle::TextStyle::caption, this, true);
    time_->setObjectName("timeLine");
    l->addWidget(time_);
}

// Works in three passes: create or reuse and fill the rows, delete those whose toolpath is gone,
// then put them in order. The hint and the time line come last, from what the first pass gathered.
void MachineToolpathList::update(const std::vector<ToolpathSpec>& specs, const ToolpathListReads& reads) {
    const auto& numbers = reads.numbers;
    std::vector<Uuid> order;
    order.reserve(specs.size());
    std::vector<std::int64_t> shownNumbers;
    double seconds = 0;
    std::size_t missing = 0;
    for (const ToolpathSpec& s : specs) {
        order.push_back(s.id);
        const auto n = numbers.find(s.id);
        if (n != numbers.end()) shownNumbers.push_back(n->second);
        // A reference into the map, so assigning it below stores the new row. An id not seen
        // before starts as null.
        ToolpathRow*& row = rows_[s.id];
        if (!row) {
            std::function<void()> tap;
            // Set only if the list was given a callback. An empty one leaves the row in its
            // double-click mode.
            if (editOnTap_) tap = [this, id = s.id] { editOnTap_(id); };
            row = new ToolpathRow(facets_, std::move(tap), rowsLayout_->parentWidget());
        }
        if (row->update(s, n == numbers.end() ? std::nullopt : std::optional<std::int64_t>(n->second), reads.zZero))
            ++refills_;
        // Only toolpaths with a result add to the total. With results of 60 s and 30 s and a third
        // without one, the total is 90 and missing is 1, and timeHelp gets 1 of 3.
        if (facets_.generation.results().contains(s.id))
            seconds += facets_.exports.estimatedSeconds(s.id);
        else
            ++missing;
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            delete it->second;
            // erase returns the next entry, so the loop steps forward only in the other branch.
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Changes within rows do not get here, so the layout is left alone unless toolpaths were
    // added, removed or moved.
    if (order != order_) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            ToolpathRow* row = rows_[order[i]];
            // After step i the first i + 1 places are right. From A B to B A C: B goes to 0, A to
            // 1, then C to 2. Removing a widget that is not in the layout does nothing, so new
            // rows take the same path.
            rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(static_cast<int>(i), row);
        }
        order_ = order;
    }
    hint_->setVisible(MachineListText::showsOrderHint(shownNumbers));
    // No line means nothing worth showing: the label is hidden and emptied.
    const auto line = MachineListText::timeLine(kind_, seconds);
    time_->setVisible(line.has_value());
    time_->setText(line ? q(*line) : QString());
    // A total of some toolpaths only reads as the job's time unless it says so.
    const auto help = MachineListText::timeHelp(missing, specs.size());
    time_->setToolTip(help ? q(*help) : QString());
}

// Follows the order on screen, not the map's. at() relies on update() keeping a row for each id in
// order_.
std::vector<ToolpathRow*> MachineToolpathList::rows() const {
    std::vector<ToolpathRow*> out;
    for (const Uuid& id : order_) out.push_back(rows_.at(id));
    return out;
}

// Null for a toolpath that has no row in this list.
ToolpathRow* MachineToolpathList::row(const Uuid& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

} // namespace quarn
