/*
 * Draws three widgets for a machine window: a titled rounded box, a state capsule and the top line
 * that holds a picker, the capsule and the action buttons. The capsule and the top line both
 * listen to the controller's changed signal, test its topic bits and then read the controller's
 * fields afresh, so neither keeps a copy of the state. The action buttons exist once; the compact
 * menu holds entries that click them, or open their own menus, and an event filter carries enabled
 * changes from button to entry.
 */
#include "QuarnUI/machine/widgets/MachineHeader.h"

#include <QEvent>
#include <QAbstractButton>
#include <QEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

MachineCard::MachineCard(const std::optional<QString>& title, QWidget* content, QWidget* accessory, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    if (title) {
        auto* line = new QHBoxLayout;
        title_ = new QLabel(*title, this);
        title_->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, font(), true));
        line->addWidget(title_);
        line->addSpacing(8);
        line->addStretch(1);
        // An accessory is placed only beside a title; without a title it keeps the parent it came
        // with.
        if (accessory) line->addWidget(accessory);
        layout->addLayout(line);
    }
    content->setParent(this);
    layout->addWidget(content);
}

void MachineCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel edge inside the widget: at a width of 100 the box
    // runs from 0.5 to 99.5, so the stroke covers 0 to 100 and is not clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Fill and edge both come from the text colour, so the box stands out on light and dark
    // palettes alike.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08f * static_cast<float>(ViewStyle::secondaryAlpha));
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.16f * static_cast<float>(ViewStyle::secondaryAlpha));
    p.setBrush(fill);
    p.setPen(QPen(edge, 1));
    p.drawRoundedRect(box, 12, 12);
}

MachineStatusChip::MachineStatusChip(MachineControllerObject& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    // Read back after the first setFont so that the weight is added to the callout font. sizeHint
    // and paintEvent both use font(), which keeps measuring and drawing in agreement.
    QFont f = font();
    f.setWeight(QFont::Medium);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t topics) {
        // Connection matters as well as status, because the tint and the fill opacity depend on
        // whether the controller is connected. The size policy is fixed, so updateGeometry is what
        // lets the capsule widen for a longer word.
        if (topics & (LaserController::Topic::status | LaserController::Topic::connection)) {
            updateGeometry();
            update();
            setAccessibleName(text());
        }
    });
    setAccessibleName(text());
}

// Matches whole words with exact case; no state and an unlisted one both give the neutral tint.
MachineStatusChip::Tint MachineStatusChip::tint(const std::optional<std::string>& state) {
    if (!state) return Tint::secondary;
    if (*state == "Idle") return Tint::green;
    if (*state == "Run" || *state == "Jog" || *state == "Home") return Tint::blue;
    if (*state == "Hold" || *state == "Door" || *state == "Tool") return Tint::orange;
    if (*state == "Alarm") return Tint::red;
    return Tint::secondary;
}

QColor MachineStatusChip::color(Tint tint, const QPalette& palette) {
    switch (tint) {
    case Tint::green: return QColor(QStringLiteral("#2fa84f"));
    case Tint::blue: return QColor(QStringLiteral("#2f7fe0"));
    case Tint::orange: return QColor(QStringLiteral("#e8890c"));
    case Tint::red: return QColor(QStringLiteral("#e0362f"));
    // Leaves the switch for the palette's text colour, the one tint that is partly transparent.
    case Tint::secondary: break;
    }
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(ViewStyle::secondaryAlpha));
    return c;
}

QString MachineStatusChip::text() const { return QString::fromStdString(controller_.controller().state()); }

MachineStatusChip::Tint MachineStatusChip::currentTint() const {
    const auto& f = controller_.controller().fields();
    // The last report from before the alarm still reads as it did: the alarm is the state.
    if (f.connected && f.awaitsReset) return tint(std::string("Alarm"));
    return tint(f.status ? std::optional(f.status->baseState()) : std::nullopt);
}

double MachineStatusChip::backgroundOpacity() const {
    return controller_.controller().fields().connected ? 0.16 : 0.1;
}

QSize MachineStatusChip::sizeHint() const {
    const QFontMetrics fm(font());
    // Left margin 10, dot 8, gap 6, text, right margin 10: a word 40 wide gives 74. paintEvent
    // uses the same figures, with the dot at 10 and the text at 24, so change them together.
    return {10 + 8 + 6 + fm.horizontalAdvance(text()) + 10, fm.height() + 10};
}

void MachineStatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color(currentTint(), palette());
    QColor back = c;
    // Multiplied by the tint's own alpha, so the partly transparent neutral tint gets a fainter
    // fill than the solid colours.
    back.setAlphaF(static_cast<float>(backgroundOpacity() * c.alphaF()));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    const QRectF r = QRectF(rect());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setBrush(c);
    p.drawEllipse(QRectF(10, r.center().y() - 4, 8, 8));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(QRectF(24, 0, r.width() - 24, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

MachineHeader::MachineHeader(MachineControllerObject& controller, QString noun, std::vector<Machine> machines,
                             Uuid selection, QString spec, const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent), controller_(controller), actionWidgets_(actions) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(noun);
    picker_->setMaximumWidth(320);
    const auto ordered = DisplayOrder::sorted(machines, [](const Machine& m) { return m.name; });
    // The id travels as item data, so the sorted order and repeated names do not affect which
    // machine an entry stands for.
    for (const auto& m : ordered) picker_->addItem(QString::fromStdString(m.name), QString::fromStdString(m.id.string()));
    // A selection that is not in the list gives -1, which leaves the picker with nothing chosen.
    picker_->setCurrentIndex(picker_->findData(QString::fromStdString(selection.string())));
    line->addWidget(picker_);
    line->addStretch(1);
    chip_ = new MachineStatusChip(controller_, this);
    line->addWidget(chip_);
    actions_ = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    // Adding the buttons to this row makes them children of actions_, so hiding that one widget
    // hides them all without disabling them.
    for (QWidget* w : actions) actionRow->addWidget(w);
    line->addWidget(actions_);
    menu_ = new QToolButton(this);
    menu_->setText(QStringLiteral("\u22EF"));
    menu_->setMinimumSize(32, 32);
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setAccessibleName(noun + QStringLiteral(" actions"));
    menu_->setToolTip(QStringLiteral("Edit the ") + noun.toLower() + QStringLiteral(", its settings, or add another"));
    menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(menu_);
    // The compact menu offers what the buttons do, enabled as they are; a
    // button with a menu of its own becomes a submenu.
    for (QWidget* w : actions) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Widgets that are not buttons get no menu entry.
        if (!button) continue;
        QAction* entry = nullptr;
        auto* push = qobject_cast<QPushButton*>(button);
        if (push && push->menu()) {
            // A submenu's entry shows the menu's title, so the button's text is put there first.
            // The same QMenu then serves both the button and the compact menu, and its ownership
            // does not change.
            push->menu()->setTitle(button->text());
            entry = menu->addMenu(push->menu());
        } else {
            // Clicking the button itself runs whatever is connected to it, even while it is
            // hidden.
            entry = menu->addAction(button->text(), button, &QAbstractButton::click);
        }
        entry->setEnabled(button->isEnabled());
        folded_[button] = entry;
        // The state set above holds only for now; the filter lets eventFilter see later changes.
        button->installEventFilter(this);
    }
    menu_->setMenu(menu);
    // Starts in the wide form, with the row shown and the menu hidden, until setCompact is called.
    menu_->hide();
    line->addWidget(menu_);
    layout->addLayout(line);
    spec_ = new QLabel(spec, this);
    spec_->setTextFormat(Qt::PlainText);
    spec_->setWordWrap(true);
    spec_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    ViewStyle::tint(spec_, [](QPalette& sp) { sp.setColor(QPalette::WindowText, ViewStyle::secondary(sp)); });
    // Room for two wrapped lines: a line spacing of 15 gives 32.
    spec_->setMaximumHeight(spec_->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(spec_);
    // activated fires only when the user chooses, so setting the index in code does not emit
    // selectionChanged. An id that cannot be parsed emits nothing.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (const auto id = Uuid::parse(picker_->itemData(index).toString().toStdString())) Q_EMIT selectionChanged(*id);
    });
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t topics) {
        if (topics & LaserController::Topic::connection) refresh();
    });
    refresh();
}

// Qt sends EnabledChange after the state has changed, so isEnabled already gives the new value.
// The keys of folded_ are all buttons, which makes the cast valid, and the event is passed on so
// the button still handles it.
bool MachineHeader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        if (auto it = folded_.find(watched); it != folded_.end())
            it->second->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
    return QWidget::eventFilter(watched, event);
}

// Shows exactly one of the two forms, so an action is not offered twice.
void MachineHeader::setCompact(bool compact) {
    actions_->setVisible(!compact);
    menu_->setVisible(compact);
}

void MachineHeader::setSpec(const QString& spec) { spec_->setText(spec); }

// The machine can be switched only while disconnected; the constructor calls this once for the
// starting state, then each connection change does.
void MachineHeader::refresh() { picker_->setEnabled(!controller_.controller().fields().connected); }

} // namespace quarn
