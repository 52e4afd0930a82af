/*
 * Draws a narrow column with an inspector button and one button per chip of the current selection,
 * plus a card of facts beside the chip under the pointer. A batched model change runs refresh(),
 * which builds a new strip model and rebuilds the column if the model differs from the last one.
 * Chips report the pointer through hovered, setHovered() replaces the fact card, and layoutParts()
 * resizes the strip around both. chipTops_ ties the two halves together: it holds the height at
 * which each chip's fact card is placed.
 */
#include "QuarnUI/shell/ContextStrip.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/Thumbnails.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

QColor primaryAt(const QPalette& pal, double alpha) {
    QColor c = pal.color(QPalette::WindowText);
    c.setAlphaF(alpha);
    return c;
}

// The card behind the Show Inspector button and the chips.
class StripCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintFloatingCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette());
    }
};

} // namespace

// Only an Outline chip draws from paths. A Model or Picture chip gets a thumbnail, and for the
// other kinds thumbnail_ stays null.
ContextChipView::ContextChipView(const ContextChip& chip, std::vector<VectorPath> paths, const Document& document,
                                 ModelChanges& changes, QWidget* parent)
    : QToolButton(parent), chip_(chip), paths_(std::move(paths)) {
    // Fixed before the thumbnail is made, because a picture's render captures size() by value: it
    // must already be 32 by 32.
    setFixedSize(side, side);
    setAutoRaise(true);
    // A chip's label may hold a layer's or a picture's name from elsewhere.
    const QString label = OutsideText::name(chip.label).text();
    setObjectName("chip-" + label);
    setToolTip(label);
    setAccessibleName(label);
    if (const auto* m = std::get_if<ContextChip::Model>(&chip.kind))
        thumbnail_ = new Thumbnail(document, changes, m->id, this);
    // Decoded and scaled on the pool: a photo is thousands of pixels a side.
    if (const auto* pic = std::get_if<ContextChip::Picture>(&chip.kind))
        thumbnail_ = new Thumbnail(
            document, changes, [id = pic->id](const Project& p) { return Thumbnails::pictureKey(p, id); },
            [id = pic->id, size = size()](const Project& p) { return Thumbnails::renderPicture(p, id, size); }, this);
    if (thumbnail_) connect(thumbnail_, &Thumbnail::imageChanged, this, qOverload<>(&QWidget::update));
}

void ContextChipView::enterEvent(QEnterEvent* e) {
    QToolButton::enterEvent(e);
    Q_EMIT hovered(true);
}

void ContextChipView::leaveEvent(QEvent* e) {
    QToolButton::leaveEvent(e);
    Q_EMIT hovered(false);
}

void ContextChipView::twoLines(QPainter& p, const QString& top, const QString& bottom) {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    const QRectF area = QRectF(rect()).adjusted(2, 0, -2, 0);
    for (int line = 0; line < 2; ++line) {
        const QString& text = line == 0 ? top : bottom;
        // Each line starts again from 11 px, so a long width shrinks alone and leaves the height
        // at full size. Shrinking goes one pixel at a time and ends at 8 px; text still too wide
        // is then elided.
        QFont lf = f;
        // Shrink to at most 70 % before cutting.
        while (QFontMetricsF(lf).horizontalAdvance(text) > area.width() && lf.pixelSize() > 8) lf.setPixelSize(lf.pixelSize() - 1);
        p.setFont(lf);
        // The upper line sits on the bottom of its half and the lower hangs from the top of its
        // half, so they meet in the middle: in a 32 px chip the halves are 0 to 16 and 16 to 32.
        const QRectF r(area.x(), area.y() + line * area.height() / 2, area.width(), area.height() / 2);
        p.drawText(r, (line == 0 ? Qt::AlignBottom : Qt::AlignTop) | Qt::AlignHCenter,
                   QFontMetricsF(lf).elidedText(text, Qt::ElideRight, area.width()));
    }
}

