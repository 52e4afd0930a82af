// The Job Setup sheet's tiling section: tile size and overlap, the machine's
// travel, the tile count, seam and registration checks, and the seam test.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tiling/Registration.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

// Hands back two things at once: the new widget through host, for the caller to place or hide, and
// its layout as the result, for the caller to fill. Whatever host pointed to before is
// overwritten, so passing a member such as machineTravelRow_ is how the section keeps hold of a
// part it hides later.
QVBoxLayout* tilingRows(QWidget*& host, QWidget* parent) {
    host = new QWidget(parent);
    auto* rows = new QVBoxLayout(host);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    return rows;
}

// "A", "A, B", "A, B, C", then " and more" past three.
std::string firstThreeNames(const std::vector<std::string>& names) {
    // Four names A, B, C and D give "A, B, C and more". An empty list gives an empty string, so
    // the caller tests for names before it builds a sentence around the result.
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > 3) out += " and more";
    return out;
}

} // namespace

// Counts from job_, the sheet's own edited copy, so the figure follows changes that haven't been
// stored yet.
std::int64_t JobSetupSheet::tileCount() const { return Tiling::count(job_, job_.tiling); }

// The order matters: the job is stored first, then the sheet closes, then the test is made from
// what was stored. facets_ is still read after accept(), so the sheet object has to outlive that
// call.
void JobSetupSheet::makeSeamTest() {
    // The seam test is built from the stored job, so it gets the tidied copy.
    const JobSetup copy = tidied(job_);
    // Everything changed in the sheet goes into the project as one edit under this title.
    facets_.document.mutate("Job setup", [&](Project& p) { p.job = copy; });
    accept();
    facets_.exports.makeSeamTest();
}

