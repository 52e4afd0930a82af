#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Trace/TraceFixture.h"
#include "QuarnUI/trace/ImageTraceSheet.h"
#include "QuarnUI/trace/ImageTraceSheetModel.h"
#include "QuarnUI/trace/TracePreview.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::boxes;
using testing::encoded;
using Sheet = ImageTraceSheetModel;

struct SheetRig {
    testing::TraceHarness t;
    std::unique_ptr<Sheet> sheet;
    explicit SheetRig(double w = 600, double h = 400, std::optional<TraceSeed> seed = std::nullopt) {
        t.material(w, h);
        sheet = std::make_unique<Sheet>(testing::imageTraceFacets(t.m()), std::move(seed), testing::inlineRunner());
        sheet->open();
    }
    // Lets the 120 ms wait pass and the answer arrive.
    void settle() {
        t.h.clock.advance(0.2);
        testing::deliver();
    }
    Rect2 addedBounds() const {
        Rect2 b = Rect2::empty;
        for (const Uuid& id : t.h.model->editing().selection())
            if (const VectorPath* p = t.h.model->document().project().path(id)) b = b.unionWith(p->bounds());
        return b;
    }
};

TraceSeed seedOf(const QImage& picture, Rect2 frame, bool light = false, std::optional<double> threshold = {}) {
    return TraceSeed{encoded(picture), "Seeded", frame, "the model", light, threshold};
}

TEST(ImageTraceSheet, OpeningSetsWidthAndSeedSettings) {
    struct Row {
        const char* what;
        double w, h;
        std::optional<TraceSeed> seed;
        double width;
        double threshold;
        bool invert;
    };
    const QImage pic = boxes(40, 20, {QRect(10, 5, 20, 10)});
    const std::vector<Row> rows{
        {"no seed, 600 × 400", 600, 400, std::nullopt, 320, 0.5, false},
        {"no seed, a zero side", 600, 0, std::nullopt, 0, 0.5, false},
        {"seed threshold 0.02", 600, 400, seedOf(pic, Rect2(0, 0, 80, 40), false, 0.02), 80, 0.05, false},
        {"seed threshold 0.99", 600, 400, seedOf(pic, Rect2(0, 0, 80, 40), false, 0.99), 80, 0.95, false},
        {"seed tracing light areas", 600, 400, seedOf(pic, Rect2(0, 0, 80, 40), true), 80, 0.5, true},
        {"seed without threshold", 600, 400, seedOf(pic, Rect2(5, 5, 25, 15)), 20, 0.5, false},
    };
    for (const Row& r : rows) {
        SheetRig rig(r.w, r.h, r.seed);
        SCOPED_TRACE(r.what);
        EXPECT_DOUBLE_EQ(rig.sheet->widthMM(), r.width);
        EXPECT_DOUBLE_EQ(rig.sheet->options().threshold, r.threshold);
        EXPECT_EQ(rig.sheet->options().invert, r.invert);
        EXPECT_EQ(rig.sheet->source(), r.seed ? Sheet::Source::file : Sheet::Source::generate);
        EXPECT_EQ(rig.sheet->previewFocused(), r.seed.has_value());
    }
}

TEST(ImageTraceSheet, SecondPictureResetsOnlyTheThreshold) {
    SheetRig rig;
    Sheet& s = *rig.sheet;
    ASSERT_TRUE(s.setImage(encoded(boxes(30, 30, {QRect(5, 5, 20, 20)})), "a.png"));
    s.setOptions(TraceOptions(0.7, true, 2.5, 49, 1.5));
    ASSERT_TRUE(s.setImage(encoded(boxes(30, 30, {QRect(8, 8, 10, 10)})), "b.png"));
    EXPECT_EQ(s.options(), TraceOptions(0.5, true, 2.5, 49, 1.5));
    EXPECT_EQ(s.imageName(), "b.png");
}

