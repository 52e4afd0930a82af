/*
 * Arranges the controls of a machine window and shows its position. A custom layout gives each
 * visible item its preferred width plus an equal share of what is left over. The button row
 * measures its buttons on every resize and picks that layout with icons, the same without icons,
 * or a left-aligned column. The position label rebuilds its text from the controller's fields on
 * status changes and when the palette changes.
 */
#include "QuarnUI/machine/widgets/MachineLayout.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

QFont MachineLayout::jogFont(const QFont& base) { return ViewStyle::font(ViewStyle::TextStyle::body, base); }

FillRow::FillRow(int spacing, QWidget* parent) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items, so they are deleted here; deleting a widget's item leaves the widget
// itself alone.
FillRow::~FillRow() {
    while (!items_.isEmpty()) delete items_.takeFirst();
}

int FillRow::naturalWidth(const std::vector<int>& ideals, int spacing) {
    if (ideals.empty()) return 0;
    int sum = 0;
    for (int w : ideals) sum += w;
    // Gaps lie only between items: widths 60, 80 and 100 with spacing 8 need 240 + 16 = 256. The
    // empty case returns earlier, as it would otherwise count a gap of minus one.
    return sum + spacing * (static_cast<int>(ideals.size()) - 1);
}

std::vector<FillRow::Slot> FillRow::place(const std::vector<int>& ideals, int spacing, int width) {
    std::vector<Slot> slots;
    if (ideals.empty()) return slots;
    // When the row is too narrow the spare width is clamped to zero, so items keep their preferred
    // widths and run past the edge instead of shrinking.
    const double extra =
        std::max(0, width - naturalWidth(ideals, spacing)) / static_cast<double>(ideals.size());
    double x = 0;
    for (int ideal : ideals) {
        const double w = ideal + extra;
        // Each width is the difference of two rounded edges, so rounding errors do not add up.
        // Widths 60 and 80, spacing 8, in 161 leave 6.5 each: the first takes 0 to 67, the second
        // starts at 75 and is 86 wide, ending exactly at 161.
        slots.push_back({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(x + w) - std::lround(x))});
        x += w + spacing;
    }
    return slots;
}

void FillRow::addItem(QLayoutItem* item) { items_.append(item); }
// Gives null past the end, which is how Qt's walk over a layout knows where to stop.
QLayoutItem* FillRow::itemAt(int index) const { return items_.value(index); }
// The caller takes over the item; an index out of range gives null.
QLayoutItem* FillRow::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Qt can report a negative spacing, which would make the items overlap.
int FillRow::rowSpacing() const { return std::max(0, spacing()); }

std::vector<int> FillRow::ideals() const {
    std::vector<int> out;
    // Empty items, such as those of hidden widgets, take neither width nor gap. setGeometry skips
    // the same ones, so its slots line up with this list.
    for (auto* item : items_)
        if (!item->isEmpty()) out.push_back(item->sizeHint().width());
    return out;
}

