#include <gtest/gtest.h>

#include <thread>

#include "QuarnCore/AI/ChatProvider.h"
#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnCore/AI/ImageGeneratorConfig.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/AI/ImagePromptStyle.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;

namespace {

// Only the required members: the reply is scripted and produced on a thread
// of its own, as a real provider's transfer would be.
class ScriptedProvider : public ChatProvider {
public:
    // A null failure means that the stream ends normally. A failure that is set comes after all
    // the events, so a reply can break off halfway.
    explicit ScriptedProvider(std::vector<ChatEvent> events, std::exception_ptr failure = nullptr)
        : events_(std::move(events)), failure_(std::move(failure)) {}
    std::string id() const override { return "scripted"; }
    std::string name() const override { return "Scripted"; }
    std::string defaultModel() const override { return "m1"; }
    std::vector<std::string> suggestedModels() const override { return {"m1", "m2"}; }
    AsyncStream<ChatEvent> stream(const ChatRequest&, const ImageGeneratorConfig& config) const override {
        auto parts = AsyncStream<ChatEvent>::make();
        // A missing key is reported through the stream and not thrown, so the caller has one place
        // to handle failures. The stream is finished before it is returned, and no thread starts.
        if (config.apiKey.empty()) {
            parts.continuation.finish(std::make_exception_ptr(ChatError::missingAPIKey(name())));
            return std::move(parts.stream);
        }
        // The detached thread may outlive the provider, so it holds copies of the events, the
        // failure and the continuation and does not capture this.
        std::thread([events = events_, failure = failure_, out = parts.continuation] {
            for (const ChatEvent& e : events) out.yield(e);
            out.finish(failure);
        }).detach();
        // The move has to be written out: parts.stream is a member of a local, not a local itself,
        // so a plain return would try to copy it.
        return std::move(parts.stream);
    }

private:
    std::vector<ChatEvent> events_;
    std::exception_ptr failure_;
};

// The "picture" is simply the bytes of the prompt, which lets a test predict it. The config is
// ignored, so generate works without a key although needsAPIKey is true by default.
class MinimalGenerator : public ImageGenerator {
public:
    std::string id() const override { return "minimal"; }
    std::string name() const override { return "Minimal"; }
    std::string defaultModel() const override { return ""; }
    std::vector<std::string> suggestedModels() const override { return {}; }
    AsyncStream<Bytes> generate(const ImageGenerationRequest& request, const ImageGeneratorConfig&) const override {
        auto parts = AsyncStream<Bytes>::make();
        // Nobody consumes the stream yet at this point, so the value and the end have to wait in
        // it until consume is called.
        parts.continuation.yield(Bytes(request.prompt.begin(), request.prompt.end()));
        parts.continuation.finish();
        return std::move(parts.stream);
    }
};

// Fixes what a new provider gets without overriding anything: it needs a key but no endpoint, and
// takes images but no PDF. A changed default would silently reach each provider that relies on it.
TEST(ChatProviders, OnlyTheRequiredMembersGiveEveryDefault) {
    const ScriptedProvider p({});
    EXPECT_TRUE(p.needsAPIKey());
    EXPECT_FALSE(p.needsEndpoint());
    EXPECT_EQ(p.defaultEndpoint(), "");
    EXPECT_EQ(p.signUpURL(), std::nullopt);
    EXPECT_TRUE(p.supportsImages());
    EXPECT_FALSE(p.supportsPDF());
    EXPECT_TRUE(p.accountFields().empty());
    // The account falls back to the id, so changing a provider's id also changes the account name
    // it uses.
    EXPECT_EQ(p.keychainAccount(), "scripted");
}

TEST(ImageGenerators, OnlyTheRequiredMembersGiveEveryDefault) {
    const MinimalGenerator g;
    EXPECT_TRUE(g.needsAPIKey());
    EXPECT_FALSE(g.needsEndpoint());
    EXPECT_EQ(g.defaultEndpoint(), "");
    EXPECT_EQ(g.signUpURL(), std::nullopt);
    EXPECT_EQ(g.keychainAccount(), "minimal");
    EXPECT_FALSE(g.supportsReferenceImages());
}

// The error is empty both before the end and after a normal one; ended tells these two states
// apart.
struct Collected {
    std::vector<ChatEvent> events;
    std::optional<std::string> error;
    bool ended = false;
};

// Runs a stream to its end on the calling thread and returns what came out. The stream must finish
// at some point, because the loop below has no other exit.
Collected collect(AsyncStream<ChatEvent> stream) {
    ManualTaskQueue queue;
    Collected out;
    stream.consume(
        queue, [&](ChatEvent e) { out.events.push_back(std::move(e)); },
        [&](std::exception_ptr e) {
            // Set before the rethrow, so the waiting loop stops after failures as well as after a
            // normal end.
            out.ended = true;
            try {
                // An exception_ptr cannot be looked into directly; throwing it again is the way to
                // reach what(). Null stands for a normal end and leaves the error empty.
                if (e) std::rethrow_exception(e);
            } catch (const std::exception& x) {
                out.error = x.what();
            }
        });
    // The producer runs on another thread, so one pass may find the queue empty and the loop has
    // to try again. The yield gives the producer a chance to run. The captured locals stay valid
    // because the function does not return before the end callback has run.
    while (!out.ended) {
        queue.runPending();
        std::this_thread::yield();
    }
    return out;
}

TEST(ChatProviders, StreamsEventsInOrderAndFailuresAsTheStreamsEnd) {
    const std::vector<ChatEvent> script{ChatEvent::text("Hel"), ChatEvent::text("lo"),
                                        ChatEvent::toolCall({"c1", "create_line", "{}", std::nullopt}),
                                        ChatEvent::usage(10, 3), ChatEvent::done("stop")};
    const ChatRequest request{"system", {ChatMessage::user("hi")}, {}, std::nullopt, 8192};

    // Only the key is filled in, as that is the one config field the scripted provider looks at.
    const Collected ok = collect(ScriptedProvider(script).stream(request, {"key", "", "", {}}));
    EXPECT_EQ(ok.events, script);
    EXPECT_EQ(ok.error, std::nullopt);

    // The event sent before the failure must still arrive: the consumer gets "a" first and the
    // error as the stream's end.
    const Collected failed = collect(ScriptedProvider({ChatEvent::text("a")},
                                                      std::make_exception_ptr(ChatError::http(500, "x")))
                                         .stream(request, {"key", "", "", {}}));
    EXPECT_EQ(failed.events, std::vector<ChatEvent>{ChatEvent::text("a")});
    EXPECT_EQ(failed.error, "The chat service returned an error (500): x");

    // An empty config has an empty key, so this takes the early branch of stream. The sentence
    // uses the provider's name, "Scripted", and not its id.
    const Collected noKey = collect(ScriptedProvider(script).stream(request, {}));
    EXPECT_TRUE(noKey.events.empty());
    EXPECT_EQ(noKey.error, "Add your Scripted API key in Settings → AI Assistant.");
}

TEST(ImageGenerators, GenerateYieldsThePictureOnce) {
    ManualTaskQueue queue;
    std::vector<ImageGenerator::Bytes> pictures;
    bool ended = false;
    // The generator is a temporary and gone after this statement; the stream has to stay usable
    // without it.
    AsyncStream<ImageGenerator::Bytes> stream = MinimalGenerator().generate({"owl", "", 512, 512, std::nullopt, {}}, {});
    // The flag becomes true only when the end carries no exception, so a failed stream also fails
    // the last check.
    stream.consume(queue, [&](ImageGenerator::Bytes b) { pictures.push_back(std::move(b)); },
                   [&](std::exception_ptr e) { ended = !e; });
    // One pass is enough, unlike in collect: generate had already yielded and finished before
    // consume was called.
    queue.runPending();
    EXPECT_EQ(pictures, (std::vector<ImageGenerator::Bytes>{{'o', 'w', 'l'}}));
    EXPECT_TRUE(ended);
}

// An id that was not registered, or was taken out again, gives a null pointer and no exception.
// The registries are local to the test, so nothing stays registered for others.
TEST(ChatProviderRegistries, LookupsOfAbsentIds) {
    ChatProviderRegistry chats;
    EXPECT_TRUE(chats.all().empty());
    EXPECT_EQ(chats.provider("scripted"), nullptr);
    chats.registerProvider(std::make_shared<ScriptedProvider>(std::vector<ChatEvent>{}));
    EXPECT_EQ(chats.provider("scripted")->name(), "Scripted");
    chats.unregisterProvider("scripted");
    EXPECT_EQ(chats.provider("scripted"), nullptr);
    ImageGeneratorRegistry images;
    EXPECT_EQ(images.generator("minimal"), nullptr);
    images.registerGenerator(std::make_shared<MinimalGenerator>());
    EXPECT_EQ(images.generator("minimal")->name(), "Minimal");
}

TEST(ImageGenerationErrors, SentencesNameTheImageSettings) {
    // The status picks the hint after the message: 401 and 403 point to the key, 404 to the model,
    // 402 to the credit and 429 to waiting, while 500 gets none. With a hint the message is closed
    // by a full stop first, so "no" with 403 becomes "(403): no. Check the API key…".
    const std::pair<ImageGenerationError, std::string> rows[] = {
        {ImageGenerationError::missingAPIKey("Gemini"), "Add your Gemini API key in Settings → AI Images."},
        {ImageGenerationError::missingEndpoint("Local"), "Set the server address for Local in Settings → AI Images."},
        {ImageGenerationError::badEndpoint("x y"), "“x y” is not a valid server address."},
        {ImageGenerationError::http(500, "boom"), "The image service returned an error (500): boom"},
        {ImageGenerationError::http(403, "no"),
         "The image service returned an error (403): no. Check the API key in Settings → AI Images."},
        {ImageGenerationError::http(404, "m"),
         "The image service returned an error (404): m. Check the model name in Settings → AI Images."},
        {ImageGenerationError::http(402, "p"), "The image service returned an error (402): p. The account is out of "
                                               "credit."},
        {ImageGenerationError::http(429, "r"),
         "The image service returned an error (429): r. Too many requests; wait a moment and try again."},
        // The workspace sentence belongs to chat services only.
        {ImageGenerationError::http(401, "workspace"),
         "The image service returned an error (401): workspace. Check the API key in Settings → AI Images."},
        {ImageGenerationError::badResponse("JSON"), "The image service sent something unexpected: JSON"},
        {ImageGenerationError::timedOut(), "The image service took too long. Try again."},
    };
    for (const auto& [error, text] : rows) EXPECT_EQ(error.what(), text);
    EXPECT_EQ(ImageGenerationError::http(1, "a"), ImageGenerationError::http(1, "a"));
    // The detail is "a" in both; the kind of error alone must make them differ.
    EXPECT_NE(ImageGenerationError::badEndpoint("a"), ImageGenerationError::badResponse("a"));
}

TEST(ProviderConfigurations, EqualOnlyWhenAllFourFieldsAre) {
    const ImageGeneratorConfig base{"k", "", "", {{"workspace", "w1"}}};
    // Each row departs from base in one field. The account fields differ in three ways: another
    // value, an extra entry, and none at all.
    const ImageGeneratorConfig rows[] = {
        {"k2", "", "", {{"workspace", "w1"}}},
        {"k", "http://127.0.0.1:1", "", {{"workspace", "w1"}}},
        {"k", "", "m", {{"workspace", "w1"}}},
        {"k", "", "", {{"workspace", "w2"}}},
        {"k", "", "", {{"workspace", "w1"}, {"org", "o"}}},
        {"k", "", "", {}},
    };
    for (const ImageGeneratorConfig& other : rows) EXPECT_NE(other, base);
    EXPECT_EQ((ImageGeneratorConfig{"k", "", "", {{"workspace", "w1"}}}), base);
    // Equal configs must hash alike or lookups in hashed containers would miss. Unequal ones may
    // collide, so nothing is asked of their hashes.
    EXPECT_EQ(std::hash<ImageGeneratorConfig>{}(base),
              std::hash<ImageGeneratorConfig>{}(ImageGeneratorConfig{"k", "", "", {{"workspace", "w1"}}}));
    EXPECT_EQ(ImageGeneratorConfig{}, (ImageGeneratorConfig{"", "", "", {}}));
}

TEST(ImageRequests, EqualOverEveryField) {
    const ImageGenerationRequest a{"p", "n", 512, 256, std::nullopt, {}};
    EXPECT_EQ(a, (ImageGenerationRequest{"p", "n", 512, 256, std::nullopt, {}}));
    // An absent value and a present one must count as different.
    EXPECT_NE(a, (ImageGenerationRequest{"p", "n", 512, 256, 7, {}}));
    // The same two numbers swapped, which a comparison that mixed up the two fields would not
    // notice.
    EXPECT_NE(a, (ImageGenerationRequest{"p", "n", 256, 512, std::nullopt, {}}));
    EXPECT_EQ(std::hash<ImageGenerationRequest>{}(a),
              std::hash<ImageGenerationRequest>{}(ImageGenerationRequest{"p", "n", 512, 256, std::nullopt, {}}));
}

// Splits a list at each comma followed by a space. For "a, b" the separator is found at 1, "a" is
// taken and the search goes on from 3. An empty list gives one empty term, not none.
std::vector<std::string> terms(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t comma; (comma = list.find(", ", start)) != std::string::npos; start = comma + 2)
        out.push_back(list.substr(start, comma - start));
    // The last term has no separator after it and would be lost without this line.
    out.push_back(list.substr(start));
    return out;
}

