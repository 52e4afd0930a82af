/*
 * Builds the emboss and engrave controls from a snapshot of one detail candidate, whose detail
 * decides which rows and cards appear. User input goes the other way: a tile press calls Toolpaths
 * directly, while a field edit goes through commit(), which copies the carving detail, changes the
 * copy and hands it over. An edit does not add or remove rows in place; the section has to be
 * built again from the project for that. ChoiceTile does its own painting and takes its chosen
 * look from the value it was constructed with.
 */
#include "QuarnUI/inspector/DetailSection.h"

#include <algorithm>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// sizeHint() and paintEvent() both lay the tile out from these values, so a change here moves the
// painting and the requested height together.
constexpr int tilePadding = 10;
constexpr int tileRowGap = 4;
constexpr int tileSymbolSize = 20;
constexpr double tileCorner = 10;
constexpr int tileGap = 8;
constexpr int sectionGap = 10;
constexpr int laserGap = 6;

// Takes the colour by value, so the palette colour it was read from keeps its own alpha.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QWidget* tileRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(tileGap);
    return row;
}

} // namespace

ChoiceTile::ChoiceTile(const QString& title, const QString& symbol, const QString& detail, bool chosen,
                       QWidget* parent)
    : QAbstractButton(parent), title_(title), symbol_(symbol), detail_(detail) {
    // The checked state is just storage for "chosen". setChecked() sets it here, and because
    // nextCheckState() does nothing, a later press emits clicked without toggling it.
    setCheckable(true);
    setChecked(chosen);
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont ChoiceTile::titleFont() const { return ViewStyle::font(ViewStyle::TextStyle::callout, font(), true); }

QFont ChoiceTile::detailFont() const { return ViewStyle::font(ViewStyle::TextStyle::caption2, font()); }

QSize ChoiceTile::sizeHint() const {
    const QFontMetrics t(titleFont()), d(detailFont());
    const int width = std::max({tileSymbolSize, t.horizontalAdvance(title_), d.horizontalAdvance(detail_)}) + 12;
    const int height = 2 * tilePadding + tileSymbolSize + 2 * tileRowGap + t.height() + d.height();
    return {width, height};
}

// Lets a tile shrink to 20 + 12 = 32 wide, less than its text may need, because paintEvent()
// elides both lines. The height stays that of sizeHint(), as the lines cannot be squeezed
// vertically.
QSize ChoiceTile::minimumSizeHint() const { return {tileSymbolSize + 12, sizeHint().height()}; }

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool on = isChecked();
    const QColor accent = ViewStyle::accent(pal), primary = pal.color(QPalette::WindowText);
    QPainterPath plate;
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // widget, where it would otherwise be clipped along the edges.
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tileCorner, tileCorner);
    // Pressing darkens the plate of an unchosen tile from 0.05 to 0.1. A chosen tile keeps its
    // accent fill while pressed.
    p.fillPath(plate, on ? withOpacity(accent, 0.16) : withOpacity(primary, isDown() ? 0.1 : 0.05));
    p.setPen(QPen(on ? withOpacity(accent, 0.6) : withOpacity(primary, 0.08), 1));
    p.drawPath(plate);
    // Drawn after the border and on the same path, so keyboard focus also shows on a tile that
    // already has the accent border.
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(accent, 0.9), 2));
        p.drawPath(plate);
    }

    const QColor ink = on ? accent : primary;
    const QFontMetrics t(titleFont()), d(detailFont());
    // y walks down the tile in the order sizeHint() adds the parts up: padding, symbol, gap,
    // title, gap, detail. A part added to one has to be added to the other.
    int y = tilePadding;
    drawSymbol(p, symbol_.toStdString(),
               QRectF((width() - tileSymbolSize) / 2.0, y, tileSymbolSize, tileSymbolSize), ink);
    y += tileSymbolSize + tileRowGap;
    p.setPen(ink);
    p.setFont(titleFont());
    p.drawText(QRect(2, y, width() - 4, t.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               t.elidedText(title_, Qt::ElideRight, width() - 4));
    y += t.height() + tileRowGap;
    p.setPen(on ? withOpacity(accent, ViewStyle::secondaryAlpha + 0.2) : ViewStyle::secondary(pal));
    p.setFont(detailFont());
    p.drawText(QRect(2, y, width() - 4, d.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               d.elidedText(detail_, Qt::ElideRight, width() - 4));
}

// The candidate is moved into candidate_, so the body must read the member and not the parameter.
// The order of the calls below is the order on screen, since each one appends to stack_.
DetailSectionView::DetailSectionView(Toolpaths& toolpaths, const Document& document, const Editing& editing,
                                     DetailCandidate candidate, QWidget* parent)
    : QWidget(parent), toolpaths_(toolpaths), document_(document), editing_(editing), candidate_(std::move(candidate)) {
    setObjectName("detail.section");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(sectionGap);
    stack_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    QLabel* header = InspectorStyle::caption(headerText(candidate_), InspectorStyle::Tone::secondary, this);
    header->setObjectName("detail.header");
    // Caps the header at two lines of text plus two pixels: with a line spacing of 15 that is 32.
    // A long model name therefore cannot push the tiles far down.
    header->setMaximumHeight(2 * header->fontMetrics().lineSpacing() + 2);
    stack_->addWidget(header);

    addCarvingRow();
    // A plain candidate, or one with a laser burn alone, has no height or wall to edit, so the
    // fields and the finishing tip are left out.
    if (const auto carve = carving(candidate_)) {
        addFields(*carve);
        auto* crisp = new AdviceCard(AdviceTone::tip, "Cut it crisp",
                                     QString::fromUtf8("Add a Detail Finishing toolpath with a small ball nose, 1/32″ "
                                                       "or 1 mm. It re-cuts just the detail after 3D Finishing."),
                                     QString("scribble.variable"), std::nullopt, nullptr, this);
        crisp->setObjectName("detail.crisp");
        stack_->addWidget(crisp);
    }
    addLaserBlock();
    if (const auto advice = bottomAdvice(candidate_, editing_.pendingDetailTip(), document_.project().job.units)) {
        auto* card = new AdviceCard(AdviceTone::tip, advice->headline, advice->message, advice->symbol, std::nullopt,
                                    nullptr, this);
        card->setObjectName("detail.advice");
        stack_->addWidget(card);
    }
}

// Three inferred members give “3 vectors over” and then the model's name in quotes; a single one
// that is not inferred gives “1 vector on”.
QString DetailSectionView::headerText(const DetailCandidate& candidate) {
    const std::size_t n = candidate.members.size();
    return QString::number(n) + " vector" + (n == 1 ? "" : "s") + (candidate.inferred ? " over “" : " on “") +
           OutsideText::name(candidate.model.name).isolated() + "”";
}

std::optional<SurfaceDetail> DetailSectionView::carving(const DetailCandidate& candidate) {
    // Both tests are needed: a detail can exist with its carve set to none when it was made for
    // the laser, and such a detail must not bring up carving fields.
    if (candidate.detail && candidate.detail->carve != SurfaceDetail::Carve::none) return candidate.detail;
    return std::nullopt;
}

std::optional<DetailSectionView::Advice> DetailSectionView::bottomAdvice(const DetailCandidate& candidate,
                                                                         const std::optional<Uuid>& pendingDetailTip,
                                                                         const Units& units) {
    // The cases go from most to least specific. A carving needs no advice; a pending tip for this
    // very model comes next; the general hint covers a candidate with neither carve nor laser.
    // What is left, a laser burn alone, gets no card.
    if (carving(candidate)) return std::nullopt;
    if (pendingDetailTip && *pendingDetailTip == candidate.model.id)
        return Advice{"Make it stand out",
                      "Emboss or Engrave this text onto the model. It will follow the model's curves.", "textformat"};
    if (!candidate.detail || candidate.detail->laser == SurfaceDetail::Laser::none) {
        // The 0.5 goes through units.format() so that the number agrees with the unit name written
        // after it.
        QString message = "Emboss raises these vectors " + qs(units.format(0.5)) + " " +
                          (units.value == Units::inches ? "in" : "mm") +
                          " above the surface. Engrave sinks them into it. Either way they follow the model's curves.";
        // Once the model has any detail, the pointer to Trace Model Detail is dropped and the
        // message ends with the sentence before it.
        if (candidate.model.details.empty()) message += " Trace Model Detail finds lettering and lines already in the model.";
        return Advice{"Make it part of the model", message, "cube"};
    }
    return std::nullopt;
}

// The three tiles act as one choice, though no button group links them: kind comes from the
// candidate, so exactly one of emboss, engrave and plain is drawn as chosen. A laser burn alone
// counts as plain here.
void DetailSectionView::addCarvingRow() {
    QWidget* row = tileRow(this);
    const auto carve = carving(candidate_);
    const auto kind = carve ? carve->carve : SurfaceDetail::Carve::none;
    auto add = [&](const char* name, const QString& title, const QString& symbol, const QString& detail, bool chosen,
                   std::function<void()> action) {
        auto* tile = new ChoiceTile(title, symbol, detail, chosen, row);
        tile->setObjectName(name);
        // The action is moved into the connection because the std::function parameter ends with
        // this call, while the tile may be pressed much later.
        connect(tile, &ChoiceTile::clicked, this, [action = std::move(action)] { action(); });
        row->layout()->addWidget(tile);
    };
    Toolpaths* m = &toolpaths_;
    add("detail.emboss", "Emboss", "arrow.up.to.line.compact", "Raised", kind == SurfaceDetail::Carve::emboss,
        [m] { m->addDetail(SurfaceDetail::Carve::emboss); });
    add("detail.engrave", "Engrave", "arrow.down.to.line.compact", "Sunk in", kind == SurfaceDetail::Carve::engrave,
        [m] { m->addDetail(SurfaceDetail::Carve::engrave); });
    add("detail.plain", "Plain", "minus", "Not on it", !carve, [m] { m->removeDetail(); });
    stack_->addWidget(row);
}

// Changes one field on a full copy, so the other fields of the detail go back to the model as they
// were. candidate_ itself is not touched. Without a carving there is nothing to edit and the call
// does nothing.
void DetailSectionView::commit(const std::function<void(SurfaceDetail&)>& change) {
    const auto carve = carving(candidate_);
    if (!carve) return;
    SurfaceDetail edited = *carve;
    change(edited);
    toolpaths_.setDetail(edited);
}

void DetailSectionView::addFields(const SurfaceDetail& carve) {
    QFormLayout* form = nullptr;
    QWidget* box = InspectorStyle::twoColumnForm(this, form);
    const Units units = document_.project().job.units;
    const QString heightTitle = carve.carve == SurfaceDetail::Carve::engrave ? "Depth" : "Height";
    // The setter is a plain function pointer, which is why the lambdas passed in capture nothing.
    // It is copied into the binding, and the shown value with it, since both must outlive
    // addFields(). Capturing by reference inside commit() is fine because the change runs before
    // commit() returns.
    auto lengthRow = [&](const QString& title, const char* name, double shown, void (*set)(SurfaceDetail&, double)) {
        QWidget* field = makeLengthField(
            title, {[shown] { return shown; }, [this, set](double v) { commit([&](SurfaceDetail& d) { set(d, v); }); }},
            units, box);
        field->setObjectName(name);
        form->addRow(title, field);
    };
    lengthRow(heightTitle, "detail.height", carve.height, [](SurfaceDetail& d, double v) { d.height = v; });
    // Line width matters for open paths, so one open stroke among closed letters is enough to
    // bring up the row. With closed paths alone, or no paths, any_of is false and the row is left
    // out.
    const std::vector<VectorPath> paths = document_.project().detailPaths(carve);
    if (std::any_of(paths.begin(), paths.end(), [](const VectorPath& p) { return !p.closed(); }))
        lengthRow("Line width", "detail.lineWidth", carve.lineWidth, [](SurfaceDetail& d, double v) { d.lineWidth = v; });

    auto* wall = new QComboBox(box);
    wall->setObjectName("detail.wall");
    wall->addItem("Sloped", static_cast<int>(SurfaceDetail::Wall::sloped));
    wall->addItem("Straight", static_cast<int>(SurfaceDetail::Wall::straight));
    // The index relies on the order of the two addItem() calls above: sloped is 0, straight is 1.
    // The way back reads the enum from the item data instead.
    wall->setCurrentIndex(carve.wall == SurfaceDetail::Wall::sloped ? 0 : 1);
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so filling the box
    // does not commit anything.
    connect(wall, &QComboBox::activated, this, [this, wall](int index) {
        const auto chosen = static_cast<SurfaceDetail::Wall>(wall->itemData(index).toInt());
        commit([chosen](SurfaceDetail& d) { d.wall = chosen; });
    });
    form->addRow("Wall", wall);

    // A straight wall has no angle to show. Switching the wall changes d.wall and nothing else, so
    // wallAngle is still in the detail handed over and can be shown again after a switch back.
    if (carve.wall == SurfaceDetail::Wall::sloped) {
        auto* angleRow = new QWidget(box);
        angleRow->setObjectName("detail.angle");
        auto* layout = new QHBoxLayout(angleRow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        const double shown = carve.wallAngle;
        auto* angle = new CommittingNumberField(
            "Angle", {[shown] { return shown; }, [this](double v) { commit([v](SurfaceDetail& d) { d.wallAngle = v; }); }},
            1, false, angleRow);
        angle->setFixedWidth(70);
        layout->addWidget(angle);
        layout->addWidget(makeUnitText("°", 24, angleRow));
        form->addRow("Angle", angleRow);
    }
    stack_->addWidget(box);
}

void DetailSectionView::addLaserBlock() {
    auto* block = new QWidget(this);
    block->setObjectName("detail.laser");
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(laserGap);
    QLabel* caption = InspectorStyle::caption("Burn with the laser after the carve", InspectorStyle::Tone::secondary,
                                              block);
    layout->addWidget(caption);

    QWidget* row = tileRow(block);
    // Reads the detail itself and not carving(), because a laser burn can stand with or without a
    // carve.
    const auto laser = candidate_.detail ? candidate_.detail->laser : SurfaceDetail::Laser::none;
    Toolpaths* m = &toolpaths_;
    auto add = [&](const char* name, const QString& title, const QString& symbol, const QString& detail,
                   SurfaceDetail::Laser kind) {
        auto* tile = new ChoiceTile(title, symbol, detail, laser == kind, row);
        tile->setObjectName(name);
        // clicked arrives even on the tile already chosen, so pressing it again calls
        // addLaserDetail() again. The note below tells the user about this.
        connect(tile, &ChoiceTile::clicked, this, [m, kind] { m->addLaserDetail(kind); });
        row->layout()->addWidget(tile);
    };
    add("detail.line", "Line", "scribble", "Trace it", SurfaceDetail::Laser::line);
    add("detail.fill", "Fill", "line.3.horizontal", "Scan it", SurfaceDetail::Laser::fill);
    layout->addWidget(row);

    // Shown once a burn is set, when a second press could surprise the user by adding another
    // toolpath.
    if (laser != SurfaceDetail::Laser::none) {
        QLabel* note = InspectorStyle::caption(
            "Each press adds a laser toolpath over these vectors. It follows the carved surface on a laser with a Z "
            "axis.",
            InspectorStyle::Tone::secondary, block);
        note->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2, note->font()));
        note->setObjectName("detail.laserNote");
        layout->addWidget(note);
    }
    stack_->addWidget(block);
}

} // namespace quarn
