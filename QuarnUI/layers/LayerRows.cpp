// The Layers panel's rows: a layer's row and its toolpaths' rows.
#include "QuarnUI/layers/LayersList.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Layers/LayersDragItem.h"
#include "QuarnCore/Project/CutOrderOptions.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/ElidingLabel.h"
#include "QuarnUI/layers/AddToolpathList.h"
#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/look/FloatingPanelPill.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// Only exactly 1 is singular: 0 gives "0 vectors", 1 gives "1 vector".
QString plural(std::size_t n, const char* word) {
    return QString::number(n) + " " + word + (n == 1 ? "" : "s");
}

// Plain text format matters for labels that show outside text: by default a QLabel guesses, and
// markup in the text would be rendered.
QLabel* plainLabel(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Drawn at twice the size with a device pixel ratio of 2, so the painter still works in logical
// units. Size 11 gives a 22 by 22 pixel image that takes 11 by 11 in the layout and stays sharp on
// dense screens.
QPixmap symbolPixmap(const std::string& symbol, const QColor& ink, int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawSymbol(p, symbol, QRectF(0, 0, size, size), ink);
    return pm;
}

// Changes only the text colour in a copy of the label's palette, so its other roles stay as they
// were. It takes any colour, and the rows also use it to set the normal ink back.
void setGrey(QLabel* label, const QColor& grey) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, grey);
    label->setPalette(pal);
}

// The card under the pointer while a row is dragged: an optional colour dot and the name.
QPixmap dragPreview(const QString& name, std::optional<QColor> color, const QFont& font) {
    // The card is 200 by 30 inside a 220 by 50 image; the margin is room for the shadow. The
    // widest shadow step, moved down 4 and grown by 4, spans 10 to 48 vertically, so it isn't
    // clipped.
    const qreal ratio = 2;
    QPixmap pm(QSize(220, 50) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(10, 10, 200, 30);
    // Four faint shapes of alpha 9 (0.18 * 255 / 5, cut to a whole number) are laid over each
    // other from largest to smallest. The middle gets all four and the rim only one, which makes a
    // soft edge without a blur.
    for (int i = 4; i > 0; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.translated(0, 4).adjusted(-i, -i, i, i), 8 + i, 8 + i);
        p.fillPath(shadow, QColor(0, 0, 0, static_cast<int>(0.18 * 255 / 5)));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, 8, 8);
    p.fillPath(shape, Qt::white);
    double x = card.left() + 12;
    if (color) {
        p.setPen(Qt::NoPen);
        p.setBrush(*color);
        p.drawEllipse(QRectF(x, card.center().y() - 4, 8, 8));
        x += 16;
    }
    QFont f = font;
    f.setPointSizeF(10);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(Qt::black);
    // The text starts after the dot, if there is one, and ends 12 before the card's right edge:
    // 176 wide without a dot, 160 with one. The name is shortened to that width.
    const QRectF text(x, card.top(), card.right() - 12 - x, card.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(name, Qt::ElideRight, int(text.width())));
    return pm;
}

// The result has no parent, so the caller owns it until it hands it on, for example to a QDrag,
// which takes ownership of its data.
QMimeData* payloadData(const std::string& payload) {
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(payload));
    return mime;
}

// The "More" button of a row: its menu is filled each time it opens.
QToolButton* moreButton(QWidget* parent, std::function<void(QMenu&)> fill) {
    auto* more = new QToolButton(parent);
    more->setObjectName("moreMenu");
    more->setAutoRaise(true);
    more->setFixedSize(22, 22);
    more->setIcon(symbolIcon("ellipsis"));
    more->setToolTip("More");
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    auto* menu = new QMenu(more);
    // The fill functions must clear the menu themselves, as this runs at every opening. Filling
    // this late means the entries show the row's state at that moment, not at the time the button
    // was made. The menu is the button's child and goes with it.
    QObject::connect(menu, &QMenu::aboutToShow, more, [menu, fill = std::move(fill)] { fill(*menu); });
    more->setMenu(menu);
    return more;
}

} // namespace

QString countsText(std::size_t toolpaths, std::size_t vectors) {
    return plural(toolpaths, "toolpath") + QString::fromUtf8(" \u00B7 ") + plural(vectors, "vector");
}

// Layer row --------------------------------------------------------------------------------