TEST(ImageTraceSheet, SpecksAndDetailSliders) {
    SheetRig rig;
    Sheet& s = *rig.sheet;
    EXPECT_DOUBLE_EQ(s.specks(), 4) << "the default 16 shows as 4";
    EXPECT_DOUBLE_EQ(s.detail(), 2.0) << "the default 0.5 shows as 2.0";
    struct Row {
        double specks, minArea;
    };
    for (const Row& r : {Row{4, 16}, Row{30, 900}, Row{0, 0}}) {
        s.setSpecks(r.specks);
        EXPECT_DOUBLE_EQ(s.options().minArea, r.minArea);
    }
    struct Detail {
        double value, tolerance;
    };
    for (const Detail& r : {Detail{2.0, 0.5}, Detail{0, 2.5}, Detail{2.4, 0.1}}) {
        s.setDetail(r.value);
        EXPECT_NEAR(s.options().simplifyTolerance, r.tolerance, 1e-12);
    }
}

TEST(ImageTraceSheet, RapidChangesTraceOnceAfterTheLast) {
    SheetRig rig;
    Sheet& s = *rig.sheet;
    ASSERT_TRUE(s.setImage(encoded(boxes(60, 40, {QRect(10, 10, 15, 20), QRect(35, 10, 15, 20)})), "bars.png"));
    EXPECT_TRUE(s.tracing());
    for (double v : {0.4, 0.45, 0.5, 0.55}) {
        s.setThreshold(v);
        rig.t.h.clock.advance(0.05);
    }
    EXPECT_EQ(s.tracesStarted(), 0);
    rig.t.h.clock.advance(0.06); // 110 ms after the last change
    EXPECT_EQ(s.tracesStarted(), 0);
    rig.t.h.clock.advance(0.02);
    EXPECT_EQ(s.tracesStarted(), 1);
    EXPECT_FALSE(s.traced());
    EXPECT_EQ(s.statusText(), "bars.png");
    testing::deliver();
    ASSERT_TRUE(s.traced());
    EXPECT_FALSE(s.tracing());
    const std::string settled = std::to_string(s.traced()->loops.size()) + " shapes, " +
                                std::to_string(s.traced()->pointCount()) + " nodes";
    EXPECT_EQ(s.traced()->loops.size(), 2u);
    EXPECT_EQ(s.statusText(), settled);
    EXPECT_TRUE(s.canAdd());

    // While the next trace waits, the last result shows with the note.
    s.setSmoothing(0);
    EXPECT_EQ(s.statusText(), settled + " — tracing…");
    // Specks larger than both bars filter everything away.
    s.setSpecks(30);
    rig.settle();
    EXPECT_EQ(s.statusText(), "0 shapes, 0 nodes");
    EXPECT_FALSE(s.canAdd());
    EXPECT_EQ(s.tracesStarted(), 2);
}

TEST(ImageTraceSheet, AnAnswerOfASupersededTraceIsDropped) {
    SheetRig rig;
    std::vector<std::function<void()>> parked;
    Sheet s(testing::imageTraceFacets(rig.t.m()), std::nullopt, [&](std::function<void()> work) { parked.push_back(std::move(work)); });
    s.open();
    ASSERT_TRUE(s.setImage(encoded(boxes(30, 30, {QRect(5, 5, 20, 20)})), "a.png"));
    rig.t.h.clock.advance(0.2);
    ASSERT_EQ(parked.size(), 1u);
    s.setThreshold(0.3);
    parked[0]();
    testing::deliver();
    EXPECT_FALSE(s.traced()) << "the stopped trace's answer never shows";
    rig.t.h.clock.advance(0.2);
    ASSERT_EQ(parked.size(), 2u);
    parked[1]();
    testing::deliver();
    ASSERT_TRUE(s.traced());
    EXPECT_EQ(s.traced()->loops.size(), 1u);
}