void ContextChipView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    const QPalette pal = palette();
    auto background = [&] { p.fillPath(shape, primaryAt(pal, 0.07)); };
    p.setPen(pal.color(QPalette::WindowText));
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // One branch per kind, chosen at compile time. There is no final else, so a kind added
            // to ContextChip without a branch here paints nothing.
            if constexpr (std::is_same_v<K, ContextChip::LayerSwatch>) {
                // Text that does not parse as a colour falls back to a default RGB, so the chip is
                // still filled.
                const auto rgb = Layer::rgb(k.hex).value_or(Layer::RGB{});
                p.fillPath(shape, QColor::fromRgbF(rgb.r, rgb.g, rgb.b));
                QPainterPath inner;
                inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
                p.strokePath(inner, QPen(primaryAt(pal, 0.15), 1));
            } else if constexpr (std::is_same_v<K, ContextChip::Size>) {
                background();
                twoLines(p, QString::fromStdString(k.width), QString::fromStdString(k.height));
            } else if constexpr (std::is_same_v<K, ContextChip::Outline>) {
                background();
                p.setPen(QPen(primaryAt(pal, 0.8), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPath(Thumbnails::outline(paths_, QRectF(rect()).adjusted(5, 5, -5, -5)));
            } else if constexpr (std::is_same_v<K, ContextChip::Model>) {
                background();
                p.setClipPath(shape);
                if (thumbnail_ && !thumbnail_->image().isNull()) {
                    const QImage& img = thumbnail_->image();
                    // Fits the image into 28 by 28 with its proportions kept, then centres it: a
                    // 200 by 100 image becomes 28 by 14 and is drawn at x 2, y 9.
                    const QSizeF fit = QSizeF(img.size()).scaled(QSizeF(side - 4, side - 4), Qt::KeepAspectRatio);
                    p.drawImage(QRectF(QPointF((side - fit.width()) / 2, (side - fit.height()) / 2), fit), img);
                } else {
                    symbolIcon("cube").paint(&p, rect().adjusted(8, 8, -8, -8));
                }
            } else if constexpr (std::is_same_v<K, ContextChip::Depth>) {
                background();
                twoLines(p, QString::fromUtf8("\u21D3"), QString::fromStdString(k.depth));
            } else if constexpr (std::is_same_v<K, ContextChip::Picture>) {
                background();
                p.setClipPath(shape);
                if (thumbnail_ && !thumbnail_->image().isNull())
                    p.drawImage(QRectF(rect()), thumbnail_->image());
                else
                    symbolIcon("photo").paint(&p, rect().adjusted(8, 8, -8, -8));
            } else if constexpr (std::is_same_v<K, ContextChip::Detail>) {
                background();
                QFont f = font();
                f.setPixelSize(16);
                p.setFont(f);
                p.drawText(rect(), Qt::AlignCenter, k.carve == "engrave" ? QString::fromUtf8("\u2913") : QString::fromUtf8("\u2912"));
            }
        },
        chip_.kind);
}

ContextHoverCard::ContextHoverCard(const ContextStripModel& strip, QWidget* parent) : QWidget(parent) {
    setObjectName("hoverCard");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    auto* headline = new QLabel(this);
    headline->setObjectName("headline");
    QFont hf = headline->font();
    hf.setWeight(QFont::DemiBold);
    headline->setFont(hf);
    // Measured in the heavier font the label was just given, so that the 220 px limit holds for
    // what is drawn. Cutting in the middle keeps both ends of a name.
    headline->setText(QFontMetrics(hf).elidedText(OutsideText::name(strip.headline).text(), Qt::ElideMiddle, 220));
    col->addWidget(headline);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(3);
    int row = 0;
    for (const auto& fact : strip.facts) {
        auto* label = new QLabel(QString::fromStdString(fact.label), this);
        ViewStyle::tint(label, [](QPalette& pal) {
            pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
        });
        auto* value = new QLabel(OutsideText::line(fact.value).elided(QFontMetrics(font()), 320), this);
        value->setObjectName(QString::fromStdString("fact-" + fact.label));
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    col->addLayout(grid);
    col->setSizeConstraint(QLayout::SetFixedSize);
}

void ContextHoverCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = LayersStyle::isDark(palette());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, dark ? QColor(28, 28, 30) : QColor(Qt::white));
    p.strokePath(shape, QPen(primaryAt(palette(), dark ? 0.12 : 0.08), 1));
}

ContextStrip::ContextStrip(const Document& document, const Editing& editing, ViewRequests& view, ModelChanges& changes,
                           QWidget* parent)
    : QWidget(parent), document_(document), editing_(editing), view_(view), changes_(changes) {
    setObjectName("contextStrip");
    // The buttons look this up at click time, so an owner can replace it after the strip is built.
    open = [this](std::optional<InspectorSection> section) {
        if (section) {
            view_.openInspector(*section);
            return;
        }
        SidePanelsState p = view_.panels();
        p.inspectorCollapsed = !p.inspectorCollapsed;
        view_.setPanels(p);
    };
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&changes, &ModelChanges::changed);
    // Run directly rather than through the batcher: layoutParts() uses card_ without a check, and
    // setHovered() may be called as soon as the constructor returns.
    refresh();
}