LayerRow::LayerRow(Facets facets, QWidget* parent) : LayersRowBase(facets, parent) {
    // The constructor only builds widgets and connections; the row has no content until show()
    // gives it a layer. The click handlers read layer_ when they run, not now, so the same row can
    // be shown for another layer later without being connected again.
    setObjectName("layerRow");
    setFixedHeight(30);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    handle_ = plainLabel("dragHandle", this);
    handle_->setFixedWidth(14);
    row->addWidget(handle_);
    dot_ = new QToolButton(this);
    dot_->setObjectName("colorDot");
    dot_->setAutoRaise(true);
    dot_->setFixedSize(16, 30);
    dot_->setFocusPolicy(Qt::NoFocus);
    connect(dot_, &QToolButton::clicked, this, [this] { facets_.layers.selectLayer(layer_.id); });
    row->addWidget(dot_);
    row->addSpacing(6);
    name_ = new ElidingLabel(this);
    name_->setObjectName("layerName");
    QFont f = name_->font();
    f.setPointSizeF(10);
    f.setWeight(QFont::Medium);
    name_->setFont(f);
    // With an ignored width hint, a long name can't push the row wider than the panel. The label
    // takes what is left, down to 30, and shortens its text to fit.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_->setMinimumWidth(30);
    row->addWidget(name_, 1);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("renameField");
    edit_->setPlaceholderText("Name");
    edit_->setFrame(false);
    edit_->setFont(f);
    // The field has the same stretch and font as the name label and only one of the two is visible
    // at a time, so renaming happens in the name's place without moving the rest of the row.
    edit_->hide();
    // Qt sends editingFinished on Return and also when the field loses focus, so clicking
    // elsewhere commits the name too.
    connect(edit_, &QLineEdit::editingFinished, this, [this] { finishRename(); });
    row->addWidget(edit_, 1);
    row->addSpacing(6);
    badge_ = plainLabel("depthBadge", this);
    QFont small = badge_->font();
    small.setPointSizeF(8);
    badge_->setFont(small);
    badge_->setContentsMargins(5, 0, 5, 0);
    badge_->setFixedHeight(16);
    row->addWidget(badge_);
    hiddenMark_ = plainLabel("hiddenMark", this);
    hiddenMark_->setToolTip("Hidden: its vectors and previews aren't drawn (it still cuts)");
    lockedMark_ = plainLabel("lockedMark", this);
    lockedMark_->setToolTip("Locked: its vectors and toolpaths can't be edited or moved");
    row->addSpacing(6);
    row->addWidget(hiddenMark_);
    row->addWidget(lockedMark_);
    row->addStretch(0);
    counts_ = plainLabel("layerCounts", this);
    counts_->setFont(small);
    row->addWidget(counts_);
    chevron_ = plainLabel("foldedMark", this);
    row->addWidget(chevron_);

    // The buttons sit in one widget so that refreshHot() can swap the whole strip with the counts,
    // and fitTexts() can ask for its width as a single number.
    controls_ = new QWidget(this);
    controls_->setObjectName("layerControls");
    auto* strip = new QHBoxLayout(controls_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    add_ = new RowControl("addControl", controls_);
    output_ = new RowControl("outputControl", controls_);
    visible_ = new RowControl("visibleControl", controls_);
    lock_ = new RowControl("lockControl", controls_);
    more_ = moreButton(controls_, [this](QMenu& menu) { fillMenu(menu); });
    fold_ = new RowControl("foldControl", controls_);
    for (QWidget* w : std::initializer_list<QWidget*>{add_, output_, visible_, lock_, more_, fold_}) strip->addWidget(w);
    row->addWidget(controls_);
    connect(add_, &QToolButton::clicked, this, [this] { facets_.layers.setAddToolpathLayerID(layer_.id); });
    connect(output_, &QToolButton::clicked, this, [this] { facets_.layers.setLayerOutput(layer_.id, !layer_.output); });
    // setLayerFlag takes visibility and lock as two optionals. Each button passes only its own and
    // nullopt for the other, so hiding a layer carries no stale lock state along.
    connect(visible_, &QToolButton::clicked, this,
            [this] { facets_.layers.setLayerFlag(layer_.id, !layer_.visible, std::nullopt); });
    connect(lock_, &QToolButton::clicked, this, [this] { facets_.layers.setLayerFlag(layer_.id, std::nullopt, !layer_.locked); });
    connect(fold_, &QToolButton::clicked, this, [this] { toggleFold(); });
}

QString LayerRow::laserSummary(const Layer& layer, Units units) {
    // Without laser settings the text is empty, which also means that the row has no tooltip of
    // its own.
    if (!layer.laser) return {};
    const LayerLaserSettings& l = *layer.laser;
    const char* mode = "Cut";
    switch (l.mode) {
    case LayerLaserSettings::Mode::cut: mode = "Cut"; break;
    case LayerLaserSettings::Mode::fill: mode = "Engrave: fill"; break;
    case LayerLaserSettings::Mode::line: mode = "Engrave: line"; break;
    case LayerLaserSettings::Mode::fillLine: mode = "Engrave: fill + line"; break;
    case LayerLaserSettings::Mode::offsetFill: mode = "Engrave: offset fill"; break;
    case LayerLaserSettings::Mode::image: mode = "Image"; break;
    }
    // Power is a fraction shown as a whole percentage: 0.296 becomes 29.6 and is written as 30%.
    return "Laser defaults: " + QString::number(static_cast<long long>(std::round(l.power * 100))) + "%, " +
           QString::fromStdString(LaserParameters::feedText(l.speed, units)) + ", Toolpaths from layers makes " + mode;
}

void LayerRow::show(const Layer& layer, std::size_t index, std::size_t layerCount, std::size_t vectors,
                    std::size_t toolpaths, bool active, bool folded) {
    // Drawn holds every input the drawing below depends on, also those that don't come in as
    // arguments: the dark scheme, the hover hook, the popover's layer and the units. Anything new
    // that is read below must be added here, or the early return keeps the row showing an old
    // value.
    const Drawn now{layer,
                    index,
                    layerCount,
                    vectors,
                    toolpaths,
                    active,
                    folded,
                    LayersStyle::isDark(palette()),
                    facets_.layersPanelState.layersHoverHookID() == layer.id,
                    facets_.layers.addToolpathLayerID() == layer.id,
                    facets_.document.project().job.units};
    if (drawn_ == now) return;
    // The members are set before anything is drawn because fitTexts(), refreshHot() and
    // showPopover() work from them, not from the arguments.
    drawn_ = now;
    layer_ = layer;
    index_ = index;
    layerCount_ = layerCount;
    vectors_ = vectors;
    toolpaths_ = toolpaths;
    active_ = active;
    folded_ = folded;
    const bool dark = LayersStyle::isDark(palette());
    const QColor grey = FloatingPanelPill::secondaryGrey(dark);
    const Units units = facets_.document.project().job.units;

    // Dot: the layer colour, faded while hidden.
    QPixmap dot(32, 32);
    // The image is 16 logical units square, and the circle from 4.5 to 11.5 is centred at 8. The
    // opacity is set before the brush and pen are used, so fill and ring fade together for a
    // hidden layer.
    dot.setDevicePixelRatio(2);
    dot.fill(Qt::transparent);
    {
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(layer.visible ? 1.0 : 0.4);
        p.setBrush(layerColor(layer));
        QColor ring = palette().color(QPalette::WindowText);
        ring.setAlphaF(dark ? 0.45f : 0.12f);
        p.setPen(QPen(ring, dark ? 1.0 : 0.5));
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    }
    dot_->setIcon(QIcon(dot));
    dot_->setIconSize(QSize(16, 16));
    dot_->setToolTip(layer.locked || !layer.visible ? "Show and unlock the layer to select its vectors"
                                                    : "Select this layer's vectors");

    QFont nf = name_->font();
    nf.setStrikeOut(!layer.output);
    name_->setFont(nf);
    setGrey(name_, layer.visible && layer.output ? palette().color(QPalette::WindowText) : grey);
    name_->setToolTip(layer.output ? "Click: new vectors go on this layer. Double-click to rename."
                                   : "Output off: this layer's toolpaths are left out of Save G-code, Send and "
                                     "Simulate. Double-click to rename.");

    // Depth badge: an own depth above 0, else the name's.
    std::optional<double> depth;
    QString source;
    // A cutDepth that is set always wins, even at 0: such a layer gets no badge, and a depth in
    // its name is not looked at. The name counts only when cutDepth is not set at all.
    if (layer.cutDepth) {
        if (*layer.cutDepth > 0) depth = *layer.cutDepth, source = ", set in Layer Settings";
    } else if (const auto named = layer.nameDepth(units)) {
        depth = *named, source = ", from the layer name";
    }
    // Kept apart from the badge's visibility, because fitTexts() may hide the badge under the
    // pointer and must know later that there is one to bring back.
    hasDepth_ = depth.has_value();
    badge_->setVisible(hasDepth_);
    if (depth) {
        const QString label = QString::fromStdString(Layers::depthLabel(*depth, units));
        badge_->setText(label);
        badge_->setToolTip("Cut depth " + label + source);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(dark ? 0.10f : 0.06f);
        badge_->setStyleSheet(QString("QLabel { color: %1; background: rgba(%2,%3,%4,%5); border-radius: 7px; }")
                                  .arg(grey.name())
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue())
                                  .arg(fill.alpha()));
    }
    QColor markInk = grey;
    markInk.setAlphaF(0.9f);
    hiddenMark_->setVisible(!layer.visible);
    lockedMark_->setVisible(layer.locked);
    if (!layer.visible) hiddenMark_->setPixmap(symbolPixmap("eye.slash", markInk, 11));
    if (layer.locked) lockedMark_->setPixmap(symbolPixmap("lock.fill", markInk, 11));

    setGrey(counts_, grey);
    // The tooltip has the full counts, since the label itself may be cut down to the short form by
    // fitTexts().
    counts_->setToolTip(countsText(toolpaths, vectors) + (folded ? " (folded)" : ""));
    chevron_->setVisible(folded);
    if (folded) chevron_->setPixmap(symbolPixmap("chevron.right", grey, 9));

    add_->set("plus", layer.locked ? "The layer is locked"
                                   : "Add a router or laser toolpath on this layer, for its selected vectors (else all "
                                     "of them)");
    add_->setEnabled(!layer.locked);
    output_->set(layer.output ? "bolt.fill" : "bolt.slash",
                 layer.output ? "Output on: this layer's toolpaths are saved with the G-code. Click to leave them out."
                              : "Output off: this layer's toolpaths are left out of Save G-code, Send and Simulate. "
                                "Click to include them.");
    visible_->set(layer.visible ? "eye" : "eye.slash",
                  layer.visible ? "Hide this layer's vectors and toolpath previews (they are still cut)"
                                : "Show this layer");
    lock_->set(layer.locked ? "lock.fill" : "lock.open",
               layer.locked ? "Unlock: its vectors and toolpaths can be edited again"
                            : "Lock: its vectors and toolpaths can't be edited or moved");
    fold_->set(folded ? "chevron.right" : "chevron.down",
               folded ? "Show this layer's toolpaths" : "Fold this layer's toolpaths away");
    setToolTip(laserSummary(layer, units));
    // Runs after the marks, badge and fonts are set, as it measures them. refreshHot() then picks
    // what shows for the current hover state.
    fitTexts();
    refreshHot();
    // The popover follows the model's choice of layer.
    if (facets_.layers.addToolpathLayerID() == layer.id) showPopover();
    else if (popover_) popover_->close();
}