TEST(ImageTraceSheet, AddToDesignWithoutASeedIsCentredOnTheMaterial) {
    struct Row {
        double width, tolerance;
    };
    for (const Row& r : {Row{100, 0.06}, Row{50, 0.05}}) {
        SheetRig rig(600, 400);
        Sheet& s = *rig.sheet;
        // 1000 × 500 px with a block from x 100…900, y 100…400 (y down).
        ASSERT_TRUE(s.setImage(encoded(boxes(1000, 500, {QRect(100, 100, 800, 300)})), "wide.png"));
        s.setSmoothing(0);
        s.setWidthMM(r.width);
        rig.settle();
        ASSERT_TRUE(s.canAdd());
        EXPECT_NEAR(s.fitTolerance(), r.tolerance, 1e-12);
        EXPECT_EQ(s.heightText(), rig.t.m().document().project().job.units.format(r.width / 2) + " mm");
        int dismissed = 0;
        QObject::connect(&s, &Sheet::dismissRequested, [&] { ++dismissed; });
        s.addToDesign();
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(testing::changeLabels(rig.t.m().document().project()).back(), "Image to vectors");
        const Rect2 b = rig.addedBounds();
        const double mmPerPixel = r.width / 1000;
        EXPECT_NEAR(b.maxX - b.minX, 800 * mmPerPixel, 2 * mmPerPixel);
        EXPECT_NEAR(b.maxY - b.minY, 300 * mmPerPixel, 2 * mmPerPixel);
        EXPECT_NEAR((b.minX + b.maxX) / 2, 300, 1e-6);
        EXPECT_NEAR((b.minY + b.maxY) / 2, 200, 1e-6);
        EXPECT_EQ(rig.t.m().view().sidebarTab(), SidebarTab::design);
        EXPECT_EQ(rig.t.m().view().viewMode(), ViewMode::design);
    }
}

TEST(ImageTraceSheet, ZeroWidthAddsOneMillimetreWide) {
    SheetRig rig(600, 0);
    Sheet& s = *rig.sheet;
    ASSERT_TRUE(s.setImage(encoded(boxes(100, 100, {QRect(0, 0, 100, 100)})), "full.png"));
    rig.settle();
    s.addToDesign();
    const Rect2 b = rig.addedBounds();
    EXPECT_NEAR(b.maxX - b.minX, 1, 0.02);
}

TEST(ImageTraceSheet, AddToDesignWithASeedStretchesIntoTheFrame) {
    // 200 × 100 px with a block at x 20…180, y 10…60 (y down) into (10, 10)–(110, 30).
    const Rect2 frame(10, 10, 110, 30);
    SheetRig rig(600, 400, seedOf(boxes(200, 100, {QRect(20, 10, 160, 50)}), frame));
    Sheet& s = *rig.sheet;
    s.setSmoothing(0);
    rig.settle();
    ASSERT_TRUE(s.canAdd());
    EXPECT_NEAR(s.fitTolerance(), 0.3, 1e-12);
    EXPECT_EQ(s.sizeCaption(), "The vectors land on the model: 100.00 × 20.00 mm.");
    EXPECT_FALSE(s.heightText());
    s.addToDesign();
    const Rect2 b = rig.addedBounds();
    // Picture y up: the block spans 40…90; x × 0.5 and y × 0.2, from the frame's corner.
    EXPECT_NEAR(b.minX, 10 + 20 * 0.5, 0.6);
    EXPECT_NEAR(b.maxX, 10 + 180 * 0.5, 0.6);
    EXPECT_NEAR(b.minY, 10 + 40 * 0.2, 0.25);
    EXPECT_NEAR(b.maxY, 10 + 90 * 0.2, 0.25);
}

