/*
 * Supplies the widgets the run sheet is built from: painted card backgrounds, a text field that
 * grows, a tick, a tool chip and the editable card of an added step. The step card keeps only the
 * step's id and sends each edit, move and deletion to the RunSheetModel it refers to, which must
 * outlive it. Dragging one card onto another carries the id as text, and the target card passes
 * that text with its own id to the model. Symbols tinted from the palette are redrawn when the
 * palette changes.
 */
#include "QuarnUI/export/RunSheetCards.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnUI/model/RunSheetModel.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

QString cardText(const std::string& s) { return QString::fromStdString(s); }

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

} // namespace

RunSheetCard::RunSheetCard(Look look, QWidget* parent) : QWidget(parent), look_(look) {}

void RunSheetCard::setTargeted(bool on) {
    // Drag events can repeat the same state; only a real change repaints.
    if (targeted_ == on) return;
    targeted_ = on;
    update();
}

// The header look is a flat tint and returns early. The other looks are painted from the back
// forward: shadow, opaque base, drag highlight, border. Changing that order would let the shadow
// or the highlight cover what belongs on top.
void RunSheetCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = LayersStyle::isDark(palette());
    if (look_ == Look::header) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(shape, withAlpha(LayersStyle::actionBlue, dark ? 0.22 : 0.08));
        return;
    }
    // Room below for the shadow, 3 pt down.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -4);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    // Strokes 6, 4 and 2 wide reach 3, 2 and 1 pixels beyond the shape. Each has a third of the
    // full alpha, so they add up near the card and fade outwards, which looks like a blur.
    for (int ring = 3; ring >= 1; --ring) {
        QPainterPathStroker stroker;
        stroker.setWidth(2.0 * ring);
        const QPainterPath shadow = shape.translated(0, 3);
        p.fillPath(stroker.createStroke(shadow).united(shadow), withAlpha(Qt::black, (dark ? 0.35 : 0.08) / 3));
    }
    // The base is opaque, so it hides the part of the shadow that lies under the card.
    const QColor plain = dark ? QColor(28, 28, 30) : QColor(Qt::white);
    p.fillPath(shape, plain);
    if (targeted_) p.fillPath(shape, withAlpha(LayersStyle::actionBlue, 0.12));
    if (look_ == Look::added) {
        QPen dashes(withAlpha(LayersStyle::actionBlue, 0.35), 1);
        // Dash lengths count in pen widths; at width 1 this gives 4 on and 3 off.
        dashes.setDashPattern({4, 3});
        p.setPen(dashes);
    } else {
        p.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), dark ? 0.12 : 0.06), 1));
    }
    p.drawPath(shape);
}

GrowingTextEdit::GrowingTextEdit(const QString& placeholder, QWidget* parent) : QPlainTextEdit(parent) {
    setPlaceholderText(placeholder);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
    fit();
}

// Counts lines as laid out, so a wrapped paragraph counts once for each of its lines, and a block
// not laid out yet counts as one. Three paragraphs, one of them wrapped onto two lines, give 4;
// nine lines give 6.
int GrowingTextEdit::shownLines() const {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    return std::clamp(lines, 1, 6);
}

// A new width can wrap the text differently, so the height is worked out again after the base
// class has handled the resize.
void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fit();
}