void LayerRow::resizeEvent(QResizeEvent* e) {
    LayersRowBase::resizeEvent(e);
    fitTexts();
}

// Decides between full and short counts and whether the badge may stay. It measures text and size
// hints rather than the current layout, so it can run before the row is laid out. It is called on
// resize, on new content, after a rename and when the hover state changes.
void LayerRow::fitTexts() {
    const QString full = countsText(toolpaths_, vectors_);
    const QString name = OutsideText::name(layer_.name).text();
    const QFontMetrics nameMetrics(name_->font());
    const QFontMetrics countMetrics(counts_->font());
    // The space the name and counts can't use, starting with the handle (14) and the dot (16).
    // With a row 260 wide, no marks and no badge, 54 goes off and 206 is left; a name of 120 and
    // counts of 100 need 220, so the short counts are used.
    int fixed = 14 + 16 + 6 + 6 + 4 + 8;
    // isVisibleTo() tells whether the mark would show if the row did. isVisible() would be false
    // for every mark while the row is off screen, and the sum would come out too small.
    if (hiddenMark_->isVisibleTo(this)) fixed += 14;
    if (lockedMark_->isVisibleTo(this)) fixed += 14;
    const bool h = hot();
    if (!h && folded_) fixed += 12;
    // The badge's width is counted whenever the layer has a depth, even while the badge is hidden.
    // Otherwise hiding it would free the room that brings it back on the next call.
    const int badge = hasDepth_ ? badge_->sizeHint().width() : 0;
    const int room = width() - fixed - badge;
    const bool compact = nameMetrics.horizontalAdvance(name) + countMetrics.horizontalAdvance(full) > room;
    counts_->setText(compact ? QString::fromUtf8("⤳ ") + QString::number(toolpaths_) : full);
    // Hovered, the controls stand where the counts were; the depth badge gives
    // way before the name drops below a readable width.
    const int readable = std::min(nameMetrics.horizontalAdvance(name), nameMetrics.averageCharWidth() * 8);
    badge_->setVisible(hasDepth_ && !(h && room - controls_->sizeHint().width() < readable));
    // The name shortens itself to what the row leaves it.
    name_->setFullText(name);
}

