/*
 * Runs a relief from the chat command to the import dialog's data, with a fake image service that
 * records requests and answers when the test tells it to. A test starts the work, settles the
 * harness so the request goes out, answers request 0 by index, and drains before it looks at the
 * outcome. The order matters, since there is no request to answer until the harness has settled.
 * Further tests cover what happens around that path: the smoothing value shared between a chat row
 * and the settings, the groups remembered after a model is placed, and the file written when a
 * result is used.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QTemporaryDir>

#include "QuarnCore/AI/ImagePromptStyle.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnUI/assistant/ReliefGeneration.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

TEST(AssistantReliefs, SmoothingIsKeptPerResultAndAsTheDefault) {
    AssistantHarness h;
    AssistantChatItem reply;
    reply.kind = AssistantChatItem::Kind::assistant;
    AssistantReliefResult first, second;
    first.smoothing = second.smoothing = 1.5;
    reply.reliefs = {first, second};
    h.assistant().setItems({reply});
    // Addressed by the result's id, not by its position: the second of two results in the same row
    // changes, and the first keeps 1.5. The same call stores 0.3 as the default for later results.
    h.assistant().setReliefSmoothing(second.id, 0.3);
    EXPECT_EQ(h.assistant().items()[0].reliefs[1].smoothing, 0.3);
    EXPECT_EQ(h.assistant().items()[0].reliefs[0].smoothing, 1.5);
    EXPECT_EQ(h.harness.settings.number("relief.smoothing"), 0.3);
    h.assistant().setReliefSmoothing(Uuid::random(), 4); // no such result
    EXPECT_EQ(h.harness.settings.number("relief.smoothing"), 0.3);
    // With persists off the row still takes the new value, but the stored default stays at 0.3.
    h.assistant().persists = false;
    h.assistant().setReliefSmoothing(first.id, 2);
    EXPECT_EQ(h.assistant().items()[0].reliefs[0].smoothing, 2);
    EXPECT_EQ(h.harness.settings.number("relief.smoothing"), 0.3);
}

// Goes through the real import path as well as the direct call: placeModel has to reach the
// assistant without the test passing the new ids on.
TEST(AssistantReliefs, PlacedModelsBecomeTheLastGroups) {
    AssistantHarness h;
    const std::vector<Uuid> before = {Uuid::random()};
    h.assistant().setLastGroupIDs(before);
    h.assistant().modelPlaced({Uuid::random()}); // a frame in no group
    // An id that belongs to no group must not wipe the remembered list, or a follow-up prompt
    // would lose the groups it refers to.
    EXPECT_EQ(h.assistant().lastGroupIDs(), before);

    // A 4 by 4 map takes 16 values, one for each cell.
    const auto map = HeightMap(4, 4, std::vector<float>(16, 0.5f));
    const auto placed = h.app().imports().placeModel(map, "Lion", 40, 40, 6, std::nullopt);
    ASSERT_TRUE(placed);
    const auto groups = AssistantScene::groups(h.app().document().project(), {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(h.assistant().lastGroupIDs(), std::vector<Uuid>{groups[0].id});
}

// What one relief runner call reported.
struct ReliefCall {
    // In the order reported, so a test can compare the whole sequence.
    std::vector<std::string> progress;
    // Stays empty when the runner reports an error, whatever result came with it.
    std::optional<AssistantReliefResult> result;
    // Null after a success.
    std::exception_ptr error;
    // A count and not a flag, so that a second completion of the same run shows up.
    int completions = 0;
};

// Starts the runner installed in the assistant and returns before the result is there. The
// callbacks keep a reference to `call`, so it must live until the run has completed. A failed
// ASSERT here leaves only this helper, not the test that called it.
void startRelief(AssistantHarness& h, const AssistantCommand::Relief& command,
                 const std::vector<ChatAttachment>& attachments, ReliefCall& call) {
    ASSERT_TRUE(h.assistant().relief) << "the application installs the relief runner";
    h.assistant().relief(
        command, attachments, [&call](const std::string& text) { call.progress.push_back(text); },
        [&call](AssistantReliefResult result, std::exception_ptr error) {
            ++call.completions;
            call.error = error;
            if (!error) call.result = std::move(result);
        });
}

// Built as a text attachment and then given its kind, so attachments differ only in name and kind;
// even the PDF carries the type image/png.
ChatAttachment attached(const std::string& name, ChatAttachment::Kind kind) {
    ChatAttachment a = ChatAttachment::text("x", name, "image/png");
    a.kind = kind;
    return a;
}

// Black background on the left half; on the right a ramp from 0.2 to 0.7.
GrayImage ramp(std::int64_t width, std::int64_t height) {
    // The zero fill is the black background; the loop below writes only the right half.
    std::vector<float> pixels(static_cast<std::size_t>(width * height), 0.0f);
    // For width 8 the ramp covers x = 4 to 7: x = 4 gives 0.2 and x = 7 gives 0.2 + 0.5 * 3 / 3 =
    // 0.7. The width must be even and at least 4, because the divisor is width / 2 - 1 and would
    // be zero for a width of 2.
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = width / 2; x < width; ++x)
            pixels[static_cast<std::size_t>(y * width + x)] =
                0.2f + 0.5f * static_cast<float>(x - width / 2) / static_cast<float>(width / 2 - 1);
    return GrayImage(width, height, std::move(pixels));
}

std::vector<std::uint8_t> pngOf(const GrayImage& image) { return image.pngData().value(); }

TEST(AssistantReliefs, AGeneratedDepthMapBecomesAResult) {
    AssistantHarness h;
    h.images->references = true;
    // Comes back as the new result's smoothing below, which shows that the stored default is what
    // a fresh result starts with.
    h.harness.settings.setValue("relief.smoothing", 0.7);
    const ChatAttachment lion = attached("Lion.png", ChatAttachment::Kind::image);
    const ChatAttachment tiger = attached("tiger.png", ChatAttachment::Kind::image);
    const ChatAttachment pdf = attached("lion.pdf", ChatAttachment::Kind::pdf);
    AssistantCommand::Relief command;
    command.prompt = "  a lion head ";
    command.width = 120;
    // Differs from "Lion.png" in case only. The lion is last in the list, behind another picture
    // and a PDF of a similar name, so taking the first attachment or the first picture would fail.
    command.reference = "LION.PNG";
    ReliefCall call;
    startRelief(h, command, {tiger, pdf, lion}, call);
    h.settle();
    ASSERT_EQ(h.images->requests.size(), 1u);
    const ImageGenerationRequest& asked = h.images->requests[0];
    // The prompt goes in with its outer spaces, just as the command holds it; trimming it before
    // styling would have to show in this comparison.
    const auto styled = ImagePromptStyle::reliefDepthMap().apply(command.prompt);
    EXPECT_EQ(asked.prompt, styled.prompt);
    EXPECT_EQ(asked.negativePrompt, styled.negative);
    // The picture is asked for as a square of fixed size; the command's width of 120 does not
    // affect it and only returns as a hint.
    EXPECT_EQ(asked.width, 1024);
    EXPECT_EQ(asked.height, 1024);
    EXPECT_FALSE(asked.seed);
    EXPECT_EQ(asked.referenceImages, std::vector<ChatAttachment>{lion});

    // Twice as wide as high, unlike the square asked for, so the sizes below can only come from
    // the picture itself: 1024 by 512 scaled by 1000 / 1024 is 1000 by 500.
    const auto bytes = pngOf(ramp(1024, 512));
    h.images->complete(0, bytes);
    h.drain();
    ASSERT_EQ(call.completions, 1);
    ASSERT_FALSE(call.error);
    ASSERT_TRUE(call.result);
    const AssistantReliefResult& r = *call.result;
    EXPECT_EQ(call.progress, (std::vector<std::string>{"generating with Fake Image…", "reading the depth map…"}));
    EXPECT_EQ(r.prompt, command.prompt);
    // The bytes are kept as received; only the decoded image is scaled down.
    EXPECT_EQ(r.png, bytes);
    EXPECT_EQ(r.image.width, 1000) << "decoded to at most 1000 pixels a side";
    EXPECT_EQ(r.image.height, 500);
    // The range spans the ramp alone, 0.7 - 0.2 = 0.5. Counting the black half would give 0.7.
    ASSERT_TRUE(r.range);
    EXPECT_NEAR(*r.range, 0.5, 0.01) << "the black half is background";
    EXPECT_EQ(r.widthHint, 120);
    EXPECT_FALSE(r.heightHint);
    EXPECT_EQ(r.smoothing, 0.7);
    EXPECT_FALSE(r.preparing);
    ASSERT_TRUE(r.preview);
    EXPECT_GT(r.preview->width, 0);
    EXPECT_EQ(r.preview->width, 2 * r.preview->height);
}

TEST(AssistantReliefs, FailuresArePassedOnWithoutARetry) {
    struct Case {
        const char* name;
        // Acts on the request while it is waiting: answers it, fails it, or cancels first.
        std::function<void(AssistantHarness&, CancellationToken&)> answer;
        std::function<void(std::exception_ptr)> check;
    };
    const std::vector<Case> cases = {
        {"not a picture",
         [](AssistantHarness& h, CancellationToken&) { h.images->complete(0, {'j', 'u', 'n', 'k'}); },
         [](std::exception_ptr e) { EXPECT_THROW(std::rethrow_exception(e), GrayImage::DecodeError); }},
        {"busy",
         [](AssistantHarness& h, CancellationToken&) {
             // The message names a wait of 2 seconds. The loop later moves the clock by 30, so a
             // retry planned for that time would be seen as a second request.
             h.images->fail(0, std::make_exception_ptr(ImageGenerationError::http(429, "in 2 s")));
         },
         [](std::exception_ptr e) { EXPECT_THROW(std::rethrow_exception(e), ImageGenerationError); }},
        {"cancelled while waiting",
         [](AssistantHarness& h, CancellationToken& token) {
             // The cancellation is settled first and a valid picture arrives afterwards. The late
             // answer must neither become a result nor complete the call a second time.
             token.cancel();
             h.settle();
             h.images->complete(0, pngOf(ramp(8, 8)));
         },
         [](std::exception_ptr e) { EXPECT_THROW(std::rethrow_exception(e), CancelledError); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantHarness h;
        const auto itemsBefore = h.assistant().items();
        CancellationToken token;
        ReliefCall call;
        AssistantCommand::Relief command;
        command.prompt = "owl";
        // Called directly and not through the assistant's runner, so that the test holds the token
        // it cancels.
        ReliefGeneration::generate(command, {}, h.app().plugins(), h.app().assistance(), {}, token,
                                   [&](AssistantReliefResult, std::exception_ptr error) {
                                       ++call.completions;
                                       call.error = error;
                                   });
        h.settle();
        c.answer(h, token);
        h.drain();
        h.clock().advance(30);
        ASSERT_EQ(call.completions, 1);
        c.check(call.error);
        EXPECT_EQ(h.images->requests.size(), 1u);
        // Reporting the failure is left to the caller: the generation itself adds no chat row.
        EXPECT_EQ(h.assistant().items(), itemsBefore);
    }
}

TEST(AssistantReliefs, SmoothingBlursOnlyAboveTheThreshold) {
    // A bright square on black: the mask comes from the picture as it is.
    std::vector<float> pixels(32 * 32, 0.0f);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) pixels[static_cast<std::size_t>(y * 32 + x)] = 0.8f;
    const GrayImage image(32, 32, pixels);
    // 0.05 still counts as no smoothing, so the values must equal the input exactly; 0.06 below is
    // already on the blurring side.
    const HeightMap sharp = ReliefGeneration::smoothedMap(image, 0.05);
    EXPECT_EQ(sharp.values, pixels);
    // Blurred, though a sigma of 0.06 pixels moves no value a float can show.
    const HeightMap soft = ReliefGeneration::smoothedMap(image, 0.06);
    EXPECT_EQ(soft.values.size(), pixels.size());
    ASSERT_TRUE(sharp.mask);
    EXPECT_EQ(soft.mask, sharp.mask);
    // Index 8 * 32 + 8 = 264 is the square's top left pixel and 7 * 32 + 8 = 232 the black one
    // right above it, so the mask's edge lies exactly on the square's.
    EXPECT_EQ((*sharp.mask)[8 * 32 + 8], 1);
    EXPECT_EQ((*sharp.mask)[7 * 32 + 8], 0);
    const HeightMap blurred = ReliefGeneration::smoothedMap(image, 1.5);
    EXPECT_LT(blurred.values[8 * 32 + 8], 0.8f) << "the corner loses height to the black around it";
}

TEST(AssistantReliefs, UsingAResultOpensOneImportFromAPrivateFile) {
    // Declared outside the loop, so one folder serves all cases and is removed when the test ends.
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    struct Case {
        std::string prompt;
        std::optional<double> width, height;
        std::string file;
        // A hint needs a width: a width alone gives one without a height, while a height alone
        // gives none.
        std::optional<ModelImport::SizeHint> hint;
    };
    // Outer white space goes, and slashes and control characters become dashes, so a prompt can't
    // name another folder. In the second case the literal is split because \x01 would otherwise
    // take the b as a further hex digit, and the length 9 keeps the text after the zero byte.
    const std::vector<Case> cases = {
        {"  Lion/Tiger head \n", 120, std::nullopt, "AI relief - Lion-Tiger head.png", ModelImport::SizeHint{120, std::nullopt}},
        {std::string("a\x01" "b/c\0d\te", 9), std::nullopt, 80, "AI relief - a-b-c-d-e.png", std::nullopt},
        {"../../escape", 50, 40, "AI relief - ..-..-escape.png", ModelImport::SizeHint{50, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AssistantHarness h;
        h.assistant().cacheFolder = cache.path().toStdString();
        const GrayImage picture = ramp(64, 32);
        AssistantChatItem reply;
        reply.kind = AssistantChatItem::Kind::assistant;
        AssistantReliefResult result;
        result.prompt = c.prompt;
        result.png = pngOf(picture);
        result.image = GrayImage::decode(result.png, 1000);
        result.smoothing = 1.2;
        result.widthHint = c.width;
        result.heightHint = c.height;
        reply.reliefs = {result};
        h.assistant().setItems({reply});

        h.assistant().useRelief(result.id);
        // Set within the call, before any queued work has run; this is what the second press
        // meets.
        EXPECT_TRUE(h.assistant().items()[0].reliefs[0].preparing);
        h.assistant().useRelief(result.id); // pressed again while it is prepared
        h.assistant().useRelief(Uuid::random());
        h.drain();
        EXPECT_FALSE(h.assistant().items()[0].reliefs[0].preparing);
        ASSERT_TRUE(h.app().imports().modelImport());
        // A copy, because the next line clears the model it comes from.
        const ModelImport pending = *h.app().imports().modelImport();
        // Emptied so that an import from the second press or the unknown id would become visible
        // after the next drain.
        h.app().imports().setModelImport(std::nullopt);
        h.drain();
        EXPECT_FALSE(h.app().imports().modelImport()) << "the second press made no second import";

        const std::filesystem::path file(pending.url);
        EXPECT_EQ(file.filename().string(), c.file);
        // The file lies in a folder of its own directly below the cache folder, even for the
        // prompt with "../" in it.
        const std::filesystem::path folder = file.parent_path();
        EXPECT_EQ(folder.parent_path(), std::filesystem::path(cache.path().toStdString()));
        // The mask keeps the nine read, write and execute bits; of these only the owner's three
        // may be set.
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        const auto written = fileio::readFile(file);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, std::string(result.png.begin(), result.png.end()));
        ASSERT_TRUE(pending.data);
        EXPECT_EQ(*pending.data, result.png);
        EXPECT_FALSE(pending.format);
        EXPECT_EQ(pending.fileUnits, Units::millimeters);
        EXPECT_EQ(pending.orientation, HeightMap::Orientation::top);
        EXPECT_FALSE(pending.invert);
        EXPECT_TRUE(pending.leaveOutBackground);
        EXPECT_FALSE(pending.fileSize);
        EXPECT_FALSE(pending.savedMask);
        // Made from the decoded image with this result's own smoothing of 1.2, not with the stored
        // default.
        EXPECT_EQ(pending.map, ReliefGeneration::smoothedMap(result.image, 1.2));
        EXPECT_EQ(pending.sizeHint, c.hint);
    }
}

} // namespace
