/*
 * Checks how the machine stored in a job is resolved on this computer, and the sentences shown for
 * the outcome. The job carries an id and a remembered name; the resolver takes it with the list of
 * machines and the selected one, and returns the machine to use, flags and a note. The router and
 * laser tests each change one JobSetup step by step, so their statements depend on order. Notes
 * and captions are compared as whole sentences, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Library/CatalogEntry.h"
#include "QuarnCore/Machine/JobMachines.h"

using namespace quarn;

namespace {

RouterMachine namedRouter(const char* name) {
    RouterMachine r = RouterMachine::generic();
    r.name = name;
    return r;
}

LaserMachine laser(const char* name) {
    LaserMachine l = LaserMachine::generic();
    l.name = name;
    return l;
}

TEST(JobMachinesRouter, Resolution) {
    const RouterMachine a = namedRouter("A"), b = namedRouter("B"), selected = namedRouter("GRBL CNC");
    JobSetup job;
    // The id matches a, but noRouter outranks it: no machine comes back.
    job.noRouter = true;
    job.routerID = a.id;
    EXPECT_EQ(JobMachines::router(job, {a}, selected), (JobMachines::Router{std::nullopt, true, false, true, {}}));

    job.noRouter = false;
    // The copy keeps the name B and takes a's id, so the returned name tells which duplicate was
    // picked.
    RouterMachine twin = b;
    twin.id = a.id;
    EXPECT_EQ(JobMachines::router(job, {a, twin}, selected).machine->name, "A"); // first wins

    // An id that is in no list falls back to the selected machine, and the note uses the name
    // stored in the job.
    job.routerID = Uuid::random();
    job.routerName = "Shapeoko 4";
    const auto missing = JobMachines::router(job, {a}, selected);
    EXPECT_TRUE(missing.missing);
    EXPECT_FALSE(missing.chosen);
    EXPECT_EQ(missing.note, "This job was set up for “Shapeoko 4”, which isn't on this computer. Using GRBL CNC.");
    // Without a stored name the note says "a CNC"; without a selected machine it ends by asking
    // for a choice.
    job.routerName.reset();
    const auto nothing = JobMachines::router(job, {a}, std::nullopt);
    EXPECT_EQ(nothing.machine, std::nullopt);
    EXPECT_EQ(nothing.note, "This job was set up for a CNC, which isn't on this computer. Choose a CNC in Job Setup.");

    // With no id stored, the selected machine is used silently: it counts as neither missing nor
    // chosen.
    job.routerID.reset();
    EXPECT_EQ(JobMachines::router(job, {a}, selected), (JobMachines::Router{selected, false, false, false, {}}));
}

TEST(JobMachinesLaser, Resolution) {
    const LaserMachine diode = laser("Diode"), other = laser("Other");
    JobSetup job;
    EXPECT_EQ(JobMachines::laser(job, {other}, diode, std::nullopt), (JobMachines::Laser{diode, false, false, false, false, std::nullopt}));

    job.laser = JobLaser::profile(other.id);
    EXPECT_EQ(JobMachines::laser(job, {diode, other}, diode, std::nullopt).machine, other);
    job.laser = JobLaser::profile(Uuid::random());
    job.laserName = "Gone";
    const auto missing = JobMachines::laser(job, {other}, diode, std::nullopt);
    EXPECT_TRUE(missing.missing);
    EXPECT_EQ(missing.machine, diode);

    // The last argument is the router. With none given the module is refused, and the selected
    // laser is used.
    job.laser = JobLaser::cncModule();
    job.routerName = "Bench";
    const auto refused = JobMachines::laser(job, {}, diode, std::nullopt);
    EXPECT_TRUE(refused.moduleRefused);
    EXPECT_EQ(refused.machine, diode);
    EXPECT_EQ(refused.note,
              "This job was set up for Bench's laser module, which isn't fitted on this computer's CNC. Using Diode.");

    RouterMachine marlin = RouterMachine::marlinMachine();
    // With a module on the router the choice stands, and machine stays empty instead of falling
    // back to the diode.
    marlin.laserModule = LaserModule{};
    const auto marlinModule = JobMachines::laser(job, {}, diode, marlin);
    EXPECT_TRUE(marlinModule.cncModule);
    EXPECT_EQ(marlinModule.machine, std::nullopt);

    job.laser = JobLaser::none();
    const auto none = JobMachines::laser(job, {diode}, diode, std::nullopt);
    EXPECT_TRUE(none.none);
    EXPECT_EQ(none.machine, std::nullopt);
}

TEST(JobMachinesTexts, LabelsTitlesCaptions) {
    EXPECT_EQ(JobMachines::label("Bench", 400, 400, Units::millimeters), "Bench · 400 × 400 mm");
    // Sizes of zero or less drop the whole size part.
    EXPECT_EQ(JobMachines::label("Bench", 0, -1, Units::millimeters), "Bench");
    // Sizes come in millimeters: 254 / 25.4 is 10.00 and 127 / 25.4 is 5.00.
    EXPECT_EQ(CatalogEntry::sizeText(254, 127, Units::inches), "10.00 × 5.00 in");
    EXPECT_EQ(JobMachines::simulateTitle(std::nullopt, std::nullopt), "No machine");
    EXPECT_EQ(JobMachines::simulateTitle(std::nullopt, "Diode"), "Diode");
    EXPECT_EQ(JobMachines::simulateTitle("Bench", "Diode"), "Bench, then Diode");

    RouterMachine r = namedRouter("Bench");
    r.spindleDelay = 1.26;
    EXPECT_EQ(JobMachines::spindleCaption(r),
              "The controller starts the spindle and waits 1.3 s for it to reach speed, as set up for the Bench in "
              "DAD Odediri.");
    // A whole number of seconds is shown without decimals, whereas 1.26 was rounded to 1.3.
    r.spindleDelay = 3;
    EXPECT_NE(JobMachines::spindleCaption(r).find("waits 3 s"), std::string::npos);
    // A delay that is not a number drops the waiting clause.
    r.spindleDelay = NAN;
    EXPECT_EQ(JobMachines::spindleCaption(r), "The controller starts the spindle, as set up for the Bench in DAD Odediri.");
    r.spindle = RouterMachine::Spindle::manual;
    EXPECT_EQ(JobMachines::spindleCaption(r),
              "The Bench is switched by hand (DAD Odediri): turn the router on yourself before starting.");
}

} // namespace