void LayerRow::changeEvent(QEvent* e) {
    LayersRowBase::changeEvent(e);
    // The greys and inks are worked out from the palette: a new scheme draws the row afresh.
    if (e->type() == QEvent::PaletteChange && drawn_) {
        // Without the reset, a new palette that is just as dark or light as the old one would
        // compare equal in show() and leave the old greys in place. The repeat uses the values
        // stored by the last show(); before the first one there is nothing to redraw.
        drawn_.reset();
        show(layer_, index_, layerCount_, vectors_, toolpaths_, active_, folded_);
    }
}

void LayerRow::showEvent(QShowEvent* e) {
    LayersRowBase::showEvent(e);
    // A popover asked for before the row was on screen opens now.
    if (facets_.layers.addToolpathLayerID() == layer_.id)
        QMetaObject::invokeMethod(this, [this] {
            if (facets_.layers.addToolpathLayerID() == layer_.id) showPopover();
        }, Qt::QueuedConnection);
}

// Swaps the resting look (counts and fold mark) for the hovered one (drag handle and controls).
// The handle's label stays in the layout with an empty pixmap and keeps its 14, so the name
// doesn't jump sideways.
void LayerRow::refreshHot() {
    const bool h = hot();
    handle_->setPixmap(h ? symbolPixmap("line.3.horizontal", FloatingPanelPill::secondaryGrey(LayersStyle::isDark(palette())), 9)
                         : QPixmap());
    counts_->setVisible(!h);
    chevron_->setVisible(!h && folded_);
    controls_->setVisible(h);
    // The counts and controls have just traded places, so the room for the name and badge is
    // worked out anew. The update() after it repaints the background, which depends on hot() as
    // well.
    fitTexts();
    update();
}

QColor LayerRow::background() const {
    const bool dark = LayersStyle::isDark(palette());
    QColor c = LayersStyle::actionBlue;
    // The order of the tests is the priority: a drop target looks the same whether the layer is
    // active or hovered, and the active layer keeps its blue under the pointer, only stronger.
    if (dropTarget_) return c.setAlphaF(0.16f), c;
    const bool h = hot();
    if (!active_) {
        if (!h) return Qt::transparent;
        return dark ? QColor(255, 255, 255, 18) : QColor(242, 242, 247);
    }
    c.setAlphaF(dark ? (h ? 0.34f : 0.28f) : (h ? 0.14f : 0.10f));
    return c;
}

