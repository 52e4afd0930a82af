// A large STEP import undone in the real window holds nothing but its redo
// steps: the heap's live bytes (every thread's arena), not the process's
// resident pages, which other tests' freed memory and the allocator's keeping
// move as they will.

#include <gtest/gtest.h>

#include <cstdio>
#include <malloc.h>
#include <filesystem>
#include <fstream>
#include <string>

#include <QTemporaryDir>

#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "bench/StepAssembly.h"
#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Turns of the window's event loop until `done`, the harness's clock moved
// on by `step` seconds a turn; false after two minutes.
template <class Condition> bool turnUntil(ShellHarness& h, Condition done, double step = 0) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 120'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (step > 0) h.services.clock.advance(step);
    }
    return done();
}

// Bytes the C library's heap holds in use, in every thread's arena and in
// its own mappings of large blocks: what live objects hold, whatever pages
// freed memory still keeps resident.
double heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

bool atRest(AppModel& m) {
    const Generation& g = m.generation();
    if (m.imports().stepBusy() || !g.computing().empty()) return false;
    for (const ToolpathSpec& s : *m.document().project().toolpaths)
        if (!g.results().contains(s.id) && !g.errors().contains(s.id)) return false;
    return true;
}

} // namespace

TEST(ImportUndoMemory, AnUndoneStepAssemblyHoldsNothingButItsRedoSteps) {
    if (sanitizedAllocator) GTEST_SKIP() << "the heap is the sanitizer's allocator's here";
    // As the application starts.
    ProcessMemory::keepFreedPagesShort();
    QTemporaryDir folder;
    const std::string path = folder.filePath("assembly.step").toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << bench::assembly(86);
    }
    const auto fileBytes = static_cast<long>(std::filesystem::file_size(path));
    ASSERT_GT(fileBytes, 3'000'000);

    // The window installs the layers panel's menu for every row; the suite's
    // other tests build rows without it.
    struct KeepRowMenu {
        MoveToLayerMenuFactory kept = moveToLayerMenu();
        ~KeepRowMenu() { setMoveToLayerMenuFactory(kept); }
    } keepRowMenu;
    ShellHarness h;
    h.m().document().mutate("Job", [](Project& p) {
        p.job.width = 600;
        p.job.height = 400;
        p.job.thickness = 18;
    });
    h.show();
    h.window().resize(1280, 800);
    settleCanvases(h);
    // The window as it was before, with nothing freed left resident.
    ProcessMemory::giveBack();
    const long before = residentKilobytes();
    const double heapBefore = heapInUse();

    h.m().imports().prepareSTEPImport(path);
    ASSERT_TRUE(turnUntil(h, [&] { return h.m().imports().stepImport().has_value(); }));
    {
        // As the import sheet's button takes it, and lets go.
        const STEPImport pending = *h.m().imports().stepImport();
        h.m().imports().setStepImport(std::nullopt);
        h.m().imports().runSTEPImport(pending, true, true, false);
    }
    ASSERT_TRUE(turnUntil(h, [&] { return atRest(h.m()) && !h.m().document().project().toolpaths->empty(); }));
    settleCanvases(h);
    const long imported = residentKilobytes();
    const double heapImported = heapInUse();

    const std::uint64_t rounds = h.m().document().memoryGiveBack().rounds();
    for (int undo = 0; undo < 2; ++undo) {
        h.window().menus().action("undo")->trigger();
        settleCanvases(h);
    }
    ASSERT_TRUE(h.m().document().project().paths.empty());
    ASSERT_TRUE(h.m().document().project().toolpaths->empty());
    // At rest: the window's turns after the undo ran, then the quiet moment.
    ASSERT_TRUE(turnUntil(
        h, [&] { return h.m().document().memoryGiveBack().rounds() > rounds; }, IdleGiveBack::quiet / 10));
    const long after = residentKilobytes();
    const double heapAfter = heapInUse();
    // Without its redo steps the undone import is gone whole.
    h.m().document().mutableRedoStack().clear();
    settleCanvases(h);
    const double heapNoRedo = heapInUse();

    std::printf("heap in use: %.1f MB before, %.1f MB with the %.1f MB assembly imported, %.1f MB undone, "
                "%.1f MB without the redo steps\n",
                heapBefore / 1048576, heapImported / 1048576, fileBytes / 1048576.0, heapAfter / 1048576,
                heapNoRedo / 1048576);
    std::printf("resident (for reference): %.1f MB before, %.1f MB imported, %.1f MB undone\n", before / 1024.0,
                imported / 1024.0, after / 1024.0);
    // Held still by the model: the redo steps, the vectors and the results
    // they keep (about one and a half times the file).
    EXPECT_LE(heapAfter - heapBefore, 2.0 * double(fileBytes))
        << "undone, the import holds " << (heapAfter - heapBefore) / 1048576 << " MB";
    // Nothing else: no cache of the model's, no worker's, keeps any of it.
    EXPECT_LE(heapNoRedo - heapBefore, 0.25 * double(fileBytes))
        << "without its redo steps, the undone import still holds " << (heapNoRedo - heapBefore) / 1048576 << " MB";
}
