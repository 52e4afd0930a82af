// A picture placed and undone in the real window leaves nothing of itself but
// its redo step: the heap's live bytes (every thread's arena), not the
// resident pages, which freed memory and the allocator's keeping move as they will.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>

#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Turns of the event loop until `done`; false after half a minute.
template <class Condition> bool turnUntil(Condition done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double heapInUseMB() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// A 3000 × 3000 photo-like picture: kept whole, 36 MB of grey levels.
std::vector<std::uint8_t> photoPNG() {
    QImage image(3000, 3000, QImage::Format_Grayscale8);
    std::uint32_t grain = 7;
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            grain = grain * 1664525u + 1013904223u;
            row[x] = uchar((x + y) / 24 + (grain >> 29));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

TEST(PlacedPictureMemory, PlacingPeaksAtTheKeptPictureAndFourPlaceAndUndoRoundsLeaveNoneBehind) {
    if (sanitizedAllocator) GTEST_SKIP() << "the heap is the sanitizer's allocator's here";
    ProcessMemory::keepFreedPagesShort();
    // Read as the application reads: the decoders' memory is the reading program's.
    (void)installReadingProgram(QUARN_READER_PROGRAM);
    struct InProcessAgain {
        ~InProcessAgain() {
            ReadingClient::install(nullptr);
            installInProcessReading();
        }
    } inProcessAgain;
    const std::vector<std::uint8_t> png = photoPNG();
    const double keptMB = 3000.0 * 3000.0 * sizeof(float) / (1024.0 * 1024.0);
    // On a router's job, and on a laser's, whose inspector shows a selected
    // picture's laser sections.
    for (const bool laser : {false, true}) {
        SCOPED_TRACE(laser ? "laser" : "router");
        ShellHarness h;
        h.show();
        h.window().resize(1280, 800);
        settle();
        AppModel& m = h.m();
        if (laser) {
            const LaserMachine machine = LaserMachine::generic();
            m.machines().lasers().setMachines({machine});
            m.document().mutate("Setup", [&](Project& p) { p.job.laser = JobLaser::profile(machine.id); });
            settle();
        }
        auto* canvas = h.window().findChild<CanvasView*>("canvas");
        ASSERT_NE(canvas, nullptr);
        double peakMB = 0;
        const auto round = [&] {
            ::malloc_trim(0);
            const double resident = statusMegabytes("VmRSS:");
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::uint64_t shown = canvas->picturesDecoded();
            ASSERT_TRUE(m.editing().placeImage(png, "photo.png", std::nullopt, "Place image photo.png"));
            ASSERT_TRUE(turnUntil([&] { return m.document().project().images->size() == 1; }));
            // Shown and selected, with the sections a selected picture has.
            settleCanvases(h);
            (void)canvas->grab();
            ASSERT_TRUE(turnUntil([&] { return canvas->picturesDecoded() > shown; }));
            settleCanvases(h);
            peakMB = std::max(peakMB, statusMegabytes("VmHWM:") - resident);
            m.document().undo();
            settleCanvases(h);
            ASSERT_TRUE(m.document().project().images->empty());
        };
        // The first round pays for what any picture starts once (pools, fonts, sections).
        round();
        ::malloc_trim(0);
        const double before = heapInUseMB();
        for (int i = 0; i < 3; ++i) round();
        ::malloc_trim(0);
        const double after = heapInUseMB();
        // The redo step holds the picture's PNG, which the first round's held too.
        EXPECT_LT(after - before, keptMB / 4) << before << " MB before, " << after << " MB after";
        // Placing peaks at about the kept picture and the canvas's picture of it,
        // not at copies of them on the way.
        EXPECT_LT(peakMB, 2.5 * keptMB);
        RecordProperty(laser ? "laserHeapGrowthMB" : "routerHeapGrowthMB", std::to_string(after - before));
        RecordProperty(laser ? "laserPlacingPeakMB" : "routerPlacingPeakMB", std::to_string(peakMB));
    }
}

} // namespace