void LayerRow::mouseReleaseEvent(QMouseEvent* e) {
    // A release counts as a click only if pressed_ still stands. The flag is cleared for a release
    // of any button, so a later release can't activate the layer without a new press.
    if (e->button() == Qt::LeftButton && pressed_) facets_.layers.setActiveLayerID(layer_.id);
    pressed_ = false;
    LayersRowBase::mouseReleaseEvent(e);
}

void LayerRow::mouseDoubleClickEvent(QMouseEvent* e) {
    // Only the name starts a rename; a double click elsewhere on the row is ignored. Both the
    // geometry and the event position are in the row's coordinates, so they can be compared
    // directly.
    if (name_->geometry().contains(e->position().toPoint())) beginRename();
}

void LayerRow::contextMenuEvent(QContextMenuEvent* e) {
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu can't be a local variable; it deletes itself when it
    // closes. It has the same entries as the More button, as both use fillMenu().
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu);
    menu->popup(e->globalPos());
}

void LayerRow::activate() { facets_.layers.setActiveLayerID(layer_.id); }

void LayerRow::beginRename() {
    // A second call during a rename would replace what the user has typed so far with the old
    // name.
    if (renaming_) return;
    renaming_ = true;
    // The field gets the display form of the name, not the stored text. finishRename() compares
    // with the same form to see whether the user changed anything.
    edit_->setText(OutsideText::name(layer_.name).text());
    name_->hide();
    edit_->show();
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
}

void LayerRow::finishRename() {
    if (!renaming_) return;
    // Cleared before the field is hidden: hiding it takes the focus away, which can send
    // editingFinished again, and the flag makes that second call return.
    renaming_ = false;
    const bool untouched = edit_->text() == OutsideText::name(layer_.name).text();
    // The text and the id are copied out before the rename, as the model's change may reach this
    // row through show() and replace layer_.
    const std::string typed = edit_->text().toStdString();
    edit_->hide();
    name_->show();
    const Uuid id = layer_.id;
    // A name from elsewhere stays whole unless the user changed what was shown of it.
    if (!untouched) facets_.layers.renameLayer(id, typed);
    // Reads back the name the project really holds, whatever renameLayer() made of the typed text.
    // If the layer has gone in the meantime, the row keeps the old name.
    if (const Layer* now = facets_.document.project().layer(id)) layer_.name = now->name;
    fitTexts();
}

void LayerRow::toggleFold() {
    // Works on a copy of the set and hands it back whole, so the model sees one change. erase()
    // returns 0 when the layer wasn't folded, and in that case it is added: one call folds, the
    // next unfolds.
    std::set<Uuid> folded = facets_.layers.foldedLayerIDs();
    if (!folded.erase(layer_.id)) folded.insert(layer_.id);
    facets_.layers.setFoldedLayerIDs(std::move(folded));
}

void LayerRow::moveBy(int step) {
    // Signed numbers, so that a step of -1 can be added without wrapping round as an unsigned
    // index would.
    const auto count = static_cast<std::int64_t>(facets_.document.project().layers->size());
    const auto from = static_cast<std::int64_t>(index_);
    if (from < 0 || from >= count) return;
    const Uuid id = layer_.id;
    facets_.document.mutate("Reorder layers", [&](Project& p) {
        // The row may be stale; the layer is looked up again.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(p.layers->size()); ++i)
            if ((*p.layers)[static_cast<std::size_t>(i)].id == id) return p.reorderLayer(i, i + step);
    });
}

void LayerRow::showPopover() {
    if (popover_ && popover_->isVisible()) return;
    // The position comes from where the row is on screen, so a hidden row opens nothing.
    // showEvent() catches up if the layer is still the chosen one then.
    if (!isVisible()) return;
    auto* pop = new QFrame(this, Qt::Popup);
    pop->setObjectName("addToolpathPopover");
    pop->setFrameShape(QFrame::StyledPanel);
    pop->setAttribute(Qt::WA_DeleteOnClose);
    auto* col = new QVBoxLayout(pop);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new AddToolpathList(facets_.plugins, facets_.toolpaths, facets_.layers, facets_.changes, layer_, pop));
    const Uuid id = layer_.id;
    QPointer<ModelChanges> alive(&facets_.changes);
    Layers* layers = &facets_.layers;
    // However the popover closes, the model's choice is taken back, or the same layer couldn't be
    // asked for again as a change. The id test spares a choice that has moved to another layer
    // meanwhile. The handler uses its own copies instead of facets_, since the popover is the
    // row's child and can be destroyed while the row itself is being taken down.
    connect(pop, &QObject::destroyed, this, [alive, layers, id] {
        if (alive && layers->addToolpathLayerID() == id) layers->setAddToolpathLayerID(std::nullopt);
    });
    popover_ = pop;
    // Sized before it is moved and shown, so it appears at once in its final size, with its top
    // left corner at the row's bottom left.
    pop->adjustSize();
    pop->move(mapToGlobal(QPoint(0, height())));
    pop->show();
}

