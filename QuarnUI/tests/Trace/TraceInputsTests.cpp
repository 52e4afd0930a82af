/*
 * Checks how a trace is identified, how clipboard and drop offers become trace input, how the
 * preview is laid out and painted, and which pixel size a requested picture gets. Tests of the
 * sheet go through a harness with a manual clock: open the sheet, hand over a picture, advance the
 * clock, deliver events, then read the result. The clock has to move before events are delivered,
 * because the runner's answer still comes through the event loop.
 */
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnUI/tests/Trace/TraceFixture.h"
#include "QuarnUI/trace/ImageTraceInput.h"
#include "QuarnUI/trace/ImageTraceSheetModel.h"
#include "QuarnUI/trace/TraceKey.h"
#include "QuarnUI/trace/TracePreview.h"

namespace quarn {
namespace {

using testing::boxes;
using testing::encoded;

const TraceOptions sheetDefaults = ImageTraceSheetModel::defaultOptions();

GrayImage plainImage(std::int64_t w, std::int64_t h, float v = 1) {
    return GrayImage(w, h, std::vector<float>(static_cast<std::size_t>(w * h), v));
}

// The step is the pixel count divided by 64, rounded down but at least 1. 3000 × 2000 gives
// 6,000,000 / 64 = 93,750, while 4 × 4 gives 16 / 64 = 0, raised to 1. Rounding down lets small
// pictures have more than 64 samples: 10 × 12 has 120 pixels, step 1 and so 120 samples.
TEST(TraceKey, SamplesEverySixtyFourthOfThePicture) {
    struct Row {
        std::int64_t w, h;
        std::size_t samples;
        std::int64_t step;
    };
    for (const Row& r : {Row{3000, 2000, 64, 93750}, Row{4, 4, 16, 1}, Row{10, 12, 120, 1}, Row{16, 8, 64, 2}}) {
        const GrayImage image = plainImage(r.w, r.h, 0.5f);
        const TraceKey key(std::optional<GrayImage>(image), sheetDefaults);
        EXPECT_EQ(key.sample.size(), r.samples) << r.w << " × " << r.h;
        EXPECT_EQ(TraceKey::step(r.w * r.h), r.step);
        EXPECT_EQ(key.size, (std::vector<std::int64_t>{r.w, r.h}));
    }
    // No picture gives an empty size instead of 0 × 0, so it can't be mistaken for a picture's
    // size.
    EXPECT_TRUE(TraceKey(std::nullopt, sheetDefaults).size.empty());
}

TEST(TraceKey, OptionsAndPixelsChangeItAndTheSameInputsKeepIt) {
    GrayImage image = plainImage(30, 20, 0.25f);
    const TraceKey key(std::optional<GrayImage>(image), sheetDefaults);
    EXPECT_EQ(TraceKey(std::optional<GrayImage>(image), sheetDefaults), key);
    TraceOptions other = sheetDefaults;
    other.threshold = 0.6;
    EXPECT_NE(TraceKey(std::optional<GrayImage>(image), other), key);
    // Pixel 1 lies between samples (step 9): only the whole-picture hash sees it.
    image.pixels[1] = 0.9f;
    EXPECT_NE(TraceKey(std::optional<GrayImage>(image), sheetDefaults), key);
    // NaN compares unequal even to itself, so two keys made from the same NaN picture are expected
    // to differ. Code that compares keys can't count on equality for such input.
    GrayImage nan = plainImage(2, 2, NAN);
    EXPECT_NE(TraceKey(std::optional<GrayImage>(nan), sheetDefaults), TraceKey(std::optional<GrayImage>(nan), sheetDefaults));
}

// Two 1024 × 704 pictures with different shapes in the middle agree at every
// sampled pixel (step 11264 keeps to column 0), yet the sheet must trace the
// second one.
TEST(TraceKey, SecondPictureOfTheSameSizeIsTracedAgain) {
    testing::TraceHarness t;
    t.material(600, 400);
    ImageTraceSheetModel sheet(testing::imageTraceFacets(t.m()), std::nullopt, testing::inlineRunner());
    sheet.open();
    // Both pictures hold 40,000 black pixels, 200 × 200 against twice 100 × 200, and column 0 is
    // white in both. Neither the amount of black nor the samples can tell them apart, just where
    // the black lies.
    const QImage square = boxes(1024, 704, {QRect(412, 252, 200, 200)});
    const QImage twoBars = boxes(1024, 704, {QRect(312, 252, 100, 200), QRect(612, 252, 100, 200)});
    ASSERT_TRUE(sheet.setImage(encoded(square), "one.png"));
    // The trace waits on the manual clock; moving it starts the work, which the inline runner
    // finishes on the spot, and deliver() then brings the answer in.
    t.h.clock.advance(0.2);
    testing::deliver();
    ASSERT_TRUE(sheet.traced());
    EXPECT_EQ(sheet.traced()->loops.size(), 1u);
    const TraceKey first = sheet.key();

    ASSERT_TRUE(sheet.setImage(encoded(twoBars), "two.png"));
    EXPECT_NE(sheet.key(), first);
    EXPECT_EQ(sheet.key().sample, first.sample);
    t.h.clock.advance(0.2);
    testing::deliver();
    ASSERT_TRUE(sheet.traced());
    EXPECT_EQ(sheet.traced()->loops.size(), 2u);
}

TEST(ImageTraceInput, ClipboardAndDropsTable) {
    testing::shellApp();
    QTemporaryDir dir;
    // No file is written at this path: a local URL has to be recognised from the offer alone.
    const QString local = dir.filePath("logo.png");
    const std::vector<std::uint8_t> png = encoded(boxes(8, 8, {QRect(2, 2, 4, 4)}));
    const std::vector<std::uint8_t> jpeg = encoded(boxes(8, 8, {QRect(2, 2, 4, 4)}), "JPEG");
    const std::vector<std::uint8_t> tiff = encoded(boxes(8, 8, {QRect(2, 2, 4, 4)}), "TIFF");
    const std::vector<std::uint8_t> unknown{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    auto bytes = [](const std::vector<std::uint8_t>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
    };
    // asItCame: the offered bytes of another format go on unchanged, decoded
    // once by the trace (or refused by the reading program), never decoded here.
    enum class Want { file, sameBytes, asItCame, none };
    // Pasting and dropping have separate expectations because they part ways on some offers, such
    // as copied files and an empty first format. The pointer came is set for asItCame rows alone,
    // where check() dereferences it; it points at vectors that outlive the table.
    struct Row {
        const char* what;
        std::function<void(QMimeData&)> fill;
        Want pasted;
        Want dropped;
        bool dropAccepted;
        const std::vector<std::uint8_t>* came = nullptr;
    };
    const std::vector<Row> rows{
        {"local file URL", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(local)}); }, Want::file, Want::file, true},
        {"GNOME Files copy",
         [&](QMimeData& d) {
             d.setData("x-special/gnome-copied-files", "copy\n" + QUrl::fromLocalFile(local).toEncoded());
         },
         Want::file, Want::none, false},
        {"PNG bytes", [&](QMimeData& d) { d.setData("image/png", bytes(png)); }, Want::sameBytes, Want::sameBytes, true},
        {"JPEG only", [&](QMimeData& d) { d.setData("image/jpeg", bytes(jpeg)); }, Want::asItCame, Want::asItCame, true,
         &jpeg},
        {"TIFF only", [&](QMimeData& d) { d.setData("image/tiff", bytes(tiff)); }, Want::asItCame, Want::asItCame, true,
         &tiff},
        // The reading program reads or refuses what is offered: nothing is decoded here to find out.
        {"bytes of no picture format", [&](QMimeData& d) { d.setData("image/x-unknown", bytes(unknown)); },
         Want::asItCame, Want::asItCame, true, &unknown},
        // Qt's image of an offer is made by decoding it in this process: never asked for.
        {"an image object", [&](QMimeData& d) { d.setImageData(boxes(8, 8, {})); }, Want::none, Want::none, false},
        {"an image object beside JPEG bytes",
         [&](QMimeData& d) {
             d.setImageData(boxes(8, 8, {}));
             d.setData("image/jpeg", bytes(jpeg));
         },
         Want::asItCame, Want::asItCame, true, &jpeg},
        {"text only", [&](QMimeData& d) { d.setText("hello"); }, Want::none, Want::none, false},
        {"web URL with a picture",
         [&](QMimeData& d) {
             d.setUrls({QUrl("https://127.0.0.1:9/never.png")});
             d.setData("image/png", bytes(png));
         },
         Want::sameBytes, Want::sameBytes, true},
        {"web URL alone", [&](QMimeData& d) { d.setUrls({QUrl("http://127.0.0.1:9/never.png")}); }, Want::none,
         Want::none, false},
        {"first picture format empty",
         [&](QMimeData& d) {
             // Pasting passes over the empty JPEG and takes the PNG. Dropping accepts the offer by
             // its formats but then gets nothing, which the sheet has to turn into a message.
             d.setData("image/jpeg", QByteArray());
             d.setData("image/png", bytes(png));
         },
         Want::sameBytes, Want::none, true},
    };
    for (const Row& r : rows) {
        QMimeData mime;
        r.fill(mime);
        // ASSERT_TRUE returns from the enclosing function, here just this lambda, so a failed row
        // doesn't stop the ones after it.
        const auto check = [&](const std::optional<ImageTraceInput>& got, Want want, const char* name, const char* how) {
            SCOPED_TRACE(std::string(r.what) + ", " + how);
            switch (want) {
            case Want::none: EXPECT_FALSE(got); return;
            case Want::file:
                ASSERT_TRUE(got);
                EXPECT_EQ(got->kind, ImageTraceInput::Kind::file);
                EXPECT_EQ(got->path, local.toStdString());
                return;
            case Want::sameBytes:
                ASSERT_TRUE(got);
                EXPECT_EQ(got->kind, ImageTraceInput::Kind::bitmap);
                EXPECT_EQ(got->data, png);
                EXPECT_EQ(got->name, name);
                return;
            case Want::asItCame:
                ASSERT_TRUE(got);
                EXPECT_EQ(got->kind, ImageTraceInput::Kind::bitmap);
                EXPECT_EQ(got->data, *r.came);
                EXPECT_EQ(got->name, name);
                return;
            }
        };
        check(ImageTraceInput::pasted(mime), r.pasted, "Pasted image", "pasted");
        check(ImageTraceInput::dropped(mime), r.dropped, "Dropped image", "dropped");
        EXPECT_EQ(ImageTraceInput::acceptsDrop(mime), r.dropAccepted) << r.what;
    }
    EXPECT_FALSE(ImageTraceInput::png({1, 2, 3, 4}));
}