TEST(ImageTraceSheet, UnreadableBytesKeepEverything) {
    SheetRig rig;
    Sheet& s = *rig.sheet;
    ASSERT_TRUE(s.setImage(encoded(boxes(30, 30, {QRect(5, 5, 20, 20)})), "a.png"));
    rig.settle();
    const auto traced = s.traced();
    s.setThreshold(0.7);
    rig.settle();
    const TraceOptions options = s.options();
    EXPECT_FALSE(s.setImage({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, "junk.png"));
    EXPECT_EQ(s.error(), "The image could not be read. Use a PNG, JPEG, TIFF, HEIC or similar file.");
    EXPECT_EQ(s.imageName(), "a.png");
    EXPECT_EQ(s.options(), options);
    EXPECT_FALSE(s.tracing());
    // A new picture clears the message.
    ASSERT_TRUE(s.setImage(encoded(boxes(30, 30, {QRect(5, 5, 10, 10)})), "b.png"));
    EXPECT_FALSE(s.error());
}

// A 48-megapixel phone photo was refused by Qt's own allocation limit with the
// message of a file that is no picture, and past the loading cap it had no
// preview. Traced at the sheet's side, it is shown at that side too.
TEST(ImageTraceSheet, APhonePhotoOf48MegapixelsIsTracedAndShown) {
    QImage photo(8000, 6000, QImage::Format_RGB32);
    std::uint32_t grain = 7;
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            grain = grain * 1664525u + 1013904223u;
            const bool ink = QRect(2000, 1500, 4000, 3000).contains(x, y);
            const int g = (ink ? 20 : 230) + int(grain >> 28);
            row[x] = qRgb(g, g, g);
        }
    }
    const auto bytes = encoded(photo, "JPEG");
    photo = QImage();
    ASSERT_GT(bytes.size(), std::size_t{1} << 20); // the grey cap of a file this size holds 48 megapixels
    SheetRig rig;
    Sheet& s = *rig.sheet;
    ASSERT_TRUE(s.setImage(bytes, "photo.jpg")) << s.error().value_or("");
    EXPECT_FALSE(s.error());
    ASSERT_TRUE(s.image());
    EXPECT_EQ(s.image()->width, Sheet::maxSide);
    EXPECT_EQ(s.image()->height, Sheet::maxSide * 3 / 4);
    ASSERT_TRUE(s.preview());
    EXPECT_EQ(s.preview()->width(), Sheet::maxSide);
    EXPECT_EQ(s.preview()->height(), Sheet::maxSide * 3 / 4);
    rig.settle();
    ASSERT_TRUE(s.traced());
}