// A locked layer can be dragged too; the lock stops only the dragging of its toolpath rows.
QMimeData* LayerRow::dragData() const { return payloadData(LayersDragItem::layerPayload(layer_.id)); }

QPixmap LayerRow::dragPixmap() const {
    return dragPreview(OutsideText::name(layer_.name).text(), layerColor(layer_), font());
}

// Spoken in full: the counts never use the short form from fitTexts(), and states are named only
// when they differ from the usual. A locked, active layer without a depth reads like "Layer
// Pocket, 2 toolpaths, 1 vector, locked, active".
QString LayerRow::accessibilityText() const {
    const Units units = facets_.document.project().job.units;
    QStringList parts{"Layer " + OutsideText::name(layer_.name).isolated()};
    if (const auto depth = layer_.effectiveDepth(units))
        parts << "cut depth " + QString::fromStdString(Layers::depthLabel(*depth, units));
    parts << plural(toolpaths_, "toolpath") << plural(vectors_, "vector");
    if (!layer_.visible) parts << "hidden";
    if (layer_.locked) parts << "locked";
    if (!layer_.output) parts << "output off";
    if (active_) parts << "active";
    return parts.join(", ");
}

std::vector<std::pair<QString, std::function<void()>>> LayerRow::accessibilityActions() {
    // The list may outlive the row. Actions that need the row itself check this pointer first; the
    // others work on the copied facets and layer and don't touch the row.
    QPointer<LayerRow> self(this);
    const Facets m = facets_;
    const Layer l = layer_;
    std::vector<std::pair<QString, std::function<void()>>> out;
    out.emplace_back("Add toolpath", [m, id = l.id] { m.layers.setAddToolpathLayerID(id); });
    // The new state is fixed when the list is made, so it matches the title: running "Hide layer"
    // twice leaves the layer hidden and doesn't show it again.
    out.emplace_back(l.visible ? "Hide layer" : "Show layer", [m, l] { m.layers.setLayerFlag(l.id, !l.visible, std::nullopt); });
    out.emplace_back(l.locked ? "Unlock layer" : "Lock layer", [m, l] { m.layers.setLayerFlag(l.id, std::nullopt, !l.locked); });
    out.emplace_back(l.output ? "Turn layer output off" : "Turn layer output on",
                     [m, l] { m.layers.setLayerOutput(l.id, !l.output); });
    out.emplace_back(folded_ ? "Show toolpaths" : "Fold toolpaths", [self] { if (self) self->toggleFold(); });
    out.emplace_back("Select vectors", [m, id = l.id] { m.layers.selectLayer(id); });
    out.emplace_back("Layer settings", [m, id = l.id] { m.layers.editLayerSettings(id); });
    out.emplace_back("Rename", [self] { if (self) self->beginRename(); });
    if (index_ >= 1) out.emplace_back("Move up", [self] { if (self) self->moveBy(-1); });
    // Written as index + 1 against the count, not index against count - 1, which would wrap round
    // for a count of 0. The first layer gets no "Move up" and the last no "Move down".
    if (index_ + 1 < layerCount_) out.emplace_back("Move down", [self] { if (self) self->moveBy(1); });
    if (layerCount_ > 1) out.emplace_back("Delete layer", [m, id = l.id] { m.layers.deleteLayer(id); });
    return out;
}

void LayerRow::fillMenu(QMenu& menu) {
    // Needed because the More button keeps one menu and fills it at every opening; without it the
    // entries would pile up.
    menu.clear();
    QPointer<LayerRow> self(this);
    const Facets m = facets_;
    const Layer l = layer_;
    // The menu is the context of each connection, so handlers go with it. Unlike the accessibility
    // list, which leaves out moves and deletion that don't apply, the menu keeps every entry in
    // place and disables it.
    auto add = [&](const QString& title, bool enabled, std::function<void()> f) {
        QAction* a = menu.addAction(title);
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, &menu, [f = std::move(f)] { f(); });
        return a;
    };
    add(QString::fromUtf8("Layer Settings\u2026"), true, [m, id = l.id] { m.layers.editLayerSettings(id); });
    add("Rename", true, [self] { if (self) self->beginRename(); });
    QMenu* addMenu = menu.addMenu("Add Toolpath");
    addMenu->setObjectName("addToolpathMenu");
    fillAddToolpathMenu(*addMenu, facets_.plugins, facets_.toolpaths, facets_.changes, l);
    add("Select Vectors", l.visible && !l.locked, [m, id = l.id] { m.layers.selectLayer(id); });
    // Needs something selected and an unlocked target. Both are judged as the menu is filled,
    // which is just before it opens.
    add("Move Selection Here", !facets_.editing.selection().empty() && !l.locked, [m, id = l.id] { m.layers.moveSelectionToLayer(id); });
    menu.addSeparator();
    add(l.visible ? "Hide" : "Show", true, [m, l] { m.layers.setLayerFlag(l.id, !l.visible, std::nullopt); });
    add(l.locked ? "Unlock" : "Lock", true, [m, l] { m.layers.setLayerFlag(l.id, std::nullopt, !l.locked); });
    add(l.output ? "Turn Output Off" : "Turn Output On", true, [m, l] { m.layers.setLayerOutput(l.id, !l.output); });
    add(folded_ ? "Show Toolpaths" : "Fold Toolpaths", true, [self] { if (self) self->toggleFold(); });
    menu.addSeparator();
    add("Move Up", index_ != 0, [self] { if (self) self->moveBy(-1); });
    add("Move Down", index_ + 1 != layerCount_, [self] { if (self) self->moveBy(1); });
    menu.addSeparator();
    // The last remaining layer can't be deleted from here.
    add("Delete Layer", layerCount_ > 1, [m, id = l.id] { m.layers.deleteLayer(id); });
}

