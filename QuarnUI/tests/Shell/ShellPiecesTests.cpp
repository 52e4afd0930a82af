/*
 * Checks the shell's smaller pieces one at a time: thumbnails, the tool rail, panel pills, the
 * version and import cards, number formatting and the widget map. Most tests build a widget over a
 * test model, change the model or the widget, let pending work finish, then read back texts, sizes
 * or pixels. Thumbnail work runs on a thread pool, so those tests wait for the pool first and call
 * settle() second. Locale, clipboard and the application object belong to the whole process, so a
 * test that changes the locale sets it again at its end.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/look/FloatingPanelPill.h"
#include "QuarnUI/shell/ContextStrip.h"
#include "QuarnUI/shell/ImportNotesCard.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnUI/shell/ScriptFiles.h"
#include "QuarnUI/shell/Thumbnails.h"
#include "QuarnUI/shell/ToolRail.h"
#include "QuarnUI/shell/VersionCard.h"
#include "QuarnUI/shell/WidgetMap.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/tests/ToolpathEditor/PictureFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {
namespace {

using testing::settle;

struct PiecesTest : ::testing::Test {
    // The comma expression calls shellApp(), drops its result and stores true. GoogleTest makes a
    // new fixture object for each test, so the call has run before a test body creates its first
    // widget or image.
    bool ready = (testing::shellApp(), true);
};

TEST_F(PiecesTest, ShrinkKeepsTheAspectRatio) {
    struct Case {
        QSize in, out;
    };
    // The longer side becomes 64 and the other follows the ratio: 4000x1000 gives 64x16, and 3x1
    // gives 64x21 from 21.33. Small images are enlarged too, as 1x1 shows. 1000x3 would scale to
    // 0.19 pixels high, so the short side is held at 1; a QImage with a zero side is null.
    const Case cases[] = {{{4000, 1000}, {64, 16}}, {{3, 1}, {64, 21}}, {{1, 1}, {64, 64}},
                          {{1000, 4000}, {16, 64}}, {{640, 10}, {64, 1}}, {{1000, 3}, {64, 1}}};
    for (const Case& c : cases) {
        QImage img(c.in, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::red);
        const QImage out = Thumbnails::shrink(img, 64);
        EXPECT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    }
    // A null image comes back null, so there is no division by its zero size.
    EXPECT_TRUE(Thumbnails::shrink(QImage(), 64).isNull());
}

TEST_F(PiecesTest, OutlineFitsAndCentres) {
    // The line is 100 wide and 0 high. Only the width can set the scale, 40 / 100 = 0.4, and the
    // missing height leaves the line centred at y 20.
    VectorPath line(Uuid::random(), {{0, 0}, {100, 0}}, false);
    QPainterPath path = Thumbnails::outline({line}, QRectF(0, 0, 40, 40));
    ASSERT_EQ(path.elementCount(), 2);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 20));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(40, 20));

    // Design y up becomes view y down.
    VectorPath tall(Uuid::random(), {{0, 0}, {0, 10}}, false);
    // Height 10 into 20 gives scale 2. The zero width is centred at x 10, design y 0 lands on the
    // bottom edge at 20 and y 10 on the top edge at 0.
    path = Thumbnails::outline({tall}, QRectF(0, 0, 20, 20));
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 20));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(10, 0));

    // A single point has no extent to scale by. It yields an empty path, as do an empty list and a
    // target rectangle without width.
    VectorPath dot(Uuid::random(), {{5, 5}}, false);
    EXPECT_TRUE(Thumbnails::outline({dot}, QRectF(0, 0, 20, 20)).isEmpty());
    EXPECT_TRUE(Thumbnails::outline({}, QRectF(0, 0, 20, 20)).isEmpty());
    EXPECT_TRUE(Thumbnails::outline({line}, QRectF(0, 0, 0, 20)).isEmpty());
}

// Renders on the pool; the first render waits for the test to let it go.
struct GatedRenderer {
    // Guards open, calls and offMain, which pool threads write and the test thread shares.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int calls = 0;
    bool offMain = true;
    // Taken when the object is constructed, so the renderer has to be made on the main thread for
    // offMain to mean anything.
    QThread* mainThread = QThread::currentThread();

    QImage operator()(const PlacedModel& m, const Project&) {
        std::unique_lock lock(mutex);
        const int call = ++calls;
        offMain = offMain && QThread::currentThread() != mainThread;
        // Waiting gives the mutex up, so release() and a second render can take it meanwhile. The
        // predicate also covers a release() that comes before the wait: open is then already true
        // and the call goes straight on.
        if (call == 1) cv.wait(lock, [this] { return open; });
        QImage img(8, 4, QImage::Format_ARGB32_Premultiplied);
        // The colour tells which model was rendered: depth 5 gives red, depth 6 gives blue.
        img.fill(m.depth > 5.5 ? Qt::blue : Qt::red);
        return img;
    }
    // Sets open under the mutex, so the change cannot slip in between a waiter's check of the
    // predicate and its sleep.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST_F(PiecesTest, ModelThumbnailKeepsOnlyTheNewestKey) {
    testing::ModelHarness h;
    Project p = h.m().document().project();
    VectorPath frame = testing::rectanglePath(0, 0, 50, 50);
    PlacedModel model;
    model.id = Uuid::random();
    model.frameID = frame.id;
    model.depth = 5;
    p.paths = std::vector<VectorPath>{frame};
    p.models = std::vector<PlacedModel>{model};
    h.m().document().setProject(p);

    // Declared before the thumbnail, so it is destroyed after it. The renderer passed below holds
    // only a reference to it.
    GatedRenderer gate;
    // The lambda forwards to the gate by reference because a mutex cannot be copied, and calls,
    // open and offMain must be the ones the test reads.
    Thumbnail thumb(h.m().document(), h.m(), model.id, nullptr, [&gate](const PlacedModel& m, const Project& pr) { return gate(m, pr); });
    // renders() counts renders asked for, not finished ones: the first is still held at the gate
    // here, and the count reaches 2 below before the gate opens.
    EXPECT_EQ(thumb.renders(), 1);
    // The depth changes while the first render is still running.
    p.models = std::vector<PlacedModel>{[&] {
        PlacedModel deeper = model;
        deeper.depth = 6;
        return deeper;
    }()};
    h.m().document().setProject(p);
    EXPECT_EQ(thumb.renders(), 2);
    // The first render ends only after the key changed: its image is dropped.
    gate.release();
    // The order matters. waitForDone() blocks this thread until the pool is idle, so whatever the
    // pool hands back to this thread can be taken up only afterwards, in settle().
    Thumbnail::pool().waitForDone();
    settle();
    ASSERT_FALSE(thumb.image().isNull());
    // Blue means the image shown is the one for depth 6. Red would mean the late first render had
    // replaced the newer result.
    EXPECT_EQ(thumb.image().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(gate.offMain);

    // Moving the frame keeps the key: no new render.
    Project moved = h.m().document().project();
    moved.paths = std::vector<VectorPath>{frame.transformed(Transform2D::translation(10, 0))};
    h.m().document().setProject(moved);
    EXPECT_EQ(thumb.renders(), 2);

    // A model whose frame is gone shows no image.
    Project noFrame = h.m().document().project();
    noFrame.paths = std::vector<VectorPath>{};
    PlacedModel again = (*noFrame.models)[0];
    // The depth changes together with the loss of the frame, so the model's key is new as well and
    // the blue image of the old key cannot simply stay.
    again.depth = 7;
    noFrame.models = std::vector<PlacedModel>{again};
    h.m().document().setProject(noFrame);
    Thumbnail::pool().waitForDone();
    settle();
    EXPECT_TRUE(thumb.image().isNull());
}

// A picture's chip decodes and scales the photo on the pool, not while the
// strip is built or painted.
TEST_F(PiecesTest, APictureChipIsDrawnFromAThumbnailMadeOnThePool) {
    testing::ModelHarness h;
    // A plain grey of 30 lets one pixel of the drawn chip show that the photo is there. The 3:2
    // shape, the same as the frame's, makes a size that covers differ from one that fits inside.
    QImage photo(1500, 1000, QImage::Format_Grayscale8);
    photo.fill(30);
    Project p = h.m().document().project();
    const VectorPath frame = testing::rectanglePath(0, 0, 150, 100);
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = frame.id;
    image.png = testing::pngBytes(photo);
    p.paths = std::vector<VectorPath>{frame};
    p.images = std::vector<PlacedImage>{image};
    h.m().document().setProject(p);

    ContextChipView chip(ContextChip{ContextChip::Picture{image.id}, "Picture", InspectorSection::picture}, {},
                         h.m().document(), h.m());
    chip.resize(ContextChipView::side, ContextChipView::side);
    const auto* thumb = chip.findChild<Thumbnail*>();
    ASSERT_NE(thumb, nullptr);
    EXPECT_TRUE(thumb->image().isNull()) << "the photo is not decoded while the chip is made";
    // Until the pool is idle and settle() has run, the chip has no photo, which is what the check
    // before this line relies on.
    Thumbnail::pool().waitForDone();
    settle();
    // The shorter side comes to 32 and the longer keeps the ratio: 1000 becomes 32 and 1500
    // becomes 48. Fitting the longer side to 32 would give 32x21 and leave bare strips.
    EXPECT_EQ(thumb->image().size(), QSize(48, 32)) << "the photo covers the chip, no larger";
    // Beside the symbol the chip shows without a photo.
    EXPECT_NEAR(qGray(chip.grab().toImage().pixel(5, ContextChipView::side / 2)), 30, 3);
    // Moving the frame draws nothing again.
    p.paths = std::vector<VectorPath>{frame.transformed(Transform2D::translation(10, 0))};
    h.m().document().setProject(p);
    EXPECT_EQ(thumb->renders(), 1);
}

TEST_F(PiecesTest, ModelKeyNamesIdDepthMaskAndDetails) {
    Project p = Project::newJob();
    PlacedModel m;
    m.id = Uuid::random();
    m.depth = 12.5;
    p.models = std::vector<PlacedModel>{m};
    const std::string key = Thumbnails::modelKey(p, m.id);
    // rfind() with start 0 can match only at the front, so a result of 0 means "starts with". Only
    // the first fields are pinned, here the id and then "|12.5|0|"; what follows them is free to
    // change.
    EXPECT_EQ(key.rfind(m.id.string() + "|12.5|0|", 0), 0u) << key;
    EXPECT_EQ(Thumbnails::modelKey(p, Uuid::random()), "");
}

// A tool with no behaviour of its own. Its label is built from its id, so "text" reads "Label
// text" and a rail entry can be traced to the tool that caused it.
class NamedTool : public DesignTool {
public:
    explicit NamedTool(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    std::string label() const override { return "Label " + id_; }
    std::string symbol() const override { return "star"; }
    std::string hint() const override { return {}; }

private:
    std::string id_;
};

TEST_F(PiecesTest, ToolRailEntries) {
    testing::ModelHarness h;
    ToolRail rail({.plugins = h.m().plugins(), .assistance = h.m().assistance(), .editing = h.m().editing(), .view = h.m().view(), .changes = h.m()});
    rail.show();
    auto& tools = h.m().plugins().designTools();
    while (!tools.tools().empty()) tools.unregisterTool(tools.tools().front()->id());
    // The registry was emptied above, so the expected lists name just the tools added here. The
    // rail is already showing, so it has to follow the registry as it changes and not read it once
    // when built.
    tools.registerTool(std::make_shared<NamedTool>("select"));
    tools.registerTool(std::make_shared<NamedTool>("text"));
    using V = std::vector<std::string>;
    // "|" is a separator between groups. The lists below also check that an emptied group takes
    // its separator with it, so none is left at the start or the end.
    EXPECT_EQ(rail.entries(), (V{"Show Sidebar", "Chat", "|", "Label select", "Label text", "QR code or barcode…", "|",
                                 "Duplicate", "Delete"}));
    rail.setShowsTools(false);
    EXPECT_EQ(rail.entries(), (V{"Show Sidebar", "Chat"}));
    rail.setExpand({});
    // An empty expand setting removes the sidebar and chat entries. With the tools off as well,
    // nothing remains.
    EXPECT_TRUE(rail.entries().empty());
    rail.setShowsTools(true);
    tools.unregisterTool("text");
    // The barcode entry is gone along with "Label text", while the tool "select" stays.
    EXPECT_EQ(rail.entries(), (V{"Label select", "|", "Duplicate", "Delete"}));
    // Nothing is selected in this test, so there is nothing to duplicate or delete. The buttons
    // stay listed but cannot be clicked.
    EXPECT_FALSE(rail.button("duplicate")->isEnabled());
    EXPECT_FALSE(rail.button("delete")->isEnabled());

    // Clicking the button of the tool that is already active must leave it active, not switch it
    // off.
    h.m().editing().setActiveToolID("select");
    rail.button("tool-select")->click();
    EXPECT_EQ(h.m().editing().activeToolID(), "select");
    // Too short for the big buttons: the small layout.
    rail.resize(ToolRail::bigButton + 12, 80);
    EXPECT_TRUE(rail.compact());
    // The width is the same as in the step before, so the height alone brings the big buttons
    // back. The choice is made again at each of these resizes.
    rail.resize(ToolRail::bigButton + 12, 800);
    EXPECT_FALSE(rail.compact());
}

TEST_F(PiecesTest, PillAndCollapseChevronsPointOppositeWays) {
    FloatingPanelPill top("square.3.layers.3d", "Layers", "3 layers", false, false);
    FloatingPanelPill bottom("square.3.layers.3d", "Layers", "3 layers", true, true);
    // At the same edge a pill and a collapse button are mirror images: at the top the pill points
    // down and the button up, at the bottom the other way round.
    EXPECT_EQ(top.chevron(), "chevron.down");
    EXPECT_EQ(bottom.chevron(), "chevron.up");
    EXPECT_EQ(top.height(), FloatingPanelPill::pillHeight);
    // The dot widens the pill; a longer status widens it rather than cutting it.
    EXPECT_GT(bottom.width(), top.width());
    FloatingPanelPill longer("square.3.layers.3d", "Layers", "3 layers and a long status", false, false);
    EXPECT_GT(longer.width(), top.width());
    PanelCollapseButton onTop("Chat", false, {});
    PanelCollapseButton onBottom("Chat", true, {});
    EXPECT_EQ(onTop.chevron(), "chevron.up");
    EXPECT_EQ(onBottom.chevron(), "chevron.down");
    EXPECT_EQ(onTop.toolTip(), "Collapse Chat");
    EXPECT_EQ(onTop.accessibleName(), "Collapse Chat");
    // The pill's grey is the scheme's secondary grey, which reads at 4.5:1.
    EXPECT_EQ(FloatingPanelPill::secondaryGrey(true), darkPalette().color(QPalette::PlaceholderText));
    // The argument chooses the scheme: true compares with the dark palette, false with the light
    // one. A grey fixed for both schemes would fail one of the two lines.
    EXPECT_EQ(FloatingPanelPill::secondaryGrey(false), lightPalette().color(QPalette::PlaceholderText));
}

TEST_F(PiecesTest, VersionCopyLine) {
    BuildInfo info("1.4.2", 311, "abc1234", false, false, true);
    EXPECT_EQ(VersionCopy::text(info, "Debian GNU/Linux", "12"),
              "Tavren " + info.display() + " on Debian GNU/Linux 12");
    BuildInfo run("1.4.2", 311, "abc1234", false, true, false, std::string("9876"));
    // The label is dereferenced in the next check, and reading an empty optional is undefined, so
    // the test stops here if there is none.
    ASSERT_TRUE(run.runLabel().has_value());
    EXPECT_EQ(VersionCopy::text(run, "Debian GNU/Linux", "12"),
              "Tavren " + run.display() + " on Debian GNU/Linux 12, " + *run.runLabel());

    // The sample holds two traps for a loose search. PRETTY_NAME comes first and ends in NAME, and
    // a commented NAME follows the real one; neither may win. The quotes around the values are
    // dropped.
    const auto os = VersionCopy::parseOsRelease(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n# NAME=x\nID=debian\n");
    EXPECT_EQ(os.name, "Debian GNU/Linux");
    EXPECT_EQ(os.versionID, "12");
    // An unquoted value keeps its space, and a text without VERSION_ID leaves the version empty
    // instead of failing.
    const auto bare = VersionCopy::parseOsRelease("NAME=Arch Linux\n");
    EXPECT_EQ(bare.name, "Arch Linux");
    EXPECT_EQ(bare.versionID, "");
}

TEST_F(PiecesTest, VersionCardShowsTheRunLabelOnlyInAbout) {
    BuildInfo run("1.4.2", 311, "abc1234", false, true, false, std::string("9876"));
    VersionCardContent about(run, true);
    // Same build info as the card above, so the flag alone decides that the run label is left out
    // here.
    VersionCardContent splash(run, false);
    EXPECT_NE(about.findChild<QLabel*>("runLabel"), nullptr);
    EXPECT_EQ(splash.findChild<QLabel*>("runLabel"), nullptr);
    EXPECT_EQ(about.findChild<QLabel*>("version")->text().toStdString(), run.display());
    // The mark keeps its square, centred.
    EXPECT_EQ(TavrenMark::artSquare(QRectF(0, 0, 200, 100)), QRectF(50, 0, 100, 100));
}

TEST_F(PiecesTest, AboutCopyTurnsToCopiedAndBack) {
    // Time passes only through advance(), so the test needs no real waiting. The clock is declared
    // before the view that uses it and so outlives it.
    ManualTaskQueue clock{"about", 0, 0};
    AboutView about(BuildInfo("1.0", 1, "abc", false, false, true), clock);
    auto* button = about.findChild<QPushButton*>("copyVersion");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Copy version");
    about.copyVersion();
    EXPECT_EQ(button->text(), "Copied");
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Tavren "));
    // The label still reads as copied after 1.5 seconds and is back by 1.6, so the delay lies
    // between those two.
    clock.advance(1.5);
    EXPECT_TRUE(about.copied());
    clock.advance(0.1);
    EXPECT_FALSE(about.copied());
    EXPECT_EQ(button->text(), "Copy version");
}

TEST_F(PiecesTest, ImportNotesCardSectionsAndScrolling) {
    std::vector<ImportNote> notes;
    // Sixty notes are meant to need more room than the list may take, so its height must stop at
    // maxListHeight and the rest scrolls.
    for (int i = 0; i < 60; ++i) {
        ImportNote n;
        n.kind = ImportNote::Kind::notes;
        n.text = "Note number " + std::to_string(i);
        notes.push_back(n);
    }
    ImportReport many("Imported big.dxf", notes);
    int done = 0;
    ImportNotesCard card(many, true, [&done] { ++done; });
    EXPECT_EQ(card.width(), ImportNotesCard::cardWidth);
    auto* scroll = card.findChild<QScrollArea*>("importScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->height(), ImportNotesCard::maxListHeight);
    card.findChild<QPushButton*>("ok")->click();
    EXPECT_EQ(done, 1);

    // One note keeps the list well below the cap: the height follows the content and is not fixed
    // at the maximum.
    ImportReport few("Imported sign.svg", {notes[0]});
    ImportNotesCard small(few, true, {});
    EXPECT_LT(small.findChild<QScrollArea*>("importScroll")->height(), 200);
}

// Every section's mark is a character the shipped fonts draw: a missing one
// shows as a box beside each note.
TEST_F(PiecesTest, ImportNotesCardMarksHaveGlyphs) {
    std::vector<ImportNote> notes;
    // One note of each kind listed here, so the card draws the mark of each of their sections.
    for (ImportNote::Kind kind : {ImportNote::Kind::check, ImportNote::Kind::imported, ImportNote::Kind::notImported,
                                  ImportNote::Kind::notes}) {
        ImportNote n;
        n.kind = kind;
        n.text = "A line of the part's notes";
        notes.push_back(n);
    }
    ImportNotesCard card(ImportReport("Imported bracket.step", notes), false, {});
    card.show();
    settle();
    // Only the "no glyph" faults are collected. Other layout faults of the card do not decide this
    // test.
    std::vector<testing::Fault> missing;
    for (const testing::Fault& f : testing::layoutFaults(&card))
        if (f.what.contains("no glyph")) missing.push_back(f);
    EXPECT_TRUE(missing.empty()) << testing::faultLines(missing);
}

TEST_F(PiecesTest, NumbersKeepTheirPointUnderADecimalCommaLocale) {
    // What QApplication does under LANG=de_DE.UTF-8, then what the application undoes.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    // Has to follow the setlocale() call, which sets the number format along with everything else.
    // The format decides how strtod and printf read and write a decimal mark.
    QuarnApp::keepDecimalPoint();
    Project p = Project::newJob();
    // 123.25 is exact in binary, so the decoded width can be compared for equality after the round
    // trip.
    p.job.width = 123.25;
    Layer depth(Uuid::random(), "3,5 mm", "#FF0000");
    p.layers = std::vector<Layer>{depth};
    const std::string saved = p.encoded();
    EXPECT_NE(saved.find("123.25"), std::string::npos);
    const Project back = Project::decode(saved);
    EXPECT_EQ(back.job.width, 123.25);
    const auto d = (*back.layers)[0].nameDepth(Units::millimeters);
    // A comma is no decimal mark in layer names: the depth is the number after it,
    // as without the locale; a comma-reading strtod would give 3.5.
    ASSERT_TRUE(d.has_value());
    EXPECT_DOUBLE_EQ(*d, 5);
    // With a decimal comma, strtod would stop at the point and return 6.
    EXPECT_DOUBLE_EQ(std::strtod("6.5", nullptr), 6.5);

    // G-code written under the locale keeps its decimal points.
    PostToolpath cut;
    cut.spec.name = "Cut";
    cut.spec.kind = "profile";
    cut.spec.tool.diameter = 6.35;
    cut.spec.tool.feedRate = 1000.5;
    cut.spec.tool.plungeRate = 300;
    cut.result.tool = cut.spec.tool;
    // A rapid above the work, a plunge to -1.5 and a feed to x 40.75. The quarters and halves give
    // the posts fractions to write, which the check for a point needs.
    cut.result.moves = {Move(MoveKind::rapid, {12.5, 7.25, 5}), Move(MoveKind::plunge, {12.5, 7.25, -1.5}),
                        Move(MoveKind::feed, {40.75, 7.25, -1.5})};
    for (const PostProcessor& post : PostProcessor::builtins()) {
        SCOPED_TRACE(post.id);
        const std::string gcode = post.render(back.job, {cut});
        // Outside comments no word may hold a comma, and fractions keep a point.
        std::istringstream lines(gcode);
        // Guards against an empty success: a post that dropped its fractions would hold no comma
        // either, so at least one digit-point-digit must turn up in its output.
        bool fraction = false;
        for (std::string line; std::getline(lines, line);) {
            std::string words;
            // Counts open brackets so that comments are left out. "(" raises it before the
            // character is judged and ")" lowers it afterwards, so the brackets go too: "G1 (a, b)
            // X12.5;c, d" leaves "G1  X12.5". A stray ")" cannot take it below zero, which would
            // hide the rest of the line.
            int depth = 0;
            for (char c : line) {
                if (c == ';') break;
                if (c == '(') ++depth;
                if (depth == 0) words += c;
                if (c == ')' && depth > 0) --depth;
            }
            EXPECT_EQ(words.find(','), std::string::npos) << line;
            // Starts at 1 and stops one short of the end, so both neighbours exist. Writing i + 1
            // < size() also holds for an empty line, where size() - 1 would wrap round to a huge
            // number.
            for (std::size_t i = 1; i + 1 < words.size(); ++i)
                if (words[i] == '.' && std::isdigit(static_cast<unsigned char>(words[i - 1])) &&
                    std::isdigit(static_cast<unsigned char>(words[i + 1])))
                    fraction = true;
        }
        EXPECT_TRUE(fraction);
    }
    // The locale belongs to the process, so it must not stay German for the tests that run after
    // this one.
    std::setlocale(LC_ALL, "C");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

using testing::settle;

// The map's rows of one kind, each as "text|enabled".
QStringList mapRows(const QString& map, const QString& kind) {
    QStringList rows;
    for (const QString& line : map.split('\n', Qt::SkipEmptyParts)) {
        // Empty parts are kept here, unlike in the split into lines, so a blank field does not
        // shift the ones after it.
        const QStringList f = line.split('\t');
        // The size is checked before any field is read. Field 8 is the text and 5 the enabled
        // flag; 9 and 10 are added only when filled, so a plain button reads "Create|1" and a
        // ticked box "Add tabs|1|1".
        if (f.size() == 11 && f[0] == kind)
            rows << f[8] + "|" + f[5] + (f[9].isEmpty() ? "" : "|" + f[9]) + (f[10].isEmpty() ? "" : "|" + f[10]);
    }
    return rows;
}

TEST(WidgetMapTest, ListsWhatShowsByTheTextTheUserReads) {
    testing::shellApp();
    QWidget window;
    window.setWindowTitle("Array");
    window.resize(300, 200);
    auto* create = new QPushButton("&Create", &window);
    create->move(10, 10);
    auto* tabs = new QCheckBox("Add tabs", &window);
    tabs->move(10, 30);
    tabs->setChecked(true);
    auto* hidden = new QPushButton("Hidden", &window);
    // Hidden explicitly, so showing the window later does not show this button with its siblings.
    hidden->hide();
    auto* area = new QScrollArea(&window);
    area->setGeometry(10, 50, 200, 100);
    auto* long_ = new QWidget;
    // The content is 1000 high in an area of 100, so without scrolling the button at y 10 can be
    // seen and the one at y 900 cannot.
    long_->resize(180, 1000);
    auto* below = new QPushButton("Far below", long_);
    below->move(0, 900);
    auto* near = new QPushButton("Near the top", long_);
    near->move(0, 10);
    area->setWidget(long_);
    window.show();
    QMenu menu;
    // The map must give "Array…": without the mnemonic mark and without the shortcut, which Qt
    // menus take from the text after the tab.
    menu.addAction("&Array…\tCtrl+R");
    menu.addSeparator();
    menu.addAction("Paste")->setEnabled(false);
    // popup() returns at once, where exec() would block until the menu closed, so the map can be
    // taken while the menu is open.
    menu.popup(window.mapToGlobal(QPoint(50, 50)));
    settle(8);

    const QString map = WidgetMap::describe();
    // The separator gives no row, and the disabled entry is listed with 0 instead of being left
    // out.
    EXPECT_EQ(mapRows(map, "menu-row"), (QStringList{"Array…|1", "Paste|0"}));
    const QStringList buttons = mapRows(map, "button");
    EXPECT_TRUE(buttons.contains("Create|1")) << map.toStdString();
    EXPECT_TRUE(buttons.contains("Near the top|1")) << map.toStdString();
    EXPECT_TRUE(buttons.contains("Add tabs|1|1")) << "a check box says whether it is ticked";
    EXPECT_FALSE(buttons.contains("Hidden|1"));
    EXPECT_FALSE(buttons.contains("Far below|1")) << "scrolled out of its area";
    // The open menu comes first, so a row is found before a button of the same name behind it.
    EXPECT_TRUE(map.startsWith("popup\t")) << map.toStdString();
    EXPECT_TRUE(map.section('\n', 1).startsWith("menu-row\t"));
    // Its row sits where the menu draws it, in screen coordinates.
    for (const QString& line : map.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f[0] == "menu-row" && f[8] == "Array…") {
            // Fields 1 to 4 are left, top, width and height on the screen. The menu's own action
            // geometry is mapped to the screen to compare with them.
            const QRect row(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
            EXPECT_EQ(row.center(), menu.mapToGlobal(menu.actionGeometry(menu.actions().front()).center()));
        }
        if (f[0] == "button" && f[8] == "Create") {
            // Field 6 holds the title of the window the button is in.
            EXPECT_EQ(f[6], "Array");
            EXPECT_EQ(QPoint(f[1].toInt(), f[2].toInt()), create->mapToGlobal(QPoint(0, 0)));
        }
    }
    menu.close();
}

TEST(WidgetMapTest, RewritesItsFileWhenWhatShowsChanges) {
    testing::shellApp();
    QTemporaryDir dir;
    const QString path = dir.filePath("widgets.map");
    QWidget window;
    auto* button = new QPushButton("Run", &window);
    auto* stop = new QPushButton("Stop", &window);
    stop->move(0, 40);
    window.show();
    settle();
    window.activateWindow();
    // Qt gives the keyboard to a widget only in the active window, so without this wait no row
    // could report the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    WidgetMap map(path);
    map.write();
    auto read = [&] {
        // The file may still be waiting to be written when write() returns. Finishing the pending
        // writes first keeps the test from reading an old or absent file.
        finishWritesLater();
        QFile f(path);
        // A file that cannot be opened gives an empty text, so the comparison of rows fails
        // instead of reading from a closed file.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The button with the keys says so: walks move by Tab and look where the keys went.
    EXPECT_EQ(mapRows(read(), "button"), (QStringList{"Run|1|focus", "Stop|1"}));
    button->setText("Pause");
    button->setEnabled(false);
    // Set after the first button is disabled: Qt moves the focus off a disabled widget by itself,
    // and this fixes where it ends up.
    stop->setFocus();
    map.write();
    EXPECT_EQ(mapRows(read(), "button"), (QStringList{"Pause|0", "Stop|1|focus"}));
}

} // namespace
} // namespace quarn
