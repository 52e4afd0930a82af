/*
 * Checks the small rules around generated pictures: image sizes, retry waits, the choice of
 * reference pictures, and the notes, file names and stored setting of reliefs. Most tests feed
 * fixed inputs to free functions and compare whole strings, so a change of wording fails here too.
 * The retry test chains two functions, passing the wait parsed from a message on to the text shown
 * to the user.
 */
#include <gtest/gtest.h>

#include "QuarnCore/AI/AssistantPictureRules.h"
#include "QuarnCore/Platform/SettingsStore.h"

using namespace quarn;

namespace {

TEST(AssistantArtworkRules, PixelSizes) {
    struct Case {
        Rect2 box;
        assistantArtwork::PixelSize size;
    };
    // The longer side becomes 1024 and the other follows the proportions in steps of 64, with 512
    // as the least. For 300 x 200 the short side is 682.7, which goes to 704; for 100 x 300 it is
    // 341.3, raised to 512. The 199.99 row gives 512.03 and must stay at 512, so the step goes to
    // the nearest multiple, not upward.
    const std::vector<Case> cases = {
        {{0, 0, 300, 200}, {1024, 704}}, {{0, 0, 400, 300}, {1024, 768}}, {{0, 0, 100, 300}, {512, 1024}},
        {{10, 10, 60, 10}, {1024, 512}}, {{0, 0, 50, 50}, {1024, 1024}},  {{0, 0, 199.99, 100}, {1024, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.box.width()) + " x " + std::to_string(c.box.height()));
        EXPECT_EQ(assistantArtwork::pixelSize(c.box), c.size);
    }
    EXPECT_EQ(assistantArtwork::thickening(0.3), 0.2);
    EXPECT_EQ(assistantArtwork::thickening(1.5), 0.5);
}

TEST(AssistantArtworkRules, RetryWaits) {
    struct Case {
        const char* message;
        double wait;
        const char* busy;
    };
    // One second is added to the time found and the sum is capped at 60: 12.5 gives 13.5, and 90
    // gives 60. A message without a number of seconds, such as "2 min", falls back to 10. The text
    // drops the fraction, so 13.5 is shown as 13.
    const std::vector<Case> cases = {
        {"Rate limited. Please retry in 12.5s.", 13.5, "Gen is busy; retrying in 13 s…"},
        {"try again in 90 seconds", 60, "Gen is busy; retrying in 60 s…"},
        {"Too many requests", 10, "Gen is busy; retrying in 10 s…"},
        {"retry after 0 s", 1, "Gen is busy; retrying in 1 s…"},
        {"wait 2 min", 10, "Gen is busy; retrying in 10 s…"},
        {"about ~3 sec", 4, "Gen is busy; retrying in 4 s…"},
        {"4 secs", 5, "Gen is busy; retrying in 5 s…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const double wait = assistantArtwork::retryWait(c.message);
        EXPECT_DOUBLE_EQ(wait, c.wait);
        EXPECT_EQ(assistantArtwork::busyText("Gen", wait), c.busy);
    }
}

ChatAttachment picture(const std::string& name) {
    ChatAttachment a = ChatAttachment::text("x", name, "image/png");
    a.kind = ChatAttachment::Kind::image;
    return a;
}

TEST(AssistantReliefRules, References) {
    const ChatAttachment lion = picture("Lion.png"), tiger = picture("tiger.PNG");
    // Its name ends in .png, yet it must stay out of the results: a picture's name does not make a
    // PDF a reference.
    ChatAttachment pdf = ChatAttachment::text("x", "lion.png", "application/pdf");
    pdf.kind = ChatAttachment::Kind::pdf;
    const std::vector<ChatAttachment> all = {lion, pdf, tiger};
    using Names = std::vector<std::string>;
    auto names = [](const std::vector<ChatAttachment>& list) {
        Names out;
        for (const auto& a : list) out.push_back(a.name);
        return out;
    };
    EXPECT_EQ(names(assistantRelief::references(all, std::nullopt, true)), (Names{"Lion.png", "tiger.PNG"}));
    // Names match without regard to case. A name that matches nothing, like bear.png below, brings
    // back the whole set of pictures instead of an empty list.
    EXPECT_EQ(names(assistantRelief::references(all, std::string("TIGER.png"), true)), Names{"tiger.PNG"});
    EXPECT_EQ(names(assistantRelief::references(all, std::string("bear.png"), true)), (Names{"Lion.png", "tiger.PNG"}));
    EXPECT_TRUE(assistantRelief::references(all, std::nullopt, false).empty());
}

TEST(AssistantReliefRules, Texts) {
    EXPECT_FALSE(assistantRelief::rangeNote(std::nullopt));
    // The flag in the pair marks a map that is too flat. It is set at 0.05 and clear at 0.1, so
    // the limit lies between them, and 0.1 itself counts as usable.
    EXPECT_EQ(assistantRelief::rangeNote(0.05),
              (std::pair<std::string, bool>{"The depth map has almost no light-to-dark variation (5% of black to "
                                            "white), so the relief would be nearly flat. Ask again, or say what "
                                            "should stand up and what should sit low.",
                                            true}));
    EXPECT_EQ(assistantRelief::rangeNote(0.1),
              (std::pair<std::string, bool>{"Heights use 10% of black to white; they are stretched to the full "
                                            "depth when the relief is placed.",
                                            false}));
    EXPECT_EQ(assistantRelief::rangeNote(0.5)->first.substr(0, 15), "Heights use 50%");

    // Ten characters over the limit: the quoted prompt is cut to 60. The share 0.425 is rounded to
    // 43%.
    const std::string seventy(70, 'a');
    EXPECT_EQ(assistantRelief::toolResult(seventy, 0.425),
              "generated a depth map for “" + std::string(60, 'a') +
                  "” (heights use 43% of black to white); it is shown under your reply with a Smooth the surface "
                  "slider and a “Use this relief…” button that opens the Import 3D Model sheet, where the user "
                  "confirms the size and depth. It is not on the material yet.");
    // Without a range the bracketed part disappears and the semicolon follows the closing quote
    // directly.
    EXPECT_EQ(assistantRelief::toolResult("x", std::nullopt).rfind("generated a depth map for “x”; it is shown", 0), 0u);
}

TEST(AssistantReliefRules, FileNames) {
    struct Case {
        std::string prompt;
        std::string name;
    };
    // Outer white space is trimmed, slashes and control characters become dashes, and the prompt
    // part is cut to 40 characters. The explicit length 6 keeps the text after the embedded zero
    // byte, which a plain C string would lose. Dots are kept, but with its slashes replaced
    // "../../etc/passwd" is a single file name.
    const std::vector<Case> cases = {
        {"  Lion/Tiger head \n", "AI relief - Lion-Tiger head.png"},
        {std::string(50, 'b'), "AI relief - " + std::string(40, 'b') + ".png"},
        {std::string("a\0b\tc\x1b", 6), "AI relief - a-b-c-.png"},
        {"../../etc/passwd", "AI relief - ..-..-etc-passwd.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(assistantRelief::fileName(c.prompt), c.name);
}

TEST(AssistantReliefRules, StoredSmoothing) {
    MemorySettingsStore s;
    EXPECT_EQ(assistantRelief::storedSmoothing(s), 1.5);
    // A string under the key is not converted to a number, so the default 1.5 still applies. The
    // number stored next replaces it and is returned as it is, even when as small as 0.06.
    s.setValue("relief.smoothing", std::string("2"));
    EXPECT_EQ(assistantRelief::storedSmoothing(s), 1.5);
    s.setValue("relief.smoothing", 0.06);
    EXPECT_EQ(assistantRelief::storedSmoothing(s), 0.06);
}

} // namespace