// Toolpath row -----------------------------------------------------------------------

LayerToolpathRow::LayerToolpathRow(Facets facets, QWidget* parent) : LayersRowBase(facets, parent) {
    setObjectName("toolpathRow");
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 10, 0);
    row->setSpacing(0);
    handle_ = plainLabel("dragHandle", this);
    handle_->setFixedWidth(14);
    row->addWidget(handle_);
    // With the handle's 14 this puts the name at 36, in line with the layer's name above it
    // (handle 14, dot 16, gap 6).
    row->addSpacing(22);
    // Shortens with "…" in the panel's width instead of being cut mid-letter.
    name_ = new ElidingLabel(this);
    name_->setObjectName("toolpathName");
    name_->setTextFormat(Qt::PlainText);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_->setMinimumWidth(30);
    row->addWidget(name_, 1);
    row->addSpacing(6);
    badge_ = plainLabel("toolpathBadge", this);
    QFont small = badge_->font();
    small.setPointSizeF(8);
    badge_->setFont(small);
    row->addWidget(badge_);
    more_ = moreButton(this, [this](QMenu& menu) { fillMenu(menu); });
    row->addWidget(more_);
}

bool LayerToolpathRow::isLaser() const {
    // A kind with no registered strategy gives null and counts as not laser, so such a row falls
    // back to the router wording.
    const auto s = facets_.plugins.toolpaths().strategy(spec_.kind);
    return s && s->machine() == MachineKind::laser;
}

bool LayerToolpathRow::exported() const {
    const Project& p = facets_.document.project();
    // Both the toolpath's own tick and its layer's output must be on. The layer is looked up in
    // the project, not taken from layer_; if none is found, the tick alone decides.
    const Layer* own = p.layer(p.layerID(spec_));
    return spec_.exportEnabled && (!own || own->output);
}

QString LayerToolpathRow::kindText() const {
    const auto s = facets_.plugins.toolpaths().strategy(spec_.kind);
    const bool laser = s && s->machine() == MachineKind::laser;
    // Without a strategy there is no label either, so the raw kind is shown after "CNC router".
    return QString(laser ? "Laser" : "CNC router") + ": " + QString::fromStdString(s ? s->label() : spec_.kind.rawValue);
}

void LayerToolpathRow::show(const ToolpathSpec& spec, const Layer& layer, std::optional<std::int64_t> number) {
    const bool dark = LayersStyle::isDark(palette());
    const bool hooked = facets_.layersPanelState.layersHoverHookID() == spec.id;
    // Compared before anything is copied: most refreshes change no toolpath row.
    if (drawn_ && drawn_->number == number && drawn_->dark == dark && drawn_->hooked == hooked &&
        drawn_->layer == layer && drawn_->spec == spec)
        return;
    // These come before Drawn is built, because exported() and isLaser() read spec_ and would
    // otherwise answer for the toolpath shown before.
    spec_ = spec;
    layer_ = layer;
    number_ = number;
    drawn_ = Drawn{spec, layer, number, exported(), isLaser(), dark, hooked};
    const QColor grey = FloatingPanelPill::secondaryGrey(LayersStyle::isDark(palette()));
    const bool out = exported();
    name_->setFullText(OutsideText::name(spec.name).text());
    QFont nf = name_->font();
    nf.setStrikeOut(!out);
    name_->setFont(nf);
    QColor ink = palette().color(QPalette::WindowText);
    ink.setAlphaF(0.88f);
    setGrey(name_, out ? ink : grey);
    // "off" takes precedence over the number. If the toolpath's own tick is on, only the layer's
    // output can be the cause, so the tooltip names that; if the tick is off, the tooltip names
    // the tick, whatever the layer's state.
    if (!out) {
        badge_->setText("off");
        QColor g = grey;
        g.setAlphaF(0.8f);
        setGrey(badge_, g);
        badge_->setToolTip(spec.exportEnabled ? "Not saved with the G-code: the layer's output is off"
                                              : "Not saved with the G-code: unticked in the Toolpaths list");
    } else if (number) {
        badge_->setText(QString::fromStdString(CutNumber::text(*number, isLaser())));
        setGrey(badge_, grey);
        badge_->setToolTip(QString::fromStdString(CutNumber::help(*number, isLaser())));
    } else {
        // An empty text is also the signal for refreshHot() to keep the badge hidden.
        badge_->clear();
        badge_->setToolTip({});
    }
    setToolTip(kindText() + ". Double-click to edit; drag to change the cutting order or move it to another layer.");
    refreshHot();
}