// A photo offered as JPEG (a browser's copy) was held to 32 megapixels
// whatever its file's size; it has the grey path's cap for its size now.
TEST(ImageTraceInput, APastedPhotoHasTheGreyCapOfItsFile) {
    QImage photo(6000, 6000, QImage::Format_Grayscale8);
    photo.fill(200);
    // A fixed seed makes the same noise from run to run. Noise compresses badly, so a quarter of
    // the rows is enough to push the JPEG past 1 MiB. Unsigned arithmetic wraps, and the top byte
    // is taken because the low bits of such a generator repeat quickly.
    std::uint32_t grain = 3;
    for (int y = 0; y < 1500; ++y)
        for (int x = 0; x < photo.width(); ++x) {
            grain = grain * 1664525u + 1013904223u;
            photo.scanLine(y)[x] = std::uint8_t(grain >> 24);
        }
    const auto jpeg = encoded(photo, "JPEG");
    ASSERT_GT(jpeg.size(), std::size_t{1} << 20);
    ASSERT_GT(std::int64_t{6000} * 6000, GrayImage::maxDecodedPixels);
    const auto png = ImageTraceInput::png(jpeg);
    ASSERT_TRUE(png);
    EXPECT_EQ(GrayImage::decode(*png, 100).width, 100);
    // A small file of as many pixels is held to the grey path's share of its size.
    photo.fill(200);
    const auto plain = encoded(photo, "JPEG");
    ASSERT_LT(plain.size(), std::size_t{1} << 20);
    EXPECT_FALSE(ImageTraceInput::png(plain));
}