QSize FillRow::sizeHint() const {
    int height = 0;
    for (auto* item : items_)
        if (!item->isEmpty()) height = std::max(height, item->sizeHint().height());
    const QMargins m = contentsMargins();
    return {naturalWidth(ideals(), rowSpacing()) + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FillRow::setGeometry(const QRect& rect) {
    // Must come first: the base class stores the rectangle that contentsRect reads.
    QLayout::setGeometry(rect);
    const QRect r = contentsRect();
    const auto slots = place(ideals(), rowSpacing(), r.width());
    int height = 0;
    for (auto* item : items_)
        if (!item->isEmpty()) height = std::max(height, item->sizeHint().height());
    std::size_t k = 0;
    for (auto* item : items_) {
        if (item->isEmpty()) continue;
        // Advances only for items that are not empty, to stay in step with ideals().
        const auto& s = slots[k++];
        // All items get the height of the tallest, centred as a band: 24 in a row of 40 starts 8
        // down.
        item->setGeometry(QRect(r.left() + s.x, r.top() + (r.height() - height) / 2, s.width,
                                height));
    }
}

QWidget* machineFormRow(const QString& title, QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* label = new QLabel(title, row);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("formRowTitle"));
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    // Ignoring the title's preferred width lets a long one wrap, to at most two lines, instead of
    // forcing the row wider. The value keeps its own size and the title takes the rest.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label, 1);
    layout->addSpacing(8);
    value->setParent(row);
    value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(value, 0, Qt::AlignVCenter);
    return row;
}

void machineButtonLabel(QAbstractButton& button, const QString& title) {
    button.setText(title);
    button.setToolTip(title);
    // One line: shrink the font down to a floor rather than wrap.
    QFont f = button.font();
    // What is left for text after 16 of padding and, with an icon, its width plus 4: a button 100
    // wide with an icon of 16 leaves 64.
    const int room = button.width() - 16 - (button.icon().isNull() ? 0 : button.iconSize().width() + 4);
    // The present size is tried first, so a title that fits is left as it is. From 10 points the
    // last size tried is 7.5, which stays even if the title is still too wide; with no room the
    // loop does not run.
    for (double size = f.pointSizeF(); size > 7 && room > 0; size -= 0.5) {
        f.setPointSizeF(size);
        if (QFontMetrics(f).horizontalAdvance(title) <= room) break;
    }
    button.setFont(f);
}

MachineButtonRow::MachineButtonRow(const QList<QAbstractButton*>& buttons, QWidget* parent)
    : QWidget(parent), buttons_(buttons) {
    for (auto* b : buttons_) {
        b->setParent(this);
        // The original icons are kept because arranging and measuring both take them off the
        // buttons.
        icons_.append(b->icon());
    }
    arrange(Arrangement::full);
}

void MachineButtonRow::arrange(Arrangement arrangement) {
    // Resizing calls this each time, so an unchanged arrangement returns early. The layout test
    // lets the constructor's first call through.
    if (layout() && arrangement == arrangement_) return;
    arrangement_ = arrangement;
    // A widget refuses a second layout while it has one. The buttons survive, being children of
    // this widget and not of the layout.
    delete layout();
    for (int k = 0; k < buttons_.size(); ++k)
        buttons_[k]->setIcon(arrangement == Arrangement::titlesOnly ? QIcon() : icons_[k]);
    QLayout* l = arrangement == Arrangement::column ? static_cast<QLayout*>(new QVBoxLayout) : new FillRow(8);
    if (auto* column = qobject_cast<QVBoxLayout*>(l)) column->setSpacing(8);
    l->setContentsMargins(0, 0, 0, 0);
    for (auto* b : buttons_)
        if (arrangement == Arrangement::column) static_cast<QVBoxLayout*>(l)->addWidget(b, 0, Qt::AlignLeft);
        else l->addWidget(b);
    setLayout(l);
}

QSize MachineButtonRow::sizeHint() const { return layout()->sizeHint(); }

QSize MachineButtonRow::minimumSizeHint() const {
    int width = 0;
    for (auto* b : buttons_) width = std::max(width, b->sizeHint().width());
    // The widest single button sets the minimum, so the row can be narrowed far enough to become a
    // column.
    return {width, layout()->minimumSize().height()};
}

void MachineButtonRow::resizeEvent(QResizeEvent* event) {
    std::vector<int> full, titles;
    for (int k = 0; k < buttons_.size(); ++k) {
        const QIcon keep = buttons_[k]->icon();
        // The size hint depends on the icon, so each button is measured with and without it and
        // then given back what it had. The result does not depend on the current arrangement, so
        // the choice cannot flip back and forth at one width.
        buttons_[k]->setIcon(icons_[k]);
        full.push_back(buttons_[k]->sizeHint().width());
        buttons_[k]->setIcon(QIcon());
        titles.push_back(buttons_[k]->sizeHint().width());
        buttons_[k]->setIcon(keep);
    }
    const int width = event->size().width();
    // Takes the richest form that fits: if the row needs 320 with icons and 260 without, a width
    // of 300 drops the icons and 250 gives the column.
    arrange(FillRow::naturalWidth(full, 8) <= width     ? Arrangement::full
            : FillRow::naturalWidth(titles, 8) <= width ? Arrangement::titlesOnly
                                                        : Arrangement::column);
    QWidget::resizeEvent(event);
}

MachinePositionReadout::MachinePositionReadout(MachineControllerObject& controller, bool showZ, QWidget* parent)
    : QLabel(parent), controller_(controller), showZ_(showZ) {
    setTextFormat(Qt::RichText);
    QFont f = ViewStyle::font(ViewStyle::TextStyle::callout, font());
    f.setFamily(QStringLiteral("DejaVu Sans Mono"));
    // Digits of equal width keep the readout from shifting as the numbers change.
    f.setStyleHint(QFont::Monospace);
    setFont(f);
    setWordWrap(false);
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t topics) {
        if (topics & LaserController::Topic::status) refresh();
    });
    refresh();
}

void MachinePositionReadout::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The axis letters' grey is written into the text.
    if (event->type() == QEvent::PaletteChange) refresh();
}

QString MachinePositionReadout::value(std::optional<double> v) {
    return v ? QString::asprintf("%.2f", *v) : QStringLiteral("\u2014");
}

QString MachinePositionReadout::text(const std::optional<Vec3>& position, bool showZ, const QColor& secondary) {
    const auto axis = [&](const char* name, std::optional<double> v) {
        // HexArgb keeps the grey's transparency in the markup, and the non-breaking spaces stop
        // rich text from collapsing the gaps.
        return QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;%3")
            .arg(secondary.name(QColor::HexArgb), QLatin1String(name), value(v));
    };
    QString out = axis("X", position ? std::optional(position->x) : std::nullopt) +
                  QStringLiteral("&nbsp;&nbsp;&nbsp;") +
                  axis("Y", position ? std::optional(position->y) : std::nullopt);
    if (showZ)
        out += QStringLiteral("&nbsp;&nbsp;&nbsp;") + axis("Z", position ? std::optional(position->z) : std::nullopt);
    return out;
}

void MachinePositionReadout::refresh() {
    const auto& status = controller_.controller().fields().status;
    // No status and a status without a work position both end as dashes on every axis.
    const std::optional<Vec3> at = status ? status->workPosition : std::nullopt;
    setText(text(at, showZ_, ViewStyle::secondary(palette())));
    // The accessible name is built apart from the label so it carries no markup, as in "X 12.50, Y
    // 3.00".
    const auto plain = [&](const char* n, std::optional<double> v) { return QLatin1String(n) + QChar(' ') + value(v); };
    QString spoken = plain("X", at ? std::optional(at->x) : std::nullopt) + QStringLiteral(", ") +
                     plain("Y", at ? std::optional(at->y) : std::nullopt);
    if (showZ_) spoken += QStringLiteral(", ") + plain("Z", at ? std::optional(at->z) : std::nullopt);
    setAccessibleName(spoken);
}

} // namespace quarn