TEST(ImageTraceSheet, FilesLoadAndSaveAsPNG) {
    SheetRig rig;
    Sheet& s = *rig.sheet;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    s.loadFile(folder + "/missing.png");
    ASSERT_TRUE(s.error());
    EXPECT_NE(s.error()->find("missing.png"), std::string::npos);

    // A file over 256 MiB is refused before it is read (a sparse file costs no disk).
    const std::string huge = folder + "/huge.png";
    { std::ofstream(huge, std::ios::binary) << "x"; }
    std::filesystem::resize_file(huge, (std::uintmax_t{256} << 20) + 1);
    s.loadFile(huge);
    EXPECT_EQ(s.error(), "The image could not be read. Use a PNG, JPEG, TIFF, HEIC or similar file.");
    EXPECT_FALSE(s.imageData());

    const auto jpeg = encoded(boxes(30, 30, {QRect(5, 5, 20, 20)}), "JPEG");
    {
        std::ofstream out(folder + "/photo.jpg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    s.loadFile(folder + "/photo.jpg");
    EXPECT_FALSE(s.error());
    EXPECT_EQ(s.imageName(), "photo.jpg");

    rig.t.h.dialogs.files.push_back(folder + "/saved.jpg");
    s.saveImage();
    ASSERT_EQ(rig.t.h.dialogs.panels.size(), 1u);
    EXPECT_EQ(rig.t.h.dialogs.panels[0].suggestedName, "quarn-image.png");
    EXPECT_FALSE(std::filesystem::exists(folder + "/saved.jpg"));
    std::ifstream in(folder + "/saved.png", std::ios::binary);
    const std::vector<char> written{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(written.size(), 8u);
    EXPECT_EQ(std::string(written.begin() + 1, written.begin() + 4), "PNG") << "JPEG bytes are saved as PNG";

    // PNG bytes go out unchanged.
    const auto png = encoded(boxes(30, 30, {QRect(5, 5, 20, 20)}));
    ASSERT_TRUE(s.setImage(png, "p.png"));
    rig.t.h.dialogs.files.push_back(folder + "/again");
    s.saveImage();
    std::ifstream again(folder + "/again.png", std::ios::binary);
    const std::vector<std::uint8_t> same{std::istreambuf_iterator<char>(again), {}};
    EXPECT_EQ(same, png);

    rig.t.h.dialogs.files.push_back(folder + "/no/such/folder/x.png");
    s.saveImage();
    ASSERT_TRUE(s.error());
    EXPECT_NE(s.error()->find("x.png"), std::string::npos);
}

TEST(ImageTraceSheet, AFailedSaveLeavesTheOldFileWhole) {
    SheetRig rig;
    Sheet& s = *rig.sheet;
    QTemporaryDir dir;
    const std::string target = dir.path().toStdString() + "/kept.png";
    const std::string old(5000, 'o');
    { std::ofstream(target, std::ios::binary) << old; }
    // A picture far larger than the file-size limit set below, so the write
    // stops part-way as on a full disk.
    QImage noise(200, 200, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, QRgb(state >> 8));
        }
    const auto png = encoded(noise);
    ASSERT_GT(png.size(), 20000u);
    ASSERT_TRUE(s.setImage(png, "noise.png"));
    rig.t.h.dialogs.files.push_back(target);
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 10000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        s.saveImage();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    ASSERT_TRUE(s.error());
    EXPECT_NE(s.error()->find("kept.png"), std::string::npos);
    std::ifstream in(target, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(after, old) << "the old file is untouched, not cut off";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"kept.png"}) << "no temporary file stays behind";
}

TEST(ImageTraceSheet, TheLaunchPictureIsTakenOnceWhenTheSheetOpens) {
    testing::TraceHarness t;
    QTemporaryDir dir;
    const QString path = dir.filePath("launch.png");
    ASSERT_TRUE(boxes(20, 20, {QRect(4, 4, 12, 12)}).save(path));
    t.m().imports().traceImageSeed = path.toStdString();
    Sheet s(testing::imageTraceFacets(t.m()), std::nullopt, testing::inlineRunner());
    s.open();
    EXPECT_FALSE(t.m().imports().traceImageSeed);
    EXPECT_EQ(s.imageName(), "launch.png");
    EXPECT_EQ(s.source(), Sheet::Source::file);
    EXPECT_TRUE(s.previewFocused());
}

TEST(ImageTraceSheet, GenerationWaitsForAGenerator) {
    testing::TraceHarness t;
    {
        Sheet s(testing::imageTraceFacets(t.m()), std::nullopt, testing::inlineRunner());
        s.open();
        EXPECT_FALSE(s.hasGenerator());
        EXPECT_FALSE(s.canGenerate());
        EXPECT_EQ(s.emptyText(), "Describe what you want and click Generate.");
        s.setPrompt("a leaping trout");
    }
    Sheet again(testing::imageTraceFacets(t.m()), std::nullopt, testing::inlineRunner());
    EXPECT_EQ(again.prompt(), "a leaping trout");
    EXPECT_EQ(t.h.settings.string("trace.prompt"), "a leaping trout");
}

TEST(ImageTraceSheet, TheRealSheetShowsTheTraceAndAddsIt) {
    testing::TraceHarness t;
    t.material(600, 400);
    TraceSeed seed = seedOf(boxes(200, 100, {QRect(20, 10, 160, 50), QRect(60, 70, 40, 20)}), Rect2(10, 10, 110, 30));
    ImageTraceSheet sheet(testing::imageTraceSheetFacets(t.m()), seed, nullptr, testing::inlineRunner());
    sheet.show();
    testing::settle();
    auto* add = sheet.findChild<QPushButton*>("trace.add");
    auto* save = sheet.findChild<QPushButton*>("trace.save");
    ASSERT_TRUE(add && save);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(save->isVisible());
    t.h.clock.advance(0.2);
    testing::deliver();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(sheet.pane()->preview()->isVisible());
    EXPECT_EQ(sheet.findChild<QLabel*>("trace.sizeCaption")->text(),
              "The vectors land on the model: 100.00 × 20.00 mm.");
    EXPECT_EQ(sheet.findChild<QLabel*>("trace.status")->text().toStdString(), sheet.state().statusText());
#ifdef QUARN_SCREENSHOT_DIR
    std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
    EXPECT_TRUE(sheet.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/image-trace-offscreen.png"));
#endif
    add->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(testing::changeLabels(t.m().document().project()).back(), "Image to vectors");
}

} // namespace
} // namespace quarn
