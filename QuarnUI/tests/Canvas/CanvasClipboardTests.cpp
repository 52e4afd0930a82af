/*
 * Exercises copying, pasting, dropping and placing on the canvas, using the real application
 * clipboard and a model with a fake file dialog. Vector pastes take effect within the call, while
 * pictures are decoded on pool threads and land later, so picture tests start a placing and then
 * wait in the event loop. A later fixture swaps the installed image codec for one that records
 * threads and can hold back one picture, which fixes the order in which decodings finish. The last
 * tests read the context menu's entries and run them against the same selection and clipboard.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QThread>

#include "QuarnCore/Import/SVG/SVGImporter.h"
#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::canvasJob;
using testing::CanvasFixture;
using testing::rectanglePath;

// One object shared by the whole process, so its contents carry over from test to test unless
// cleared. It needs the application object to exist.
QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

// A flat grey picture, so its bytes depend on the size alone. Tests that hold back one picture by
// its bytes must therefore give the other picture a different size.
QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(120);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::vector<std::uint8_t> bytesOfArray(const QByteArray& a) {
    return std::vector<std::uint8_t>(a.begin(), a.end());
}

// A file of the given bytes in the folder; its path.
QString writtenFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    // An empty path means the file could not be opened, and callers check for that. The file is
    // flushed and closed when f goes out of scope, before a caller can use the path.
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

// The corner of the box around all the paths together, not of the first one. World y points up, so
// the smallest y is the lower edge.
Vec2 lowerLeft(const std::vector<VectorPath>& paths) {
    Rect2 r = Rect2::empty;
    for (const VectorPath& p : paths) r = r.unionWith(p.bounds());
    return r.minPoint();
}

struct ClipboardCanvas : CanvasFixture {
    // Keeps one test's clipboard from deciding what another can paste. The context menu test
    // relies on this when it expects Paste to be disabled.
    ClipboardCanvas() { clipboard().clear(); }
    std::vector<VectorPath> selected() { return m().editing().selectedPaths(); }
    // Pictures are decoded on the pool and land as the event loop turns.
    bool landed(std::size_t pictures) {
        // Compares with the total number of pictures in the project, not with the number added
        // since the last call. False means the wait ran out, also when more pictures landed than
        // asked for.
        return testing::waitUntil(m(), [&] { return m().document().project().images->size() == pictures; });
    }
    bool alerted() {
        // True at once if an older alert is still up, so clear the alert before waiting for a
        // second one.
        return testing::waitUntil(m(), [&] { return m().messages().alert().has_value(); });
    }
    // Every placing started has landed or alerted.
    bool placed() {
        // Tells that nothing is pending any more, not whether it worked. Use it where no picture
        // is expected and landed() would prove nothing.
        return testing::waitUntil(m(), [&] { return !m().editing().placingPicture(); });
    }
};

TEST_F(ClipboardCanvas, RepeatedPastesStepAwayDiagonally) {
    struct Case {
        Units units;
        double nudge;
    };
    // Path coordinates stay in millimetres for both units, so the inch nudge is a quarter inch,
    // 6.35 mm. In the metric case the third paste has its left edge at 115 and its lower edge at
    // 85.
    for (const Case& c : std::vector<Case>{{Units::millimeters, 5}, {Units::inches, 6.35}}) {
        m().document().setProject(Project(canvasJob(600, 400, c.units)));
        const VectorPath r = rectanglePath(100, 100, 20, 10);
        // The true selects the added path, which is what copy() then takes.
        m().editing().addPaths({r}, true, "Draw");
        view->copy();
        for (int n = 1; n <= 3; ++n) {
            view->paste();
            const std::vector<VectorPath> pasted = selected();
            ASSERT_EQ(pasted.size(), 1u);
            // The copy needs an id of its own, or it would clash with the original in selections
            // and lookups.
            EXPECT_NE(pasted[0].id, r.id);
            EXPECT_NEAR(pasted[0].bounds().minX, 100 + n * c.nudge, 1e-9) << n;
            EXPECT_NEAR(pasted[0].bounds().minY, 100 - n * c.nudge, 1e-9) << n;
        }
        EXPECT_EQ(m().document().undoLabel(), "Paste");
        // Copying again starts the count over.
        m().editing().setSelection({r.id});
        // The original is selected again first, as each paste moves the selection to its result.
        // The next paste then lands at one nudge from 100, not at four.
        view->copy();
        view->paste();
        EXPECT_NEAR(selected()[0].bounds().minX, 100 + c.nudge, 1e-9);
    }
}

TEST_F(ClipboardCanvas, CopyWritesOwnVectorsAndSvgTextThroughTheRealClipboard) {
    const VectorPath a = rectanglePath(10, 10, 20, 10);
    const VectorPath b = rectanglePath(50, 10, 5, 5);
    m().editing().addPaths({a, b}, true, "Draw");
    view->copy();
    const QMimeData* mime = clipboard().mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat("com.quarn.vectors"));
    // Malformed JSON throws here and fails the test, so the checks below can assume a parsed
    // document.
    const auto json = nlohmann::json::parse(mime->data("com.quarn.vectors").toStdString());
    EXPECT_EQ(json.at("formatVersion"), 1);
    EXPECT_EQ(json.at("paths").size(), 2u);
    EXPECT_TRUE(mime->text().startsWith("<svg") || mime->text().contains("<svg"));
    EXPECT_TRUE(view->canPaste());

    // An empty selection leaves the clipboard as it was.
    clipboard().setText("keep me");
    settle();
    m().editing().setSelection({});
    // Copying nothing must not clear what another program put on the clipboard.
    view->copy();
    EXPECT_EQ(clipboard().text(), "keep me");
    EXPECT_FALSE(view->canPaste());
}

TEST_F(ClipboardCanvas, CanPasteFollowsTheClipboardAndSniffsOnlyTheStartOfText) {
    struct Case {
        const char* what;
        QString text;
        bool canPaste;
    };
    const QString svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' viewBox='0 0 10 10'>"
                        "<rect x='1' y='1' width='5' height='5'/></svg>";
    // The 2000 characters in front push the tag out of the part that is examined, so the third row
    // is refused although it holds a complete drawing. The last row shows that leading spaces and
    // letter case don't matter, and that a drawing without shapes still counts as pasteable.
    for (const Case& c : std::vector<Case>{{"plain", "hello", false},
                                           {"svg", svg, true},
                                           {"late svg", QString(2000, 'x') + svg + QString(8000, 'y'), false},
                                           {"upper case", "  <SVG></SVG>", true}}) {
        clipboard().setText(c.text);
        settle();
        EXPECT_EQ(view->canPaste(), c.canPaste) << c.what;
    }
    // Late SVG is not pasted either.
    clipboard().setText(QString(2000, 'x') + svg);
    view->paste();
    EXPECT_TRUE(m().document().project().paths.empty());
}

TEST_F(ClipboardCanvas, SvgFarOffTheSheetLandsOneNudgeIn) {
    // Drawn at 1000 mm and beyond; the importer makes y up from the page's top.
    clipboard().setText("<svg xmlns='http://www.w3.org/2000/svg' width='2000mm' height='2000mm' viewBox='0 0 2000 2000'>"
                        "<rect x='1000' y='10' width='20' height='10'/><rect x='1030' y='10' width='5' height='5'/></svg>");
    settle();
    view->paste();
    const std::vector<VectorPath> pasted = selected();
    // Both rectangles start at x = 1000 or beyond, outside a sheet 600 mm wide. They are moved
    // together: the lower left corner of their common box goes to (5, 5), and a shared group keeps
    // them as one object.
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_NEAR(lowerLeft(pasted).x, 5, 1e-6);
    EXPECT_NEAR(lowerLeft(pasted).y, 5, 1e-6);
    EXPECT_TRUE(pasted[0].groupID && pasted[0].groupID == pasted[1].groupID);
    EXPECT_EQ(m().editing().activeToolID(), SelectTool::toolID);

    // Overlapping the sheet by a millimetre (world y 290…300 on a page 1000 mm high): left where it is.
    clipboard().setText("<svg xmlns='http://www.w3.org/2000/svg' width='1000mm' height='1000mm' viewBox='0 0 1000 1000'>"
                        "<rect x='599' y='700' width='20' height='10'/></svg>");
    settle();
    view->paste();
    // The rectangle runs from x = 599 to 619 and the sheet ends at 600, so one millimetre of
    // overlap is enough to keep its drawn position.
    EXPECT_NEAR(selected()[0].bounds().minX, 599, 1e-6);
}

TEST_F(ClipboardCanvas, SvgWithEntityDeclarationsPastesNothing) {
    clipboard().setText("<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
                        "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm'><text>&x;</text>"
                        "<rect x='1' y='1' width='5' height='5'/></svg>");
    settle();
    view->paste();
    // The declaration turns down the whole document: even the ordinary rectangle beside the text
    // is not added, and no empty undo step is left behind.
    EXPECT_TRUE(m().document().project().paths.empty());
    EXPECT_TRUE(m().document().undoHistory().empty());
}

TEST_F(ClipboardCanvas, SvgImportWarningsShowOnePastedCard) {
    const QString rect = "<rect x='1' y='1' width='5' height='5'/>";
    clipboard().setText("<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>" +
                        rect + "</svg>");
    settle();
    view->paste();
    // The first paste has no text element and raises no alert, so the card after the second one
    // must come from the text.
    EXPECT_FALSE(m().messages().alert());
    clipboard().setText("<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>" +
                        rect + "<text x='5' y='5'>Hi</text></svg>");
    settle();
    view->paste();
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Pasted");
    ASSERT_TRUE(m().messages().alert()->report);
    EXPECT_EQ(m().messages().alert()->report->lines(ImportNote::Kind::notes),
              (std::vector<std::string>{std::string(SVGImporter::textWarning)}));
    // One rectangle from each paste: the warning doesn't stop the shapes that could be read.
    EXPECT_EQ(m().document().project().paths.size(), 2u);
}

TEST_F(ClipboardCanvas, PasteAtAPointCentresThePasteAndKeepsTheCount) {
    const VectorPath r = rectanglePath(100, 100, 20, 10);
    m().editing().addPaths({r}, true, "Draw");
    view->copy();
    m().editing().paste(Vec2{300, 200});
    // A paste at a point doesn't use up a nudge. The plain paste after it is still the first one,
    // at 100 + 5.
    EXPECT_EQ(m().editing().pasteCount(), 0);
    EXPECT_EQ(selected()[0].bounds().center(), (Vec2{300, 200}));
    view->paste();
    EXPECT_NEAR(selected()[0].bounds().minX, 105, 1e-9);
}

TEST_F(ClipboardCanvas, PicturesFromTheClipboard) {
    // PNG data with no file: named "Pasted image".
    auto* mime = new QMimeData;
    mime->setData("image/png", pngOf(300, 200));
    clipboard().setMimeData(mime);
    settle();
    EXPECT_TRUE(view->canPaste());
    view->paste();
    ASSERT_TRUE(landed(1));
    EXPECT_EQ(m().document().project().images->front().name, "Pasted image");
    EXPECT_EQ(m().document().undoLabel(), "Paste image");

    // A text file as the only file: no picture qualifies, the PNG data is not consulted.
    QTemporaryDir dir;
    const QString text = writtenFile(dir, "notes.txt", "hello");
    ASSERT_FALSE(text.isEmpty());
    mime = new QMimeData;
    // File URLs take precedence over picture data on the same clipboard. Since the text file
    // doesn't qualify, the valid PNG next to it is left alone.
    mime->setUrls({QUrl::fromLocalFile(text)});
    mime->setData("image/png", pngOf(30, 20));
    clipboard().setMimeData(mime);
    settle();
    EXPECT_FALSE(view->canPaste());
    view->paste();
    // Waits before counting, since a picture wrongly started would not have landed yet and the
    // count would still be 1.
    ASSERT_TRUE(placed());
    EXPECT_EQ(m().document().project().images->size(), 1u);
}

// An empty at means the middle of the material. The frame is the expected rectangle in world
// millimetres, given as left, bottom, right, top.
struct PlacingCase {
    const char* what;
    int pixelsWide, pixelsHigh;
    std::optional<Vec2> at;
    Rect2 frame;
};

TEST_F(ClipboardCanvas, PlacedPicturesFillEightyPercentOfTheTighterDirection) {
    // The sheet is 600 × 400, so a picture may take up 480 × 320. At 3:2 both limits are met. At
    // 1:2 the height stops it at 320, which makes it 160 wide, from 220 to 380 around the middle.
    // The last row has a tenth of the first row's pixels per side and gets the same size, so
    // resolution has no influence.
    const std::vector<PlacingCase> cases{
        {"3:2", 3000, 2000, std::nullopt, Rect2(60, 40, 540, 360)},
        {"1:2", 1000, 2000, std::nullopt, Rect2(220, 40, 380, 360)},
        {"at origin", 300, 200, Vec2{0, 0}, Rect2(-240, -160, 240, 160)},
    };
    std::size_t count = 0;
    for (const PlacingCase& c : cases) {
        // True means the picture was accepted for decoding, not that it is in the project. That is
        // why landed() follows with the new total.
        ASSERT_TRUE(m().editing().placeImage(bytesOfArray(pngOf(c.pixelsWide, c.pixelsHigh)), "p.png", c.at, "Place image p.png"))
            << c.what;
        ASSERT_TRUE(landed(++count)) << c.what;
        const PlacedImage& placed = m().document().project().images->back();
        const VectorPath& frame = *m().document().project().path(placed.frameID);
        // The corners are compared in order, starting at the lower left and going
        // counterclockwise, so a frame with the right bounds but another start or direction fails.
        EXPECT_EQ(frame.points(), (std::vector<Vec2>{{c.frame.minX, c.frame.minY}, {c.frame.maxX, c.frame.minY},
                                                       {c.frame.maxX, c.frame.maxY}, {c.frame.minX, c.frame.maxY}}))
            << c.what;
        EXPECT_EQ(m().editing().selection(), (Project::IDSet{frame.id})) << c.what;
        EXPECT_EQ(m().document().undoLabel(), "Place image p.png");
    }
    // A 6000 × 4000 photo is kept as a 3000 × 2000 grey picture.
    ASSERT_TRUE(m().editing().placeImage(bytesOfArray(pngOf(6000, 4000)), "big.png", std::nullopt, "Place image big.png"));
    ASSERT_TRUE(landed(++count));
    QImage stored;
    const auto& png = m().document().project().images->back().png;
    // Reads back the PNG kept in the project, as the frame's size in millimetres would not reveal
    // the reduction.
    ASSERT_TRUE(stored.loadFromData(png->data(), static_cast<int>(png->size())));
    EXPECT_EQ(stored.size(), QSize(3000, 2000));
}

TEST_F(ClipboardCanvas, PlacingFromThePanelCentresOnTheMaterialAndShowsToolpaths) {
    QTemporaryDir dir;
    const QString file = writtenFile(dir, "logo.png", pngOf(200, 200));
    ASSERT_FALSE(file.isEmpty());
    // The fake dialog answers from this list. It gets one path, so the second placeImage() below
    // finds nothing to return and acts like a cancelled panel.
    h.dialogs.files.push_back(file.toStdString());
    m().editing().placeImage();
    ASSERT_TRUE(landed(1));
    const VectorPath& frame = *m().document().project().path(m().document().project().images->front().frameID);
    // A square is limited by the height: 320 on a side, centred on (300, 200), gives 140 to 460
    // across and 40 to 360 up.
    EXPECT_EQ(frame.bounds(), Rect2(140, 40, 460, 360));
    EXPECT_EQ(m().document().undoLabel(), "Place image logo.png");
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::toolpaths);
    // Cancelling the panel does nothing.
    m().editing().placeImage();
    EXPECT_FALSE(m().editing().placingPicture());
    EXPECT_EQ(m().document().project().images->size(), 1u);
}

TEST_F(ClipboardCanvas, UnreadablePicturesAlertAndAddNothing) {
    QTemporaryDir dir;
    const QString fake = writtenFile(dir, "fake.png", "this is text");
    ASSERT_FALSE(fake.isEmpty());
    // The name ends in .png but the content is text, so the failure comes from decoding and not
    // from the file type.
    m().editing().placeImageFile(fake.toStdString(), std::nullopt);
    ASSERT_TRUE(alerted());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't place the picture");
    EXPECT_EQ(m().messages().alert()->message, GrayImage::DecodeError().what());
    EXPECT_TRUE(m().document().undoHistory().empty());
    EXPECT_FALSE(m().editing().placingPicture());

    // Larger than the cap: refused from its size, never read (the file is sparse).
    const QString huge = dir.filePath("huge.png");
    QFile g(huge);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // One byte past the limit, the smallest size that has to be refused.
    ASSERT_TRUE(g.resize(Editing::maxPastedBytes + 1));
    g.close();
    // The first alert is still up. If it stayed, alerted() would return at once and the checks
    // would read the old message.
    m().messages().setAlert(std::nullopt);
    m().editing().placeImageFile(huge.toStdString(), std::nullopt);
    ASSERT_TRUE(alerted());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't place the picture");
    EXPECT_EQ(m().messages().alert()->message, "The file “huge.png” is too large to place (more than 256 MB).");
    EXPECT_TRUE(m().document().project().images->empty());

    // Bytes over the cap are refused before any work starts.
    m().messages().setAlert(std::nullopt);
    // Refused within the call: it returns false and the alert is already there, so no wait is
    // needed. The message has no file name here, unlike the one for a file on disk.
    EXPECT_FALSE(m().editing().placeImage(std::vector<std::uint8_t>(Editing::maxPastedBytes + 1), "big.png",
                                          std::nullopt, "Place image big.png"));
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->message, "The picture is too large to place (more than 256 MB).");
    EXPECT_FALSE(m().editing().placingPicture());
}

TEST_F(ClipboardCanvas, DroppedPicturesLandOnTheDropPoint) {
    QTemporaryDir dir;
    // The suffix is in capitals and follows another picture suffix, yet the file has to count as a
    // picture and keep its full name in the undo label.
    const QString file = writtenFile(dir, "Photo.JPG.PNG", pngOf(300, 200));
    ASSERT_FALSE(file.isEmpty());
    // Tab and tool are set to something other than the expected result, so the checks after the
    // drop show a real change.
    m().view().setSidebarTab(SidebarTab::history);
    m().editing().setActiveToolID("rectangle");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file)});
    ASSERT_TRUE(CanvasView::dropContents(files));
    EXPECT_EQ(CanvasView::dropContents(files)->kind, CanvasView::Drop::Kind::pictures);
    const QPointF dropAt(400, 300);
    ASSERT_TRUE(view->performDrop(files, dropAt));
    ASSERT_TRUE(landed(1));
    // The drop point is in view coordinates and the frame in world ones. The conversion holds
    // because the test doesn't pan or zoom between the drop and this line.
    const Vec2 world = view->toWorld(dropAt);
    const VectorPath& frame = *m().document().project().path(m().document().project().images->front().frameID);
    EXPECT_NEAR(frame.bounds().center().x, world.x, 1e-9);
    EXPECT_NEAR(frame.bounds().center().y, world.y, 1e-9);
    EXPECT_EQ(m().document().undoLabel(), "Place image Photo.JPG.PNG");
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::design);
    EXPECT_EQ(m().editing().activeToolID(), SelectTool::toolID);

    // Image data: "Dropped image".
    QMimeData data;
    data.setData("image/png", pngOf(30, 20));
    ASSERT_TRUE(view->performDrop(data, dropAt));
    ASSERT_TRUE(landed(2));
    EXPECT_EQ(m().document().project().images->back().name, "Dropped image");

    // A deleted file alerts and the drop still counts as performed.
    QMimeData gone;
    gone.setUrls({QUrl::fromLocalFile(dir.filePath("gone.png"))});
    m().messages().setAlert(std::nullopt);
    // The file is read after the drop has been accepted, so the result is true and the failure
    // shows up later as an alert.
    EXPECT_TRUE(view->performDrop(gone, dropAt));
    ASSERT_TRUE(alerted());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't place the picture");

    // Other files belong to the window's import route: the canvas refuses them.
    QMimeData mixed;
    // One file that isn't a picture makes the whole drop a file drop, the picture included. The
    // kind comes from the names alone: drawing.svg is not written to the folder.
    mixed.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.filePath("drawing.svg"))});
    EXPECT_EQ(CanvasView::dropContents(mixed)->kind, CanvasView::Drop::Kind::files);
    EXPECT_FALSE(view->performDrop(mixed, dropAt));
    QMimeData nothing;
    nothing.setText("hello");
    EXPECT_FALSE(CanvasView::dropContents(nothing));
}

// The installed codec, watched: which threads hand over picture rows, and a
// gate that holds the decoding of one picture until the test opens it.
class WatchedCodec final : public ImageCodec {
public:
    explicit WatchedCodec(std::shared_ptr<const ImageCodec> inner) : inner_(std::move(inner)) {}
    // Passed straight through: a call to decode() is neither held by the gate nor counted.
    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data, std::int64_t maxPixels) const override {
        return inner_->decode(data, maxPixels);
    }
    bool decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const override {
        // Compares the full contents, so an equal copy of the picture is held as well. An empty
        // held switches the gate off.
        const bool gated = !held.empty() && std::equal(data.begin(), data.end(), held.begin(), held.end());
        if (gated) {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate lets a decoding pass when the gate was opened before it got here.
            // After 20 seconds it goes on regardless, so a test that doesn't open the gate fails
            // instead of hanging.
            opened_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
        }
        // A copy with one callback replaced, so the sink's other members reach the inner codec
        // unchanged. The lambda refers to the caller's sink and must not be used after this call
        // returns.
        GrayRowSink counted = sink;
        counted.row = [&](std::int64_t y, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha) {
            (QThread::currentThread() == qApp->thread() ? rowsOnMain : rowsElsewhere)++;
            return sink.row(y, grey, alpha);
        };
        const bool ok = inner_->decodeRows(data, maxPixels, counted);
        // Raised on failure too. Tests wait on it to know that a decoding is over, including that
        // of bytes which are no picture.
        ++finished;
        return ok;
    }
    void openGate() {
        // The flag changes under the lock, otherwise a decoder could check it, miss the
        // notification and sleep until its time ran out. The gate can't be closed again.
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Set it before starting a placing, because decoding threads read it without the lock.
    std::vector<std::uint8_t> held; // the picture whose decoding waits for the gate
    // Atomic because pool threads add to them while the test reads them, and mutable because the
    // codec's decoding methods are const.
    mutable std::atomic<int> rowsOnMain{0}, rowsElsewhere{0}, finished{0};

private:
    std::shared_ptr<const ImageCodec> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

struct WatchedPlacing : ClipboardCanvas {
    // Must be declared before codec, which wraps it: the initialisers run in declaration order,
    // ahead of the constructor body that installs the wrapper.
    std::shared_ptr<const ImageCodec> previous = ImageCodec::current();
    std::shared_ptr<WatchedCodec> codec = std::make_shared<WatchedCodec>(previous);
    WatchedPlacing() { ImageCodec::install(codec); }
    ~WatchedPlacing() override {
        // The order matters. The gate is opened first so that a held decoding can end, then
        // pending placings are waited for, and the former codec goes back last, when no placing is
        // still using the watched one.
        codec->openGate();
        placed();
        ImageCodec::install(previous);
    }
};

TEST_F(WatchedPlacing, ThePictureIsDecodedOffTheMainThreadAndLandsAsOneUndoStep) {
    // Taken as a baseline, so that the later checks tell one added undo step from two.
    const std::size_t before = m().document().undoHistory().size();
    ASSERT_TRUE(m().editing().placeImage(bytesOfArray(pngOf(1500, 1000)), "photo.png", std::nullopt,
                                         "Place image photo.png"));
    // Back before the picture is in: the badge names it, the document is as it was.
    EXPECT_EQ(m().editing().placingPicture(), "photo.png");
    EXPECT_TRUE(m().document().project().images->empty());
    EXPECT_EQ(m().document().undoHistory().size(), before);

    ASSERT_TRUE(landed(1));
    EXPECT_EQ(codec->rowsOnMain, 0);
    // The picture is 1000 pixels high, so each row was handed over once, with none on the main
    // thread.
    EXPECT_EQ(codec->rowsElsewhere, 1000);
    EXPECT_FALSE(m().editing().placingPicture());
    const PlacedImage& placed = m().document().project().images->front();
    EXPECT_EQ(m().editing().selection(), (Project::IDSet{placed.frameID}));
    EXPECT_EQ(m().document().undoLabel(), "Place image photo.png");
    EXPECT_EQ(m().document().undoHistory().size(), before + 1);

    // A single undo takes back both the picture and its frame path, which shows they were added in
    // one step.
    m().document().undo();
    EXPECT_TRUE(m().document().project().images->empty());
    EXPECT_TRUE(m().document().project().paths.empty());
}

TEST_F(WatchedPlacing, TwoPlacingsLandInOrderSizedFromTheJobAsItIsThen) {
    const QByteArray first = pngOf(1000, 2000);
    // Comes before the first placeImage(), or its decoding might slip through before the gate
    // applies.
    codec->held = bytesOfArray(first);
    ASSERT_TRUE(m().editing().placeImage(bytesOfArray(first), "tall.png", std::nullopt, "Place image tall.png"));
    ASSERT_TRUE(m().editing().placeImage(bytesOfArray(pngOf(300, 200)), "wide.png", std::nullopt, "Place image wide.png"));
    // The second is decoded first, and waits for the first.
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return codec->finished >= 1; }));
    // Gives a picture that lands out of turn the chance to do so, otherwise the emptiness check
    // below would prove little.
    settle();
    EXPECT_TRUE(m().document().project().images->empty());
    EXPECT_EQ(m().editing().placingPicture(), "tall.png");
    // The material grows meanwhile.
    m().document().mutate("Job setup", [](Project& p) { p.job.height = 1000; });
    codec->openGate();
    ASSERT_TRUE(landed(2));
    const Project& p = m().document().project();
    EXPECT_EQ(p.images->at(0).name, "tall.png");
    EXPECT_EQ(p.images->at(1).name, "wide.png");
    // On 600 × 1000 mm, not 600 × 400: 80 % of the height, 800 mm, and half that across.
    EXPECT_EQ(p.path(p.images->at(0).frameID)->bounds(), Rect2(100, 100, 500, 900));
    // Each landing replaces the selection, so the picture that landed last is the one left
    // selected.
    EXPECT_EQ(m().editing().selection(), (Project::IDSet{p.images->at(1).frameID}));
    // The two placings are separate undo steps: one undo removes wide.png and leaves tall.png in
    // place.
    m().document().undo();
    EXPECT_EQ(m().document().project().images->size(), 1u);
    EXPECT_EQ(m().document().undoLabel(), "Place image tall.png");
}

TEST_F(WatchedPlacing, AFailureWaitsItsTurnAndLeavesTheNextPicture) {
    const QByteArray first = pngOf(400, 400);
    codec->held = bytesOfArray(first);
    ASSERT_TRUE(m().editing().placeImage(bytesOfArray(first), "first.png", std::nullopt, "Place image first.png"));
    const std::string text = "not a picture";
    ASSERT_TRUE(m().editing().placeImage(std::vector<std::uint8_t>(text.begin(), text.end()), "bad.png", std::nullopt,
                                         "Place image bad.png"));
    // The bad bytes fail to decode while first.png is still held, so the failure is already known
    // when the next check expects no alert.
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return codec->finished >= 1; }));
    settle();
    EXPECT_FALSE(m().messages().alert()) << "the failure waits for the picture before it";
    codec->openGate();
    ASSERT_TRUE(alerted());
    EXPECT_EQ(m().messages().alert()->title, "Couldn't place the picture");
    EXPECT_EQ(m().messages().alert()->message, GrayImage::DecodeError().what());
    // No landed() is needed: results are handled in order, so the alert for the second proves that
    // the first is in.
    ASSERT_EQ(m().document().project().images->size(), 1u);
    EXPECT_EQ(m().document().undoLabel(), "Place image first.png");
}

TEST_F(WatchedPlacing, APictureStillBeingReadNeverLandsInTheNextJob) {
    const QByteArray picture = pngOf(400, 400);
    codec->held = bytesOfArray(picture);
    ASSERT_TRUE(m().editing().placeImage(bytesOfArray(picture), "old.png", std::nullopt, "Place image old.png"));
    // A new project drops the pending placing at once, although its decoding is still held at the
    // gate and can't be called back.
    m().document().startNewProject();
    EXPECT_FALSE(m().editing().placingPicture());
    codec->openGate();
    // The abandoned decoding has to end, and settle() has to deliver its result, before the checks
    // below mean anything. Without both they would pass simply because nothing had arrived yet.
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return codec->finished >= 1; }));
    settle();
    EXPECT_TRUE(m().document().project().images->empty());
    EXPECT_TRUE(m().document().project().paths.empty());
    EXPECT_FALSE(m().messages().alert());
}

// Separators become "-", so a single list comparison checks both the entries and their grouping.
std::vector<std::string> titles(const std::vector<CanvasView::MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.kind == CanvasView::MenuEntry::Kind::separator ? "-" : e.title);
    return out;
}

// Returns a reference into the given list. With a temporary list it may be used within the same
// statement, as in entryTitled(...).run(), but must not be kept. An unknown title throws, which
// fails the test with its name.
const CanvasView::MenuEntry& entryTitled(const std::vector<CanvasView::MenuEntry>& entries, const std::string& t) {
    for (const auto& e : entries)
        if (e.title == t) return e;
    throw std::runtime_error("no entry " + t);
}

TEST_F(ClipboardCanvas, TheContextMenuOnEmptyCanvasHasOnlyTheEditGroup) {
    // The point lies off the sheet with no shape under it. Nothing is selected and the clipboard
    // is empty, so the editing entries are listed but disabled, while Zoom to Fit needs neither.
    auto entries = view->contextMenuEntries({-50, -50});
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"Cut", "Copy", "Paste", "Duplicate", "-", "Delete", "-",
                                                         "Select All", "Deselect", "Zoom to Fit"}));
    for (const char* t : {"Cut", "Copy", "Paste", "Duplicate", "Delete", "Select All", "Deselect"})
        EXPECT_FALSE(entryTitled(entries, t).enabled) << t;
    EXPECT_TRUE(entryTitled(entries, "Zoom to Fit").enabled);
    // Added without selecting it: Select All depends on there being shapes, not on a selection.
    m().editing().addPaths({rectanglePath(10, 10, 5, 5)}, false, "Draw");
    EXPECT_TRUE(entryTitled(view->contextMenuEntries({-50, -50}), "Select All").enabled);
}

TEST_F(ClipboardCanvas, RightClickingAShapeSelectsItsGroupAndOffersTransforms) {
    const Uuid group = Uuid::random();
    VectorPath a = rectanglePath(100, 100, 40, 40);
    VectorPath b = rectanglePath(200, 100, 40, 40);
    a.groupID = group;
    b.groupID = group;
    const VectorPath c = rectanglePath(300, 100, 40, 40);
    m().editing().addPaths({a, b, c}, false, "Draw");
    settle();
    // openContextMenu() takes view coordinates, so the world point is converted, while
    // contextMenuEntries() takes world coordinates directly. The point is on the left edge of the
    // first rectangle, and the click selects its partner in the group too. The second argument
    // stands for Shift.
    view->openContextMenu(view->toView({100, 120}), false);
    EXPECT_EQ(m().editing().selection(), (Project::IDSet{a.id, b.id}));
    ASSERT_NE(view->contextMenu(), nullptr);
    QImage menu = view->contextMenu()->grab().toImage();
    saveShot(menu, "canvas-context-menu");
    view->contextMenu()->hide();

    std::vector<std::string> shown;
    // Separators are left out here, so this comparison fixes the order of the entries but not
    // where the groups divide.
    for (QAction* action : view->contextMenu()->actions())
        if (!action->isSeparator()) shown.push_back(action->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"Center on Material", "Rotate 90°", "Flip Horizontal", "Flip Vertical",
                                               "Ungroup", "Array…", "New Toolpath", "Cut", "Copy", "Paste",
                                               "Duplicate", "Delete",
                                               "Select All", "Deselect", "Zoom to Fit"}));

    // Shift adds the clicked shape; a click on empty canvas keeps the selection.
    view->openContextMenu(view->toView({300, 120}), true);
    EXPECT_EQ(m().editing().selection(), (Project::IDSet{a.id, b.id, c.id}));
    view->contextMenu()->hide();
    view->openContextMenu(view->toView({500, 300}), false);
    EXPECT_EQ(m().editing().selection().size(), 3u);
    view->contextMenu()->hide();

    // Rotate 90° turns the selection about its centre in one step.
    m().editing().setSelection({c.id});
    auto entries = view->contextMenuEntries({0, 0});
    // The shape is a square of 40 whose middle is at x = 320. Turning about that middle leaves it
    // there, while turning about a corner would move it.
    entryTitled(entries, "Rotate 90°").run();
    EXPECT_EQ(m().document().undoLabel(), "Rotate");
    EXPECT_NEAR(m().document().project().path(c.id)->bounds().center().x, 320, 1e-9);

    // Duplicate steps the copies by one nudge.
    entryTitled(view->contextMenuEntries({0, 0}), "Duplicate").run();
    EXPECT_EQ(m().document().undoLabel(), "Duplicate");
    EXPECT_NEAR(m().editing().selectedPaths()[0].bounds().minX, 305, 1e-9);

    // Paste from the menu places at the clicked point.
    view->copy();
    // The clicked point becomes the middle of the pasted shape, not its corner, as with a paste at
    // a given point.
    entryTitled(view->contextMenuEntries({50, 60}), "Paste").run();
    EXPECT_EQ(m().editing().selectedPaths()[0].bounds().center(), (Vec2{50, 60}));
}

TEST_F(ClipboardCanvas, TextUnderTheClickOffersEditingAndTheSharedAlignmentIsChecked) {
    TextBlock block;
    block.id = Uuid::random();
    block.text = "AB";
    block.family = "Helvetica";
    block.capHeight = 20;
    block.alignment = "center";
    block.origin = {100, 100};
    VectorPath letterA = rectanglePath(100, 100, 10, 20);
    VectorPath letterB = rectanglePath(115, 100, 10, 20);
    // The letters belong to the text block because their group id is the block's id. That link is
    // how a click on an outline leads back to the text.
    letterA.groupID = block.id;
    letterB.groupID = block.id;
    m().texts().addText(block, {letterA, letterB}, std::nullopt, "Add text");
    settle();

    // The point is inside the first letter, which spans 100 to 110 across and 100 to 120 up.
    const auto entries = view->contextMenuEntries({105, 110});
    const std::vector<std::string> shown = titles(entries);
    // Stops the test if there are fewer than five entries, since begin() + 5 below would run past
    // the end. The entries after the text group are not compared.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
              (std::vector<std::string>{"Edit Text…", "Align Left", "Align Center", "Align Right", "-"}));
    EXPECT_FALSE(entryTitled(entries, "Align Left").on);
    EXPECT_TRUE(entryTitled(entries, "Align Center").on);
    EXPECT_FALSE(entryTitled(entries, "Align Right").on);

    entryTitled(entries, "Align Right").run();
    // Looked up again by id after the change, because the local block is the copy the test made
    // and keeps its old alignment.
    ASSERT_TRUE(m().document().project().textBlock(block.id));
    EXPECT_EQ(m().document().project().textBlock(block.id)->alignment, "right");

    // A plain shape selected and clicked offers no text entries.
    const VectorPath plain = rectanglePath(300, 300, 10, 10);
    // Selecting the plain shape takes the text out of the selection, so the text entries must
    // vanish and the list starts with the transforms.
    m().editing().addPaths({plain}, true, "Draw");
    EXPECT_EQ(titles(view->contextMenuEntries({305, 305})).front(), "Center on Material");
}

TEST_F(ClipboardCanvas, CutCopiesAndDeletesAsOneStep) {
    const VectorPath r = rectanglePath(10, 10, 5, 5);
    m().editing().addPaths({r}, true, "Draw");
    // The copy has to be made before the deletion, which empties the selection. The paste below
    // then brings back one path from the clipboard.
    view->cut();
    EXPECT_EQ(m().document().project().path(r.id), nullptr);
    EXPECT_EQ(m().document().undoLabel(), "Cut");
    view->paste();
    EXPECT_EQ(m().document().project().paths.size(), 1u);
}

} // namespace
} // namespace quarn