// Creates every tiling widget once, whatever the settings are, and leaves captions empty and card
// slots unfilled. refreshTiling later decides what shows and what it says, and it uses the
// pointers set here without checking them, so this has to run first. The row layouts kept in
// members, such as tileLengths_ and marginRow_, are left empty here.
QWidget* JobSetupSheet::buildTiling(QWidget* parent) {
    QWidget* host = nullptr;
    QVBoxLayout* rows = tilingRows(host, parent);
    tilingSection_ = host;
    tilingSection_->setObjectName("tilingSection");

    QWidget* lengths = nullptr;
    tileLengths_ = tilingRows(lengths, tilingSection_);
    rows->addWidget(lengths);

    // The machine rows.
    noMachineCaption_ = SheetParts::caption("Choose a CNC under Machines to fill this in from its travel.", tilingSection_);
    noMachineCaption_->setObjectName("noMachineCaption");
    rows->addWidget(noMachineCaption_);
    QVBoxLayout* travel = tilingRows(machineTravelRow_, tilingSection_);
    auto* travelLine = new QHBoxLayout;
    useTravel_ = new QPushButton("Use my machine's travel", machineTravelRow_);
    useTravel_->setObjectName("useTravel");
    useTravel_->setAttribute(Qt::WA_MacSmallSize);
    // The router is looked up at the moment of the click, not captured when the button is built,
    // because the choice can change while the sheet is open. With no machine to read, the tile
    // size stays as it was.
    connect(useTravel_, &QPushButton::clicked, this, [this] {
        const auto machine = routerChoice();
        if (machine.none || !machine.machine) return;
        // The margin goes into the sum and isn't changed by it, so pressing the button again with
        // the same machine and margin gives the same tile size.
        const auto size = Tiling::machineTileSize(*machine.machine, job_.tiling.tileMargin);
        job_.tiling.tileWidth = size.width;
        job_.tiling.tileHeight = size.height;
        refresh();
    });
    travelLine->addWidget(useTravel_, 0, Qt::AlignVCenter);
    QWidget* margin = nullptr;
    marginRow_ = tilingRows(margin, machineTravelRow_);
    travelLine->addWidget(margin, 1);
    travel->addLayout(travelLine);
    travelCaption_ = SheetParts::caption({}, machineTravelRow_);
    travelCaption_->setObjectName("travelCaption");
    travel->addWidget(travelCaption_);
    QWidget* cards = nullptr;
    // cardSlot returns the slot and puts its widget in cards. That one variable serves each slot
    // in this method, so a slot's widget must be added to a layout before the next cardSlot call
    // overwrites it.
    travelCards_ = cardSlot(machineTravelRow_, cards);
    travel->addWidget(cards);
    rows->addWidget(machineTravelRow_);

    tileCountCaption_ = SheetParts::caption({}, tilingSection_);
    tileCountCaption_->setObjectName("tileCountCaption");
    rows->addWidget(tileCountCaption_);
    tooManyCards_ = cardSlot(tilingSection_, cards);
    rows->addWidget(cards);

    // Only with two tiles or more.
    QVBoxLayout* multi = tilingRows(multiTile_, tilingSection_);
    seamCards_ = cardSlot(multiTile_, cards);
    multi->addWidget(cards);
    QWidget* offsets = nullptr;
    offsetXRow_ = tilingRows(offsets, multiTile_);
    multi->addWidget(offsets);
    // The Y host is a member, unlike the X host above, because refreshTiling hides it on its own
    // when there is a single row of tiles.
    offsetYRow_ = tilingRows(offsetYHost_, multiTile_);
    multi->addWidget(offsetYHost_);
    registration_ = new QCheckBox("Registration pins (dowels in the spoilboard)", multiTile_);
    registration_->setObjectName("registration");
    connect(registration_, &QCheckBox::toggled, this, [this](bool on) {
        // Having a value is what turns the pins on. Unticking drops the pin settings altogether,
        // so ticking again starts from the defaults and not from the figures typed before.
        job_.tiling.registration = on ? std::optional<RegistrationSettings>(RegistrationSettings{}) : std::nullopt;
        refresh();
    });
    multi->addWidget(registration_);

    // Starts without a parent because it is handed to the advice card below as its content.
    auto* pinFields = new QWidget;
    auto* pinColumn = new QVBoxLayout(pinFields);
    pinColumn->setContentsMargins(0, 4, 0, 0);
    pinColumn->setSpacing(6);
    QWidget* pinLengths = nullptr;
    registrationLengths_ = tilingRows(pinLengths, pinFields);
    pinColumn->addWidget(pinLengths);
    boredWith_ = SheetParts::caption({}, pinFields);
    boredWith_->setObjectName("boredWith");
    pinColumn->addWidget(boredWith_);
    auto* card = new AdviceCard(AdviceTone::tip, "Slide the board onto dowels, no measuring", qs(Tiling::pinsHowTo),
                                QString("circle.grid.2x1"), std::nullopt, pinFields, multiTile_);
    card->setObjectName("registrationCard");
    registrationCard_ = card;
    multi->addWidget(registrationCard_);
    registrationCards_ = cardSlot(multiTile_, cards);
    multi->addWidget(cards);

    auto* seamTestRow = new QHBoxLayout;
    auto* seamTest = new QPushButton("Make Seam Test…", multiTile_);
    seamTest->setObjectName("makeSeamTest");
    seamTest->setToolTip("A new small job: two tiles with a line and a circle across the seam, with these settings. "
                         "Cut it in an offcut to prove the slide lines up.");
    // Run after the click returns: the path closes the sheet.
    connect(seamTest, &QPushButton::clicked, this, [this] { makeSeamTest(); }, Qt::QueuedConnection);
    seamTestRow->addWidget(seamTest, 0, Qt::AlignVCenter);
    seamTestRow->addWidget(SheetParts::caption("Try the seam on scrap first.", multiTile_), 1, Qt::AlignVCenter);
    multi->addLayout(seamTestRow);
    rows->addWidget(multiTile_);
    return tilingSection_;
}

