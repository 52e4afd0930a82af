/*
 * Follows an artwork request from prompt to vector paths: asking the image generator, waiting when
 * it is busy, decoding the reply, tracing it, thickening the shapes and fitting them into the box.
 * The fake generator keeps its requests in a list, and a test answers them by index with fail() or
 * complete(). Retry waits run on the harness clock, so a test settles the work, advances time and
 * then looks at the requests and at what ArtworkCall recorded. The helpers draw test pictures and
 * measure outlines by simple geometry, so expected sizes are worked out apart from the tracing
 * code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnUI/assistant/AssistantArtwork.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/tests/fixtures/TestPictures.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// What one runner call reported.
struct ArtworkCall {
    std::vector<std::string> progress;
    // Stays empty on failure, so an empty list of paths can be told apart from no result.
    std::optional<std::vector<VectorPath>> paths;
    std::exception_ptr error;
    // Counted and not just flagged, so that a second completion would show up.
    int completions = 0;
};

// Goes through the runner the application installed, as the assistant does. The callbacks hold
// call by reference, so it must still exist when they run. A failed ASSERT here leaves this helper
// only, not the test that called it.
void start(AssistantHarness& h, const Rect2& box, ArtworkCall& call, const std::string& prompt = "a lion") {
    AssistantCommand::Artwork command;
    command.prompt = prompt;
    command.box = box;
    ASSERT_TRUE(h.assistant().artwork) << "the application installs the artwork runner";
    h.assistant().artwork(
        command, h.assistant().makeContext(), [&call](const std::string& text) { call.progress.push_back(text); },
        [&call](std::vector<VectorPath> paths, std::exception_ptr error) {
            ++call.completions;
            call.error = error;
            if (!error) call.paths = std::move(paths);
        });
}

std::exception_ptr busy(const std::string& message) {
    return std::make_exception_ptr(ImageGenerationError::http(429, message));
}

// Black shapes on white, sampled 4 × 4 per pixel; y grows downwards as rows do.
GrayImage picture(std::int64_t width, std::int64_t height, const std::function<bool(double x, double y)>& ink) {
    std::vector<float> pixels(static_cast<std::size_t>(width * height), 1.0f);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // The sample points lie at 0.125, 0.375, 0.625 and 0.875 across the pixel in each
            // direction. With 8 of 16 inside the shape the pixel becomes 0.5, which gives edges
            // the soft greys of a real picture.
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) hits += ink(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
            pixels[static_cast<std::size_t>(y * width + x)] = 1.0f - static_cast<float>(hits) / 16.0f;
        }
    return GrayImage(width, height, std::move(pixels));
}

// Even-odd test: counts the edges crossed by a ray going towards larger x. Comparing with > on
// both ends counts a shared vertex once and skips horizontal edges, so the division below never
// has a zero divisor.
bool insidePolygon(const std::vector<Vec2>& poly, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > y) != (poly[j].y > y) &&
            x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

// The sign depends on the direction of the points, so callers take the absolute value. The modulo
// joins the last point back to the first.
double shoelace(const std::vector<Vec2>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec2 &u = p[i], &v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
}

// Prefers the curve's bounds, because a curve can bulge past the points of its outline.
Rect2 outlineBounds(const VectorPath& p) {
    if (p.curve()) return p.curve()->bounds();
    Rect2 r = Rect2::empty;
    for (const Vec2& q : p.points()) r = r.including(q);
    return r;
}

// A failed encoding is reported here, and the empty vector lets the test carry on without reading
// a missing value.
std::vector<std::uint8_t> png(const GrayImage& image) {
    auto bytes = image.pngData();
    EXPECT_TRUE(bytes);
    return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(AssistantArtwork, BusyGeneratorsAreAskedAgainAfterTheNamedWait) {
    struct Case {
        const char* message;
        const char* busy;
        double wait;
    };
    // The rows fit one rule: the named seconds plus one, at most 60, or 10 when no seconds are
    // found. So 12.5 gives 13.5, 90 is cut to 60 and 0 becomes 1. Minutes are not understood, so
    // "2 min" gets the 10. The progress text shows whole seconds, which turns 13.5 into 13.
    const std::vector<Case> cases = {
        {"Rate limited, retry in 12.5s", "Fake Image is busy; retrying in 13 s…", 13.5},
        {"try again in 90 seconds", "Fake Image is busy; retrying in 60 s…", 60},
        {"Too many requests", "Fake Image is busy; retrying in 10 s…", 10},
        {"retry after 0 s", "Fake Image is busy; retrying in 1 s…", 1},
        {"wait 2 min", "Fake Image is busy; retrying in 10 s…", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        AssistantHarness h;
        ArtworkCall call;
        start(h, {0, 0, 300, 200}, call);
        h.settle();
        ASSERT_EQ(h.images->requests.size(), 1u);
        h.images->fail(0, busy(c.message));
        h.settle();
        EXPECT_EQ(call.progress, (std::vector<std::string>{"generating with Fake Image…", c.busy}));
        // Stops 1 ms before the wait ends and then goes 1 ms past it, which pins the length to
        // within 2 ms.
        h.clock().advance(c.wait - 0.001);
        EXPECT_EQ(h.images->requests.size(), 1u) << "asked again too early";
        h.clock().advance(0.002);
        ASSERT_EQ(h.images->requests.size(), 2u);
        // The retry repeats the request unchanged.
        EXPECT_EQ(h.images->requests[1], h.images->requests[0]);
        EXPECT_EQ(call.completions, 0);
    }
}

TEST(AssistantArtwork, AFourthBusyReplyAndOtherFailuresArePassedOn) {
    {
        AssistantHarness h;
        ArtworkCall call;
        start(h, {0, 0, 300, 200}, call);
        h.settle();
        // The message names no time, so each wait is the default 10 s and advancing by 10 brings
        // the next request. Replies 0 to 2 lead to a retry, and reply 3 is handed to the caller.
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(h.images->requests.size(), i + 1);
            h.images->fail(i, busy("slow down"));
            h.settle();
            h.clock().advance(10);
        }
        // 60 s is the longest wait a busy reply can cause, so a fifth request would have appeared
        // by now.
        h.clock().advance(60);
        EXPECT_EQ(h.images->requests.size(), 4u) << "no fifth request";
        EXPECT_EQ(call.progress.size(), 4u) << "the first text and three waits";
        ASSERT_EQ(call.completions, 1);
        EXPECT_THROW(std::rethrow_exception(call.error), ImageGenerationError);
        try {
            std::rethrow_exception(call.error);
        } catch (const ImageGenerationError& e) {
            EXPECT_EQ(e.status(), 429);
        }
    }
    {
        AssistantHarness h;
        ArtworkCall call;
        start(h, {0, 0, 300, 200}, call);
        h.settle();
        // Only a busy reply is retried. A 401 ends the call at once with its status kept and adds
        // no progress text.
        h.images->fail(0, std::make_exception_ptr(ImageGenerationError::http(401, "bad key")));
        h.settle();
        ASSERT_EQ(call.completions, 1);
        EXPECT_EQ(h.images->requests.size(), 1u);
        EXPECT_EQ(call.progress, std::vector<std::string>{"generating with Fake Image…"});
        try {
            std::rethrow_exception(call.error);
        } catch (const ImageGenerationError& e) {
            EXPECT_EQ(e.status(), 401);
        }
        h.clock().advance(60);
        EXPECT_EQ(h.images->requests.size(), 1u);
    }
}

TEST(AssistantArtwork, CancellingTheTurnEndsTheWait) {
    AssistantHarness h;
    ArtworkCall call;
    AssistantCommand::Artwork command;
    command.prompt = "owl";
    command.box = {0, 0, 100, 100};
    CancellationToken token;
    // Calls run() directly, not through the installed runner, so that the test holds the
    // cancellation token itself.
    AssistantArtwork::run(command, h.assistant().makeContext(), h.app().plugins(), h.app().assistance(), {}, token,
                          [&](std::vector<VectorPath>, std::exception_ptr error) {
                              ++call.completions;
                              call.error = error;
                          });
    h.settle();
    h.images->fail(0, busy("in 5 s"));
    h.settle();
    // Cancelling must end the call without the clock moving. The 30 s added afterwards outlast the
    // wait, which shows that the pending retry is gone and the completion does not run twice.
    token.cancel();
    h.settle();
    ASSERT_EQ(call.completions, 1);
    EXPECT_THROW(std::rethrow_exception(call.error), CancelledError);
    h.clock().advance(30);
    EXPECT_EQ(h.images->requests.size(), 1u);
    EXPECT_EQ(call.completions, 1);
}

// A picture reply the reading program refuses fails the artwork with the
// refusal's own words, which the chat's note gives after "Couldn't make the
// artwork (…): ".
TEST(AssistantArtwork, APictureReplyTheReaderRefusesNamesWhy) {
    // The codec is shared by the whole process, so the current one is kept here and put back after
    // the last row.
    const auto codecBefore = ImageCodec::current();
    QTemporaryDir dir;
    const std::string crashing = crashingReader(QDir(dir.path()));
    ASSERT_FALSE(crashing.empty());
    const auto png = [](const QImage& image) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return std::vector<std::uint8_t>(out.begin(), out.end());
    };
    // 30 million pixels make this too slow to read within the 0.05 s limit set below. At four
    // bytes a pixel the image takes about 120 MB, so it is released as soon as it is encoded.
    QImage white(6000, 5000, QImage::Format_RGB32);
    white.fill(Qt::white);
    const auto big = png(white);
    white = QImage();
    QImage small(300, 200, QImage::Format_RGB32);
    small.fill(Qt::black);
    auto cut = png(small);
    // Half of a valid PNG still starts with the right signature, so it is recognised as a picture
    // and then found damaged. The row with plain text fails earlier, with a different message.
    cut.resize(cut.size() / 2);
    ReadingLimits hurried;
    hurried.wallSeconds = 0.05;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string reader;
        ReadingLimits limits;
        const char* message;
    } rows[] = {
        {"out of time", big, QUARN_READER_PROGRAM, hurried,
         "This picture takes longer to read than Tavren gives one picture."},
        {"damaged", cut, QUARN_READER_PROGRAM, {}, "The image could not be read: its file is damaged."},
        {"not a picture", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, QUARN_READER_PROGRAM, {},
         "The image could not be read. Use a PNG, JPEG, TIFF, HEIC or similar file."},
        {"reader stopped", png(small), crashing, {},
         "The picture reader stopped on this picture: its file may be damaged."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own client, because the reader program and its limits differ from row
        // to row.
        const auto reader = std::make_shared<const ReadingClient>(row.reader, row.limits);
        ImageCodec::install(std::make_shared<ReadingImageCodec>(reader));
        // The program is started before the time it is given is counted.
        (void)reader->upright(std::vector<std::uint8_t>(8, 0), 8);
        AssistantHarness h;
        ArtworkCall call;
        start(h, {0, 0, 100, 100}, call);
        h.settle();
        h.images->complete(0, row.bytes);
        h.drain();
        ASSERT_EQ(call.completions, 1);
        try {
            std::rethrow_exception(call.error);
        } catch (const GrayImage::DecodeError& e) {
            // The exact text is compared because it is shown to the person as it stands.
            EXPECT_EQ(std::string(e.what()), row.message);
        } catch (...) {
            ADD_FAILURE() << "not a decoding failure";
        }
    }
    ImageCodec::install(codecBefore);
}

TEST(AssistantArtwork, MissingGeneratorsUnreadablePicturesAndAGoneModel) {
    {
        AssistantHarness h;
        // The registry is shared and outlives this harness, so the generator is registered again
        // at the end of the block. refresh() lets the plugins notice that it has gone.
        ImageGeneratorRegistry::shared().unregisterGenerator(h.images->id());
        h.app().plugins().refresh();
        ArtworkCall call;
        start(h, {0, 0, 100, 100}, call);
        h.drain();
        ASSERT_EQ(call.completions, 1);
        try {
            std::rethrow_exception(call.error);
        } catch (const ImageGenerationError& e) {
            EXPECT_EQ(e.errorCase(), ImageGenerationError::Case::badResponse);
            EXPECT_EQ(e.payload(), "no image provider is set up (Settings → AI Images)");
        }
        ImageGeneratorRegistry::shared().registerGenerator(h.images);
    }
    {
        AssistantHarness h;
        const auto before = h.app().document().project().paths.vector();
        ArtworkCall call;
        start(h, {0, 0, 100, 100}, call);
        h.settle();
        // The same nine bytes as in the reader table, but read by the codec already installed. The
        // failure must also leave the document's paths as they were.
        h.images->complete(0, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
        h.drain();
        ASSERT_EQ(call.completions, 1);
        EXPECT_THROW(std::rethrow_exception(call.error), GrayImage::DecodeError);
        EXPECT_EQ(h.app().document().project().paths.vector(), before);
    }
    {
        AssistantHarness h;
        AssistantModel::ArtworkRunner runner = AssistantArtwork::runner(h.app());
        // The runner was made while the model existed and must cope with its loss. It reports
        // CancelledError before returning, as nothing is settled between the call and the check of
        // the count.
        h.harness.model.reset();
        int completions = 0;
        runner({}, AssistantContext(Project::defaultJob(), {}, false, {}, 10, 6, false, std::nullopt), {},
               [&](std::vector<VectorPath>, std::exception_ptr error) {
                   ++completions;
                   EXPECT_THROW(std::rethrow_exception(error), CancelledError);
               });
        EXPECT_EQ(completions, 1);
    }
}

TEST(AssistantArtwork, ABlankPictureGivesNoPaths) {
    AssistantHarness h;
    ArtworkCall call;
    start(h, {0, 0, 300, 200}, call);
    h.settle();
    // An all-white picture is a success with an empty list, not an error.
    h.images->complete(0, png(picture(1024, 704, [](double, double) { return false; })));
    h.drain();
    ASSERT_EQ(call.completions, 1);
    EXPECT_FALSE(call.error);
    ASSERT_TRUE(call.paths);
    EXPECT_TRUE(call.paths->empty());
}

TEST(AssistantArtwork, ADiscAndAStarAreFittedIntoTheBox) {
    AssistantHarness h;
    const Rect2 box{50, 50, 250, 150};
    ArtworkCall call;
    start(h, box, call, "a disc and a star");
    h.settle();
    ASSERT_EQ(h.images->requests.size(), 1u);
    const ImageGenerationRequest& asked = h.images->requests[0];
    // The box is 200 by 100, so a 2:1 size is asked for. The reply below is 1024 by 704 on
    // purpose: the fit has to go by the ink found and not by the size requested.
    EXPECT_EQ(asked.width, 1024);
    EXPECT_EQ(asked.height, 512);
    EXPECT_NE(asked.prompt.find("a disc and a star"), std::string::npos);
    EXPECT_EQ(asked.negativePrompt, "");
    EXPECT_FALSE(asked.seed);
    EXPECT_TRUE(asked.referenceImages.empty());

    // Disc of radius 200 px at (300, 352); five-pointed star at (760, 352).
    const double R = 180, r = 75;
    std::vector<Vec2> star;
    // Ten corners, 36 degrees apart, alternate between the outer and inner radius, starting with a
    // tip at the top. The sine is subtracted because rows grow downwards.
    for (int k = 0; k < 10; ++k) {
        const double a = std::numbers::pi / 2 + k * std::numbers::pi / 5;
        const double rad = k % 2 == 0 ? R : r;
        star.push_back({760 + rad * std::cos(a), 352 - rad * std::sin(a)});
    }
    h.images->complete(0, png(picture(1024, 704, [&](double x, double y) {
        return std::hypot(x - 300, y - 352) <= 200 || insidePolygon(star, x, y);
    })));
    h.drain();
    ASSERT_EQ(call.completions, 1);
    ASSERT_FALSE(call.error);
    ASSERT_TRUE(call.paths);
    EXPECT_EQ(call.progress,
              (std::vector<std::string>{"generating with Fake Image…", "tracing…", "cleaning up for the bit…"}));
    ASSERT_EQ(call.paths->size(), 2u);

    // The distance by which shapes are grown on each side: a third of the smallest feature the bit
    // can make, but at least 0.2 mm.
    const double t = std::max(h.assistant().makeContext().minFeature() / 3, 0.2);
    // The ink spans x 100…760 + R sin 72°, y 152…552 pixels.
    const double inkW = 760 + R * std::sin(2 * std::numbers::pi / 5) - 100, inkH = 400;
    // Growing adds t on each side, so the ink is scaled to the box less 2t, but never to less than
    // half the box. With t = 0.2 the width allows 199.6 / 831.2 = 0.240 and the height 99.6 / 400
    // = 0.249, and the smaller one wins so that both fit.
    const double s = std::min(std::max(box.width() - 2 * t, box.width() / 2) / inkW,
                              std::max(box.height() - 2 * t, box.height() / 2) / inkH);
    // About 8 M nodes at 0.05 mm, under the default cap: the field keeps its cell.
    const double cell = 0.05;

    Rect2 all = Rect2::empty;
    const VectorPath* disc = nullptr;
    for (const VectorPath& p : *call.paths) {
        EXPECT_TRUE(p.closed());
        EXPECT_FALSE(p.groupID);
        EXPECT_FALSE(p.layerID);
        all = all.unionWith(outlineBounds(p));
        // Points may pass the box by one cell, the resolution of the field the outline is taken
        // from.
        for (const Vec2& q : p.points()) EXPECT_TRUE(box.expanded(cell).contains(q)) << q.x << ", " << q.y;
        // The disc has the largest area, so it is found by size and not by its place in the list.
        if (!disc || std::abs(shoelace(p.points())) > std::abs(shoelace(disc->points()))) disc = &p;
    }
    EXPECT_NEAR(all.center().x, 150, 0.01);
    EXPECT_NEAR(all.center().y, 100, 0.01);
    // The width limits the scale: the grown shapes reach the box's sides.
    EXPECT_NEAR(all.width(), box.width(), cell);
    // The disc's radius is scaled and then grown: with s = 0.240 and t = 0.2 it is about 48.2 mm,
    // giving some 7300 square mm. The 3 percent allows for tracing and curve fitting.
    const double expected = std::numbers::pi * std::pow(200 * s + t, 2);
    EXPECT_NEAR(std::abs(shoelace(disc->points())), expected, 0.03 * expected);
    // The disc was drawn left of the star, so this would fail if the result were mirrored.
    EXPECT_LT(outlineBounds(*disc).center().x, 150) << "the disc is on the left";
}

TEST(AssistantArtwork, ThickeningMergesShapesCloserThanTwiceTheDistance) {
    // A 32-sided ring of radius 0.5 centred on y = 0, so dots at 0 and 1 + c.gap have exactly
    // c.gap between their edges.
    const auto dot = [](double x) {
        std::vector<Vec2> ring;
        for (int k = 0; k < 32; ++k) {
            const double a = k * 2 * std::numbers::pi / 32;
            ring.push_back({x + 0.5 * std::cos(a), 0.5 * std::sin(a)});
        }
        return VectorPath(Uuid::random(), ring, true);
    };
    const double t = 0.2;
    struct Case {
        double gap; // between the dots' edges, mm
        std::size_t outlines;
    };
    // Both edges move by t = 0.2, closing 0.4 of the gap. A gap of 0.3 disappears and leaves one
    // outline, while 0.5 keeps 0.1 and leaves two.
    for (const Case& c : std::vector<Case>{{0.3, 1}, {0.5, 2}}) {
        SCOPED_TRACE(c.gap);
        const auto grown = AssistantArtwork::thicken({dot(0), dot(1 + c.gap)}, t);
        ASSERT_EQ(grown.size(), c.outlines);
        for (const VectorPath& p : grown) {
            EXPECT_TRUE(p.closed());
            EXPECT_TRUE(p.curve()) << "refitted as curves";
            const Rect2 b = outlineBounds(p);
            // Merged or not, the height grows by t above and below, from 0.5 to 0.7 on each side
            // of the centre line.
            EXPECT_NEAR(b.minY, -0.5 - t, 0.03);
            EXPECT_NEAR(b.maxY, 0.5 + t, 0.03);
        }
    }
    const std::vector<VectorPath> one = {dot(0)};
    // A distance of zero returns the input itself, neither refitted as curves nor given new ids.
    EXPECT_EQ(AssistantArtwork::thicken(one, 0), one);
    EXPECT_TRUE(AssistantArtwork::thicken({}, 0.2).empty());
}

} // namespace
