/*
 * Checks the plug-in against real registries and a scripted HTTP transport, so no network is
 * needed. The first test activates the plug-in twice and reads both registries back in order. The
 * second follows one image request from the registered generator through the fake transport to the
 * decoded bytes. The ManualTaskQueue given to the plug-in is also the one the test drains, so
 * delivery happens when the test asks for it.
 */
#include <gtest/gtest.h>

#include <set>

#include "FakeHttpTransports.h"
#include "QuarnAIPlugin/AIPlugin.h"
#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
namespace {

// A chat provider registered before the plug-in, which must keep its place.
class EarlierProvider : public ChatProvider {
public:
    std::string id() const override { return "earlier"; }
    std::string name() const override { return "Earlier"; }
    std::string defaultModel() const override { return {}; }
    std::vector<std::string> suggestedModels() const override { return {}; }
    // Finishes its stream before handing it out, so a consumer would see an end with no events.
    // The tests need the id and the place in the registry, not a reply.
    AsyncStream<ChatEvent> stream(const ChatRequest&, const ImageGeneratorConfig&) const override {
        auto parts = AsyncStream<ChatEvent>::make();
        parts.continuation.finish();
        return std::move(parts.stream);
    }
};

// Keeps the order of all(), because the tests compare whole vectors and so check order and
// duplicates together.
template <class Registry> std::vector<std::string> ids(const Registry& registry) {
    std::vector<std::string> out;
    for (const auto& entry : registry.all()) out.push_back(entry->id());
    return out;
}

// Activation as the host does it: images, then chat.
void activate(AIPlugin& plugin, ImageGeneratorRegistry& images, ChatProviderRegistry& chat) {
    plugin.registerImageGenerators(images);
    plugin.registerChatProviders(chat);
}

// The second activation must leave one entry per id and must not move the earlier provider from
// the front.
TEST(AIPlugin, ActivationRegistersItsServicesOnceAfterEarlierEntries) {
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    ManualTaskQueue clock;
    AIPlugin plugin(transport, clock);
    EXPECT_EQ(plugin.id(), "com.quarn.ai");
    EXPECT_EQ(plugin.name(), "AI Providers");
    EXPECT_EQ(plugin.version(), "1.0");

    ImageGeneratorRegistry images;
    ChatProviderRegistry chat;
    chat.registerProvider(std::make_shared<EarlierProvider>());
    activate(plugin, images, chat);
    // Taken between the two activations. Holding the first generator also keeps it alive, so the
    // pointer comparison below can't be fooled by a new object at a reused address.
    const auto firstImages = images.all();
    activate(plugin, images, chat);

    EXPECT_EQ(ids(images), (std::vector<std::string>{"gemini-image"}));
    EXPECT_NE(images.generator("gemini-image"), firstImages.front()) << "a second activation replaces the entry";
    EXPECT_EQ(ids(chat), (std::vector<std::string>{"earlier", "gemini-chat", "openai-chat"}))
        << "after earlier entries, once each";
    // Ids the plug-in must leave unregistered. Each is looked up in both registries, so one
    // turning up under the wrong kind fails too.
    for (const char* unregistered :
         {"local-chat", "anthropic", "openai-compatible", "a1111", "huggingface", "fal", "replicate"}) {
        EXPECT_FALSE(images.generator(unregistered)) << unregistered;
        EXPECT_FALSE(chat.provider(unregistered)) << unregistered;
    }
}

TEST(AIPlugin, TheRegisteredGeneratorUsesTheTransportItWasGiven) {
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    // Queued before generate() runs, so that the request finds a reply waiting. Its inline data is
    // the base64 text that must arrive as the three bytes compared with picture below.
    transport->enqueue(testing::ScriptedReply::body(
        200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"UE5H"}}]}}]})"));
    ManualTaskQueue clock;
    AIPlugin plugin(transport, clock);
    ImageGeneratorRegistry images;
    plugin.registerImageGenerators(images);
    const auto gemini = images.generator("gemini-image");
    ASSERT_TRUE(gemini);
    EXPECT_EQ(gemini->keychainAccount(), "google-gemini");
    EXPECT_TRUE(gemini->supportsReferenceImages());

    ImageGeneratorConfig config;
    config.apiKey = "k";
    std::string picture;
    auto stream = gemini->generate({.prompt = "p"}, config);
    // Bytes are delivered through the clock queue, so picture is checked only after runPending().
    // The error callback does nothing: a failure shows as an empty picture.
    stream.consume(clock, [&](ImageGenerator::Bytes bytes) { picture.assign(bytes.begin(), bytes.end()); },
                   [](std::exception_ptr) {});
    clock.runPending();
    EXPECT_EQ(picture, "PNG");
    // An ASSERT, since requests()[0] below needs an entry to exist.
    ASSERT_EQ(transport->requestCount(), 1u);
    EXPECT_EQ(transport->requests()[0].url,
              "https://generativelanguage.googleapis.com/v1beta/models/gemini-3.1-flash-image-preview:generateContent");
}

} // namespace
} // namespace quarn