TEST(ImagePromptStyles, ApplyTrimsAndJoins) {
    struct Row {
        const ImagePromptStyle& style;
        std::string prompt, styled, negative;
    };
    const ImagePromptStyle& stencil = ImagePromptStyle::stencil;
    // The ends of the prompt are trimmed before joining, so "  an owl \n" becomes "an owl, " and
    // the suffix. A blank prompt gives the suffix alone, with no comma in front, and the style
    // none adds nothing in either case.
    const Row rows[] = {
        {stencil, "  an owl \n", "an owl, " + stencil.suffix, ImagePromptStyle::commonNegative},
        {stencil, " \t \n", stencil.suffix, ImagePromptStyle::commonNegative},
        {ImagePromptStyle::none, "\n an owl  ", "an owl", ""},
        {ImagePromptStyle::none, "   ", "", ""},
        {ImagePromptStyle::reliefDepthMap(), "a fox", "a fox, " + ImagePromptStyle::reliefSuffix(),
         ImagePromptStyle::reliefDepthMap().negative},
    };
    for (const Row& r : rows) {
        const auto styled = r.style.apply(r.prompt);
        EXPECT_EQ(styled.prompt, r.styled) << r.style.id << " / " << r.prompt;
        EXPECT_EQ(styled.negative, r.negative) << r.style.id;
    }
    // The rows above build their expectation from the suffix itself and would pass with any
    // wording; this check fixes the words.
    EXPECT_EQ(stencil.suffix, "black and white stencil, bold clean shapes, high contrast, solid black fill, no "
                              "shading, bridges between islands, plain white background, centered");
}