// Brings the widgets in line with job_ in three stages: tiling off, one tile or too many, and a
// usable set of tiles. Each early return comes after the container it leaves unrefreshed has been
// hidden, so old text inside it can't be seen. A new step belongs after the return that guards
// what it needs.
void JobSetupSheet::refreshTiling() {
    const TilingSettings& t = job_.tiling;
    tilingSection_->setVisible(t.enabled);
    if (!t.enabled) return;

    const std::int64_t count = tileCount();
    const bool tooMany = count > Tiling::maxTiles;
    const JobMachines::Router router = routerChoice();
    // Empty both when the choice is no router and when the choice has no machine behind it, so the
    // rows below need a single test.
    const std::optional<RouterMachine> machine = router.none ? std::nullopt : router.machine;

    noMachineCaption_->setVisible(!machine);
    machineTravelRow_->setVisible(machine.has_value());
    std::vector<CardSpec> travelCards;
    if (machine) {
        const char* unit = job_.units == Units::millimeters ? "mm" : "in";
        const std::string needs = count == 1 ? std::string("no tiles") : fmt::format("{} tiles", count);
        travelCaption_->setText(qs(fmt::format("Your {} cuts {} × {} {}, so this board needs {}.", machine->name,
                                               job_.units.format(machine->width), job_.units.format(machine->height),
                                               unit, needs)));
        // This only warns. The tile size stays as entered and the rest of the section carries on.
        if (Tiling::exceedsTravel(t, *machine))
            travelCards.push_back({AdviceTone::warning, "Bigger than the machine",
                                   "A tile is larger than the " + machine->name +
                                       "'s travel. The machine can't reach all of it unless you know something "
                                       "Tavren doesn't.",
                                   "arrow.left.and.right.square", "biggerThanMachine"});
    }
    // Called with an empty list too, so that a warning doesn't outlast its cause.
    showCards(travelCards_, travelCards);

    // Past the limit no tiles are built: the card stands in for the count and the checks.
    tileCountCaption_->setVisible(!tooMany);
    tileCountCaption_->setText(count < 2 ? "The material fits in one tile, so no tiling is needed."
                                         : qs(fmt::format("{} tiles. Save G-code writes each tile's files with its own "
                                                          "zero; cuts crossing a seam are finished in both tiles.",
                                                          count)));
    std::vector<CardSpec> tooManyCards;
    if (tooMany)
        tooManyCards.push_back({AdviceTone::warning, fmt::format("Too many tiles ({}): make the tiles bigger", count), {},
                                "exclamationmark.triangle", "tooManyTiles"});
    showCards(tooManyCards_, tooManyCards);
    // Shown from two tiles up to and including Tiling::maxTiles. The return below uses the same
    // limits, which keeps a huge count from ever reaching the code that builds the tiles.
    multiTile_->setVisible(count >= 2 && !tooMany);
    if (count < 2 || tooMany) return;

    const std::vector<Tile> tiles = Tiling::tiles(job_, t);
    // The checks read a whole project, so they get a copy carrying the sheet's job. They then
    // judge the settings on screen, while the document itself stays untouched until the sheet
    // stores its changes.
    Project copy = facets_.document.project();
    copy.job = job_;
    std::vector<CardSpec> seamCards;
    if (const auto message = Tiling::seamMessage(Tiling::seamCrossings(copy, tiles)))
        seamCards.push_back({AdviceTone::warning, "A seam crosses the design", *message, "scissors", "seamCard"});
    showCards(seamCards_, seamCards);
    // A Y offset matters only where one row meets another. Three tiles side by side are all in row
    // 0 and hide it; a two by two set has tiles in row 1 and shows it.
    offsetYHost_->setVisible(std::any_of(tiles.begin(), tiles.end(), [](const Tile& tile) { return tile.row > 0; }));

    {
        // Without the blocker, a change of state here would run the toggled handler, which
        // replaces the pin settings with defaults and calls refresh() from inside a refresh.
        const QSignalBlocker block(registration_);
        registration_->setChecked(t.registration.has_value());
    }
    registrationCard_->setVisible(t.registration.has_value());
    std::vector<CardSpec> pinCards;
    if (t.registration) {
        // Worked out on the first refresh that has pins turned on, then kept, so later refreshes
        // reuse the same list of bits.
        if (!jobBits_) jobBits_ = CutGroups::jobBits(facets_.exports.exportContext());
        const auto bit = Registration::pinBit(*t.registration, *jobBits_);
        // With no suitable bit the line is hidden, so it can't go on naming an earlier one.
        boredWith_->setVisible(bit.has_value());
        if (bit) boredWith_->setText(qs("Bored with " + bit->name + "."));
        const Registration::Layout layout = Registration::layout(job_, t, tiles);
        // Several tiles may be late, but the card names just the first. Putting that one right
        // brings up the next on the following refresh.
        if (!layout.lateTiles.empty())
            pinCards.push_back({AdviceTone::warning, "The holes are too far in",
                                fmt::format("Tile {}'s holes fall outside the tile before it, so they can't be drilled "
                                            "in time. Bring the holes in no more than the overlap, or widen the overlap.",
                                            layout.lateTiles.front()),
                                "ruler", "lateHoles"});
        const auto names = Registration::collisions(layout, copy, *t.registration);
        if (!names.empty())
            pinCards.push_back({AdviceTone::warning, "A pin hole lands on the design",
                                "A hole is under " + firstThreeNames(names) +
                                    ". Move the design in from the edge, or change the holes' inset.",
                                "circle.dashed", "pinCollision"});
    }
    showCards(registrationCards_, pinCards);
}

} // namespace quarn