TEST(ImageTraceInput, TheSheetTurnsEmptyOffersIntoItsMessages) {
    testing::TraceHarness t;
    ImageTraceSheetModel sheet(testing::imageTraceFacets(t.m()), std::nullopt, testing::inlineRunner());
    sheet.open();
    QMimeData text;
    text.setText("words");
    sheet.paste(text);
    EXPECT_EQ(sheet.error(), "The clipboard has no image or image file.");

    QMimeData emptyFirst;
    emptyFirst.setData("image/jpeg", QByteArray());
    // True means the drop was taken, not that it held a picture: the offer names a picture format,
    // but its bytes are empty.
    EXPECT_TRUE(sheet.drop(emptyFirst));
    EXPECT_EQ(sheet.error(), "That isn't an image or image file.");

    sheet.paste(text); // back to the clipboard message
    EXPECT_FALSE(sheet.drop(text)) << "neither a file nor a picture: refused";
    EXPECT_EQ(sheet.error(), "The clipboard has no image or image file.") << "a refused drop says nothing";

    QMimeData picture;
    const auto png = encoded(boxes(20, 10, {QRect(5, 2, 10, 6)}));
    picture.setData("image/png", QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
    EXPECT_TRUE(sheet.drop(picture));
    EXPECT_FALSE(sheet.error());
    EXPECT_EQ(sheet.imageName(), "Dropped image");
    EXPECT_EQ(sheet.source(), ImageTraceSheetModel::Source::file);
}

TEST(TracePreview, LaysOutAndFillsEvenOdd) {
    testing::shellApp();
    // The page is fitted whole: 400 / 100 = 4 and 400 / 50 = 8, so the scale is 4. The page is
    // then 200 high and centred, which leaves 100 above it. Mapping flips y: height 0 lands at 100
    // + 50 × 4 = 300.
    const TracePreview::Layout l = TracePreview::layout(QSizeF(400, 400), 100, 50);
    EXPECT_DOUBLE_EQ(l.scale, 4);
    EXPECT_EQ(l.page, QRectF(0, 100, 400, 200));
    EXPECT_EQ(l.map({0, 0}, 50), QPointF(0, 300)) << "the page's bottom-left corner";
    EXPECT_EQ(l.map({100, 50}, 50), QPointF(400, 100));

    // An outer square (10…90 × 5…45) with a square hole (30…70 × 15…35).
    TraceResult ring;
    ring.imageWidth = 100;
    ring.imageHeight = 50;
    ring.loops = {{{10, 5}, {90, 5}, {90, 45}, {10, 45}}, {{30, 15}, {30, 35}, {70, 35}, {70, 15}}};
    ring.loops.push_back({{0, 0}, {1, 1}}); // two points: never drawn

    QImage grey(100, 50, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    struct Row {
        std::optional<QImage> picture;
        double fill;
    };
    for (const Row& r : {Row{std::nullopt, 0.9}, Row{grey, 0.6}}) {
        TracePreview preview;
        preview.resize(400, 400);
        preview.setResult(ring, r.picture);
        const QImage shot = preview.grab().toImage();
        const auto at = [&](Vec2 v) {
            const QPointF p = l.map(v, 50);
            return QColor(shot.pixel(int(p.x()), int(p.y())));
        };
        // At height 25, x = 5 lies outside the outer square, x = 50 in the hole and x = 20 in the
        // band between 10 and 30.
        const QColor page = at({5, 25});
        const QColor hole = at({50, 25});
        const QColor shape = at({20, 25});
        // The picture shows at 0.35 strength over white: 255 − 0.35 × 127 = 210.55, rounded to
        // 211. Black at 0.6 over that leaves 211 × 0.4 = 84.4; on a plain page, 0.9 leaves 25.5.
        // The tolerance of 2 absorbs rounding.
        const int expectedPage = r.picture ? int(std::lround(255 - 0.35 * (255 - 128))) : 255;
        EXPECT_NEAR(page.red(), expectedPage, 2);
        EXPECT_EQ(hole, page) << "the hole stays open";
        EXPECT_NEAR(shape.red(), std::lround(expectedPage * (1 - r.fill)), 2) << r.fill;
    }
}

TEST(ImageTraceSheet, PixelSizeForGeneratedPictures) {
    struct Row {
        double w, h;
        int px, py;
    };
    // The long side gets 1024 and the short side follows the proportions in multiples of 64, not
    // below 512. 400 × 500 gives 819.2, which becomes 832; 600 × 400 gives 682.7, which becomes
    // 704; 1000 × 300 would give 307.2 and is held at 512. A material without height must also end
    // at 512.
    for (const Row& r : {Row{1000, 300, 1024, 512}, Row{300, 1000, 512, 1024}, Row{500, 500, 1024, 1024},
                         Row{400, 500, 832, 1024}, Row{600, 400, 1024, 704}, Row{600, 0, 1024, 512}}) {
        EXPECT_EQ(ImageTraceSheetModel::pixelSize(ImageTraceSheetModel::Shape::material, r.w, r.h),
                  std::make_pair(r.px, r.py))
            << r.w << " × " << r.h;
    }
    // The fixed shapes ignore the material: a square 10 × 10 still gives 4:3.
    EXPECT_EQ(ImageTraceSheetModel::pixelSize(ImageTraceSheetModel::Shape::landscape, 10, 10), std::make_pair(1024, 768));
    EXPECT_EQ(ImageTraceSheetModel::pixelSize(ImageTraceSheetModel::Shape::portrait, 10, 10), std::make_pair(768, 1024));
}

} // namespace
} // namespace quarn