// Adds the frame and the document margin on both sides, and 2 pixels to spare. Two lines at a
// spacing of 16, with a frame of 1 and a margin of 4, give 32 + 10 + 2 = 44.
void GrowingTextEdit::fit() {
    const int lines = shownLines();
    const int height = lines * fontMetrics().lineSpacing() + 2 * (frameWidth() + int(document()->documentMargin())) + 2;
    // Setting the height causes another resize event, which calls fit again. The comparison ends
    // that loop, since the second pass finds the height already right.
    if (this->height() != height || minimumHeight() != height) setFixedHeight(height);
    // The count stops at six, so it can't tell six lines from more. ScrollBarAsNeeded lets the
    // editor decide whether a bar is needed.
    setVerticalScrollBarPolicy(lines >= 6 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// The state is fixed when the box is built: a click does not change on_ or the symbol. The run
// sheet toggles the step in its model and then builds a new card with a new box.
TickBox::TickBox(bool on, QWidget* parent) : QToolButton(parent), on_(on) {
    setObjectName("tick");
    setAutoRaise(true);
    setCheckable(true);
    setChecked(on);
    // A font sized in pixels reports a point size of -1; the side is then 22 instead of following
    // the font's height.
    const int side = ViewStyle::font(ViewStyle::TextStyle::headline, font()).pointSizeF() > 0
                         ? QFontMetrics(ViewStyle::font(ViewStyle::TextStyle::headline, font())).height() + 4
                         : 22;
    setIconSize(QSize(side, side));
    drawSymbol();
    setProperty("symbol", on ? "checkmark.circle.fill" : "circle");
    setToolTip(on ? "Done; click to untick" : "Tick off when this file has run");
    setAccessibleName(on ? "Done" : "Not done");
    setStyleSheet("QToolButton { border: none; background: transparent; }");
}

void TickBox::drawSymbol() {
    setIcon(on_ ? tintedSymbolIcon("checkmark.circle.fill", QColor(52, 168, 83))
                : tintedSymbolIcon("circle", ViewStyle::secondary(palette())));
}

void TickBox::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // The colour is drawn into the icon, so the grey circle would keep the old theme's shade
    // without this.
    if (event->type() == QEvent::PaletteChange) drawSymbol();
}

// symbol_ points to one of two string literals, which live as long as the program, so there is
// nothing to free.
BitChip::BitChip(const Tool& tool, QWidget* parent)
    : QWidget(parent), symbol_(tool.type == ToolType::laser ? "rays" : "wrench.and.screwdriver") {
    setObjectName("bitChip");
    setToolTip(OutsideText::name(tool.name).text());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    QFont f = ViewStyle::font(ViewStyle::TextStyle::caption, font());
    f.setWeight(QFont::Medium);
    auto* icon = ViewStyle::secondarySymbol(symbol_, QFontMetrics(f).height(), this,
                                            [](const QPalette& p) { return p.color(QPalette::WindowText); });
    row->addWidget(icon);
    label_ = new QLabel(OutsideText::name(ToolNaming::shortName(tool)).text(), this);
    label_->setFont(f);
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_);
    // Never wrapped or cut short.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BitChip::text() const { return label_->text(); }

void BitChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends semicircles, whatever the font size.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, ViewStyle::secondary(palette(), 0.14));
}

ExtraStepCard::ExtraStepCard(RunSheetModel& sheet, const RunStep& step, QWidget* parent)
    : RunSheetCard(Look::added, parent), sheet_(sheet), id_(step.id) {
    setObjectName("extraCard");
    setAcceptDrops(true);
    // The fields show the stored step, so an edit made elsewhere shows too.
    const RunStep current = sheet_.addedStep(id_).value_or(step);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 18);
    row->setSpacing(10);
    auto* handle = ViewStyle::secondarySymbol("line.3.horizontal", fontMetrics().height(), this);
    handle->setObjectName("dragHandle");
    handle->setContentsMargins(0, 6, 0, 0);
    handle->setToolTip("Drag onto another added step to move this one there");
    handle->setAccessibleName("Drag handle");
    handle->setCursor(Qt::OpenHandCursor);
    row->addWidget(handle, 0, Qt::AlignTop);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    auto* title = new QLineEdit(cardText(current.title), this);
    title->setObjectName("extraTitle");
    title->setPlaceholderText("Step title");
    title->setFrame(false);
    QFont tf = ViewStyle::font(ViewStyle::TextStyle::headline, title->font(), true);
    title->setFont(tf);
    // textEdited fires for the user's typing and not for setText, so only real edits reach the
    // model.
    connect(title, &QLineEdit::textEdited, this,
            [this](const QString& t) { sheet_.setStepTitle(id_, t.toStdString()); });
    fields->addWidget(title);
    auto* text = new GrowingTextEdit("What to do\u2026", this);
    text->setObjectName("extraText");
    text->setPlainText(cardText(current.text));
    // Connected after setPlainText, because textChanged also fires for text set by code and would
    // write the stored text straight back.
    connect(text, &QPlainTextEdit::textChanged, this,
            [this, text] { sheet_.setStepText(id_, text->toPlainText().toStdString()); });
    fields->addWidget(text);
    row->addLayout(fields, 1);

    auto* remove = new QToolButton(this);
    remove_ = remove;
    remove->setObjectName("deleteStep");
    remove->setAutoRaise(true);
    remove->setIcon(tintedSymbolIcon("trash", ViewStyle::secondary(palette())));
    remove->setToolTip("Delete this step");
    remove->setAccessibleName("Delete step");
    connect(remove, &QToolButton::clicked, this, [this] { sheet_.removeStep(id_); });
    row->addWidget(remove, 0, Qt::AlignTop);
}