void ContextStrip::refresh() {
    ContextStripModel next = ContextStripModel::make(document_.project(), editing_.selection());
    // The card_ test lets the first call build even when the selection gives a model equal to the
    // empty one.
    if (next == strip_ && card_) return;
    std::vector<std::string> before, after;
    for (const auto& c : strip_.chips) before.push_back(c.label);
    for (const auto& c : next.chips) after.push_back(c.label);
    strip_ = std::move(next);
    // The hover is kept while the chips carry the same labels in the same order, so a change of
    // facts alone updates the card under a resting pointer. Any other list of labels drops it.
    if (before != after) hovered_.reset();
    rebuild();
}

void ContextStrip::rebuild() {
    delete card_;
    card_ = new StripCard(this);
    card_->setAccessibleName("Selection");
    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(8);
    auto* show = new QToolButton(card_);
    show->setObjectName("showInspector");
    show->setAutoRaise(true);
    show->setFixedSize(32, 32);
    show->setIcon(symbolIcon("sidebar.right"));
    show->setAccessibleName("Show Inspector");
    show->setToolTip("Show Inspector (" +
                     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketRight).toString(QKeySequence::NativeText) + ")");
    connect(show, &QToolButton::clicked, this, [this] { open(std::nullopt); });
    col->addWidget(show, 0, Qt::AlignHCenter);
    const auto paths = editing_.selectedPaths();
    // Follows the layout's numbers by hand: 6 margin, 32 button and 8 spacing put the first chip
    // at 46, the next at 86. Changing the margins, the button or the spacing above means changing
    // this too.
    int top = 6 + 32 + 8;
    chipTops_.clear();
    for (const ContextChip& chip : strip_.chips) {
        auto* view = new ContextChipView(chip, paths, document_, changes_, card_);
        const std::string label = chip.label;
        const InspectorSection section = chip.section;
        connect(view, &QToolButton::clicked, this, [this, section] { open(section); });
        // When the pointer moves from one chip to the next, a late leave from the first must not
        // close the card of the second, hence the label check.
        connect(view, &ContextChipView::hovered, this, [this, label](bool inside) {
            if (inside)
                setHovered(label);
            else if (hovered_ == label)
                setHovered(std::nullopt);
        });
        chipTops_[label] = top;
        top += ContextChipView::side + 8;
        col->addWidget(view, 0, Qt::AlignHCenter);
    }
    col->setSizeConstraint(QLayout::SetFixedSize);
    card_->show();
    setHovered(hovered_);
}

void ContextStrip::setHovered(std::optional<std::string> label) {
    hovered_ = std::move(label);
    delete hoverCard_;
    hoverCard_ = nullptr;
    if (hovered_ && chipTops_.contains(*hovered_)) {
        hoverCard_ = new ContextHoverCard(strip_, this);
        hoverCard_->show();
    }
    layoutParts();
}

// Room for the column plus the fact card, which hangs down from its chip. With a 44 by 124 column
// and a 200 by 100 card at 86, that is 44 + 8 + 200 = 252 wide and 186 high, the larger of 124 and
// 86 + 100.
QSize ContextStrip::sizeHint() const {
    const QSize c = card_ ? card_->sizeHint() : QSize(44, 44);
    if (!hoverCard_) return c;
    const QSize h = hoverCard_->sizeHint();
    const int hoverBottom = chipTops_.at(*hovered_) + h.height();
    return {c.width() + gap + h.width(), std::max(c.height(), hoverBottom)};
}

void ContextStrip::layoutParts() {
    const QSize c = card_->sizeHint();
    const QSize total = sizeHint();
    card_->setGeometry(total.width() - c.width(), 0, c.width(), c.height());
    if (hoverCard_) hoverCard_->setGeometry(0, chipTops_.at(*hovered_), hoverCard_->sizeHint().width(), hoverCard_->sizeHint().height());
    if (auto* area = parentWidget()) {
        const QRect g = geometry();
        // Keeps the right edge in place, so the strip grows to the left: from x 700 and width 44
        // the edge is at 744, and a width of 252 moves x to 492. The + 1 is there because
        // QRect::right() is x + width - 1.
        setGeometry(g.right() + 1 - total.width(), g.y(), total.width(), total.height());
        (void)area;
    }
}

} // namespace quarn