TEST(ImagePromptStyles, BuiltInStylesAndTheReliefStyle) {
    std::vector<std::string> ids;
    for (const ImagePromptStyle& s : ImagePromptStyle::all()) ids.push_back(s.id);
    // The order counts as well as the content, since the vectors are compared element by element.
    EXPECT_EQ(ids, (std::vector<std::string>{"stencil", "silhouette", "lineart", "sign", "none"}));
    // The relief style is reached through its own function and must stay out of the general list.
    for (const ImagePromptStyle& s : ImagePromptStyle::all()) EXPECT_NE(s, ImagePromptStyle::reliefDepthMap());

    // The sign style rules out the same terms as the common list except "text". Comparing whole
    // lists also catches a term added to one and forgotten in the other.
    std::vector<std::string> withoutText = terms(ImagePromptStyle::commonNegative);
    std::erase(withoutText, "text");
    EXPECT_EQ(terms(ImagePromptStyle::sign.negative), withoutText);
    EXPECT_EQ(terms(ImagePromptStyle::commonNegative).size(), 18u);
    EXPECT_EQ(terms(ImagePromptStyle::silhouette.negative).back(), "interior detail");
    EXPECT_EQ(terms(ImagePromptStyle::lineArt.negative).back(), "fill");
    EXPECT_EQ(ImagePromptStyle::lineArt.name, "Bold line art");

    const std::string& relief = ImagePromptStyle::reliefSuffix();
    EXPECT_TRUE(relief.starts_with("square format, composition filling the frame")) << relief;
    // The detail level is a separate constant, so this proves that its current value is built into
    // the suffix.
    EXPECT_NE(relief.find(ImagePromptStyle::reliefDetailLevel + ", orthographic top-down view"), std::string::npos);
    EXPECT_EQ(relief.find_first_of("{}"), std::string::npos);
    EXPECT_TRUE(relief.ends_with("no shadows, no highlights, no color"));
    EXPECT_EQ(ImagePromptStyle::reliefDepthMap().id, "relief");
    EXPECT_EQ(ImagePromptStyle::reliefDepthMap().name, "3D relief depth map");
}

} // namespace