void LayerToolpathRow::refreshHot() {
    const bool h = hot();
    // No handle on a locked layer, which agrees with dragData() refusing the drag.
    handle_->setPixmap(h && !layer_.locked
                           ? symbolPixmap("line.3.horizontal", FloatingPanelPill::secondaryGrey(LayersStyle::isDark(palette())), 9)
                           : QPixmap());
    // The badge and the More button share the right end of the row, so only one of them shows at a
    // time. The right margin shrinks from 10 to 4 for the button.
    badge_->setVisible(!h && !badge_->text().isEmpty());
    more_->setVisible(h);
    layout()->setContentsMargins(0, 0, h ? 4 : 10, 0);
    update();
}

QColor LayerToolpathRow::background() const {
    QColor c = LayersStyle::actionBlue;
    // Half the strength that a layer row has as a drop target (0.08 against 0.16).
    if (dropTarget_) return c.setAlphaF(0.08f), c;
    if (!hot()) return Qt::transparent;
    return LayersStyle::isDark(palette()) ? QColor(255, 255, 255, 18) : QColor(242, 242, 247);
}

void LayerToolpathRow::mouseDoubleClickEvent(QMouseEvent*) { facets_.toolpaths.editToolpath(spec_.id); }

void LayerToolpathRow::changeEvent(QEvent* e) {
    LayersRowBase::changeEvent(e);
    if (e->type() == QEvent::PaletteChange && drawn_) {
        // Resetting forces a redraw even if the new palette is as dark as the old one; show()
        // would otherwise find nothing changed.
        drawn_.reset();
        show(spec_, layer_, number_);
    }
}

void LayerToolpathRow::contextMenuEvent(QContextMenuEvent* e) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu);
    menu->popup(e->globalPos());
}

QMimeData* LayerToolpathRow::dragData() const {
    // Null means that there is nothing to drag: toolpaths of a locked layer stay where they are.
    if (layer_.locked) return nullptr;
    return payloadData(LayersDragItem::toolpathPayload(spec_.id));
}

QPixmap LayerToolpathRow::dragPixmap() const {
    return dragPreview(OutsideText::name(spec_.name).text(), std::nullopt, font());
}

QString LayerToolpathRow::accessibilityText() const {
    QString text = "Toolpath " + OutsideText::name(spec_.name).isolated() + ", " + kindText();
    // As with the badge, being left out of the G-code comes before the cut number, and a toolpath
    // with neither adds nothing.
    if (!exported()) text += ", not saved with the G-code";
    else if (number_) text += ", " + QString::fromStdString(CutNumber::help(*number_, isLaser()));
    return text;
}

std::vector<std::pair<QString, std::function<void()>>> LayerToolpathRow::accessibilityActions() {
    const Facets m = facets_;
    const ToolpathSpec s = spec_;
    std::vector<std::pair<QString, std::function<void()>>> out;
    out.emplace_back("Edit", [m, id = s.id] { m.toolpaths.editToolpath(id); });
    // Copies the whole spec, so the action selects the paths the toolpath had when the list was
    // made. The set drops repeated ids, and the switch to the design view follows the selection.
    out.emplace_back("Select vectors", [m, s] {
        m.editing.setSelection(std::set<Uuid>(s.pathIDs.begin(), s.pathIDs.end()));
        m.view.setViewMode(ViewMode::design);
    });
    // Moves are listed flat, one action per layer, where the menu has a submenu. The toolpath's
    // own layer and locked ones are left out instead of disabled.
    for (const Layer& l : *facets_.document.project().layers) {
        if (l.id == layer_.id || l.locked) continue;
        out.emplace_back("Move to layer " + OutsideText::name(l.name).isolated(),
                         [m, id = s.id, to = l.id] { m.toolpaths.moveToolpath(id, to, std::nullopt); });
    }
    return out;
}

void LayerToolpathRow::fillMenu(QMenu& menu) {
    menu.clear();
    const Facets m = facets_;
    const ToolpathSpec s = spec_;
    QAction* edit = menu.addAction(QString::fromUtf8("Edit\u2026"));
    edit->setEnabled(!layer_.locked);
    connect(edit, &QAction::triggered, &menu, [m, id = s.id] { m.toolpaths.editToolpath(id); });
    QAction* select = menu.addAction("Select Vectors");
    connect(select, &QAction::triggered, &menu, [m, s] {
        m.editing.setSelection(std::set<Uuid>(s.pathIDs.begin(), s.pathIDs.end()));
        m.view.setViewMode(ViewMode::design);
    });
    // The submenu is made with the menu as its parent because addMenu() with a ready-made menu
    // doesn't take ownership of it.
    QMenu* move = makeMoveToLayerMenu(facets_.document, facets_.toolpaths, facets_.changes, s.id, &menu);
    menu.addMenu(move);
}

} // namespace quarn