QMimeData* ExtraStepCard::dragData() const {
    auto* data = new QMimeData;
    // The payload text comes from the same model that reads it again in drop, which keeps its
    // format in one place.
    data->setText(cardText(RunSheetModel::dragPayload(id_)));
    return data;
}

// Remembers where a left press began, for mouseMoveEvent to measure from. A press with another
// button clears the flag, so it can't start a drag.
void ExtraStepCard::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressedAt_ = event->position().toPoint();
    RunSheetCard::mousePressEvent(event);
}

void ExtraStepCard::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts only once the pointer has moved far enough, adding both directions. With a
    // start distance of 10, moving 6 across and 5 down makes 11 and starts it.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return RunSheetCard::mouseMoveEvent(event);
    // Cleared before exec, which takes over the mouse until the drop, so this card may not see the
    // release.
    pressed_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    // The drag picture is at most 320 wide: a card 600 wide is scaled down, a narrower one keeps
    // its width.
    drag->setPixmap(grab().scaledToWidth(std::min(width(), 320), Qt::SmoothTransformation));
    // Keep this last. The drop can change the steps while exec is still running, and the cards may
    // be replaced because of it.
    drag->exec(Qt::MoveAction);
}

void ExtraStepCard::dragEnterEvent(QDragEnterEvent* event) {
    // Any text is let in here, so text from elsewhere lights the card up too. Whether it names a
    // step is settled in dropEvent.
    if (!event->mimeData()->hasText()) return event->ignore();
    setTargeted(true);
    event->acceptProposedAction();
}

void ExtraStepCard::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    RunSheetCard::dragLeaveEvent(event);
}

void ExtraStepCard::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight has to be cleared here.
    setTargeted(false);
    const QMimeData* data = event->mimeData();
    // The model gets the dragged text and this card's id as the target. If it returns false, the
    // event is ignored and the drag's source sees no accepted drop.
    if (!data->hasText() || !sheet_.drop(data->text().toStdString(), id_)) return event->ignore();
    event->acceptProposedAction();
}

// Each action uses the card as its context object, so the actions are disconnected if the card is
// destroyed while the menu is open.
QMenu* ExtraStepCard::contextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction("Move Up", this, [this] { sheet_.nudge(id_, true); });
    menu->addAction("Move Down", this, [this] { sheet_.nudge(id_, false); });
    menu->addSeparator();
    menu->addAction("Delete", this, [this] { sheet_.removeStep(id_); });
    return menu;
}

void ExtraStepCard::changeEvent(QEvent* event) {
    RunSheetCard::changeEvent(event);
    // Palette events can arrive before the constructor has made the button, when remove_ is still
    // null.
    if (event->type() == QEvent::PaletteChange && remove_)
        remove_->setIcon(tintedSymbolIcon("trash", ViewStyle::secondary(palette())));
}

void ExtraStepCard::contextMenuEvent(QContextMenuEvent* event) {
    // Not modal: a deletion may take this card away while the menu closes.
    QMenu* menu = contextMenu(this);
    // popup returns at once, so the menu has to free itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace quarn
