/*
 * Checks the state the assistant model keeps for itself: stored options, provider choice, the need
 * for setup, chat rows, usage and attachments. Most of it is a table of rows run on a fresh
 * harness, where values are set through the model or behind it in the settings and key store, and
 * then read back. Rebuilding the harness shows what survives in the settings, and refreshSetup has
 * to be called before needsSetup reflects a change. The last test follows textChanged events,
 * which tell a view from which offset a row's text is new.
 */
#include <gtest/gtest.h>

#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

using namespace quarn;
using namespace quarn::testing;
using Kind = AssistantChatItem::Kind;

namespace {

ChatAttachment textAttachment(const std::string& name) { return ChatAttachment::text("hello", name, "text/plain"); }

// Each edge case of the model's state is a row: it sets things up on a fresh
// harness and checks what follows.
TEST(AssistantModelState, EdgeCases) {
    struct Row {
        const char* name;
        std::function<void(AssistantHarness&)> check;
    };
    const std::vector<Row> rows = {
        {"first launch",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             EXPECT_TRUE(a.includeCanvas());
             EXPECT_FALSE(a.creativeLicense() || a.noticeAccepted() || a.floating() || a.panelCollapsed() ||
                          a.unread() || a.chatCollapsed() || a.isRunning());
             EXPECT_TRUE(a.persists);
         }},
        {"includeCanvas stored as text reads true",
         [](AssistantHarness& h) {
             // Text is not accepted as a boolean, whatever it says, so each option falls back to
             // its default: true for the canvas and false for creative license.
             h.harness.settings.setValue("assistant.includeCanvas", std::string("false"));
             h.harness.settings.setValue("assistant.creative", std::string("yes"));
             // The settings were changed behind the model, so it is rebuilt to read them. The
             // model is then fetched again through h.assistant() instead of through an older
             // reference.
             h.rebuild();
             EXPECT_TRUE(h.assistant().includeCanvas());
             EXPECT_FALSE(h.assistant().creativeLicense());
             h.harness.settings.setValue("assistant.includeCanvas", false);
             h.rebuild();
             EXPECT_FALSE(h.assistant().includeCanvas());
         }},
        {"options persist; floating set to its value writes nothing",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             // Both options are already false, so these calls change nothing and must leave no key
             // behind.
             a.setFloating(false);
             a.setPanelCollapsed(false);
             EXPECT_FALSE(h.harness.settings.value("assistant.floating"));
             EXPECT_FALSE(h.harness.settings.value("floating.chat.collapsed"));
             a.setCreativeLicense(false); // written every time
             EXPECT_EQ(h.harness.settings.boolean("assistant.creative"), false);
             a.setFloating(true);
             a.setNoticeAccepted(true);
             EXPECT_EQ(h.harness.settings.boolean("assistant.floating"), true);
             h.rebuild();
             EXPECT_TRUE(h.assistant().floating());
             EXPECT_TRUE(h.assistant().noticeAccepted());
             // With persists off a setter still runs but writes nothing, so the key stays absent.
             h.assistant().persists = false;
             h.assistant().setIncludeCanvas(false);
             EXPECT_FALSE(h.harness.settings.value("assistant.includeCanvas"));
         }},
        {"expanding clears unread even when unchanged",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             a.setUnread(true);
             // The panel is already expanded, so clearing unread must not depend on the value
             // changing.
             a.setPanelCollapsed(false);
             EXPECT_FALSE(a.unread());
         }},
        {"an uninstalled stored id falls back without being rewritten",
         [](AssistantHarness& h) {
             h.app().assistance().ai().setChatProviderID("gone");
             h.harness.settings.setValue("ai.chat.provider", std::string("gone"));
             auto second = std::make_shared<FakeChatProvider>();
             second->providerID = "second";
             // With two providers installed the fallback has a choice, and it takes the harness's
             // own one, not the newcomer. The stored id stays "gone", so the user's choice is not
             // lost while that provider is away.
             h.registerChat(second);
             EXPECT_EQ(h.assistant().provider(), h.chat);
             EXPECT_EQ(h.harness.settings.string("ai.chat.provider"), "gone");
             h.app().assistance().ai().setChatProviderID("second");
             EXPECT_EQ(h.assistant().provider(), second);
         }},
        {"a key of spaces needs setup, a failed read alone does not",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             a.refreshSetup();
             EXPECT_TRUE(a.needsSetup()); // no key at all
             // A key made only of whitespace counts as no key.
             h.storeKey(" \t\n ");
             a.refreshSetup();
             EXPECT_TRUE(a.needsSetup());
             h.storeKey("sk-1");
             a.refreshSetup();
             EXPECT_FALSE(a.needsSetup());
             h.keys.failReads = true; // locked: the item shows, its value does not
             // The stored value is blank, but it cannot be read now. An item that exists and
             // cannot be read counts as a key, so a locked store does not send the user back to
             // setup.
             h.storeKey(" ");
             a.refreshSetup();
             EXPECT_FALSE(a.needsSetup());
         }},
        {"a blank stored endpoint beats the default",
         [](AssistantHarness& h) {
             // Takes the key out of the question, so that the endpoint alone decides whether setup
             // is needed.
             h.chat->wantsKey = false;
             h.chat->wantsEndpoint = true;
             h.chat->endpointDefault = "http://127.0.0.1:8080";
             AssistantModel& a = h.assistant();
             a.refreshSetup();
             EXPECT_FALSE(a.needsSetup());
             // A stored value wins even when it is blank, so the default no longer fills in and
             // setup is needed again.
             h.harness.settings.setValue("ai.endpoint.fake-chat", std::string("   "));
             a.refreshSetup();
             EXPECT_TRUE(a.needsSetup());
         }},
        {"canceled on an empty row is exactly (canceled)",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             AssistantChatItem empty, said;
             empty.kind = said.kind = Kind::assistant;
             empty.streaming = said.streaming = true;
             said.text = "Hi";
             a.setItems({empty, said});
             a.canceled(empty.id);
             a.canceled(said.id);
             // An id that matches no row is ignored; the two rows above keep their texts.
             a.canceled(Uuid::random());
             EXPECT_EQ(a.text(empty.id), "(canceled)");
             // Text already received is kept, with a blank line before the mark. An empty row gets
             // the mark alone, without leading line breaks.
             EXPECT_EQ(a.text(said.id), "Hi\n\n(canceled)");
             EXPECT_FALSE(a.items()[0].streaming || a.items()[1].streaming);
             EXPECT_EQ(a.text(Uuid::random()), "");
         }},
        {"progress after removeProgress appends a new row",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             a.note("first");
             const Uuid p = a.progress("Drawing…");
             // Passing the id of a live row rewrites that row in place, and the same id comes
             // back.
             EXPECT_EQ(a.progress("Tracing…", p), p);
             a.note("last");
             a.removeProgress();
             EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::note, Kind::note}));
             // The id is stale now, so the text goes into a new row at the end. Callers must keep
             // the returned id, not the one they passed in.
             const Uuid again = a.progress("Again", p);
             EXPECT_NE(again, p);
             EXPECT_EQ(a.items().back().text, "Again");
         }},
        {"addUsage(none)",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             a.addUsage(std::nullopt);
             EXPECT_FALSE(a.lastUsage());
             a.addUsage(AssistantModel::Usage{10, 2});
             a.addUsage(std::nullopt);
             a.addUsage(AssistantModel::Usage{5, 1});
             // Usage adds up over calls: 10 + 5 and 2 + 1. The empty report in between neither
             // resets nor changes the sum.
             EXPECT_EQ(a.lastUsage(), (AssistantModel::Usage{15, 3}));
         }},
        {"clear during a turn",
         [](AssistantHarness& h) {
             h.storeKey("sk");
             AssistantModel& a = h.assistant();
             a.setDraft("kept");
             a.send("Draw a star");
             // Lets the turn get under way. No reply has been scripted, so it is still running
             // when the chat is cleared.
             h.settle();
             ASSERT_TRUE(a.isRunning());
             a.setAttachmentIssues({{Uuid::random(), "a", "m"}});
             a.clear();
             EXPECT_TRUE(a.items().empty()); // at once
             EXPECT_TRUE(a.attachmentIssues().empty());
             EXPECT_EQ(a.draft(), "kept");
             // The rows vanish at once, but the turn winds down later; only after this is the
             // model idle and its task gone.
             h.settle();
             EXPECT_FALSE(a.isRunning());
             EXPECT_FALSE(a.task());
             EXPECT_TRUE(a.items().empty()); // nothing to mark
         }},
        {"removeAttachment drops the attachment and the issue",
         [](AssistantHarness& h) {
             AssistantModel& a = h.assistant();
             const ChatAttachment keep = textAttachment("a.txt"), drop = textAttachment("b.txt");
             a.setPendingAttachments({keep, drop});
             // The first issue belongs to the dropped attachment and the second to an id that
             // matches neither, so one issue must remain.
             a.setAttachmentIssues({{drop.id, "b.txt", "Too big."}, {Uuid::random(), "", "Too many."}});
             a.removeAttachment(drop.id);
             ASSERT_EQ(a.pendingAttachments().size(), 1u);
             EXPECT_EQ(a.pendingAttachments()[0].id, keep.id);
             EXPECT_EQ(a.attachmentIssues().size(), 1u);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own harness, so keys, settings and registered providers set by one row
        // do not reach the next.
        AssistantHarness h;
        row.check(h);
    }
}

TEST(AssistantModelState, NoProvidersMeansNoProviderAndSetup) {
    AssistantHarness h(false);
    EXPECT_EQ(h.assistant().provider(), nullptr);
    h.assistant().refreshSetup();
    EXPECT_TRUE(h.assistant().needsSetup());
    h.assistant().send("Hello");
    // Without a provider the message is not taken into the chat: there is a note and no user row.
    // The test below, where only the keyring is missing, does keep the user's row.
    EXPECT_EQ(h.kinds(), std::vector<Kind>{Kind::note});
    EXPECT_EQ(h.assistant().items()[0].text, "No AI chat provider is installed. Add one in Settings → AI.");
}

TEST(AssistantModelState, NoKeyringSaysSo) {
    ModelHarness plain; // no secret store at all
    AssistantModel& a = plain.m().assistance().assistant();
    auto chat = std::make_shared<FakeChatProvider>();
    ChatProviderRegistry::shared().registerProvider(chat);
    plain.m().plugins().refresh();
    a.send("Hello");
    // The registry is shared by the whole process, so the provider is removed before the checks. A
    // failing ASSERT would return early and leave it registered for later tests.
    ChatProviderRegistry::shared().unregisterProvider(chat->id());
    ASSERT_EQ(a.items().size(), 2u);
    EXPECT_EQ(a.items()[0].kind, Kind::user);
    EXPECT_EQ(a.items()[1].text, "No keyring is running. Start your desktop's keyring (for example GNOME Keyring) "
                                 "and enter the key again.");
}

} // namespace

namespace {

// A change of a row's text says how much of it stayed: a view learns it from
// the event, never by comparing what it read.
TEST(AssistantModelTextChanges, EachChangeSaysWhereTheTextGrewFrom) {
    AssistantHarness h;
    AssistantModel& a = h.assistant();
    std::vector<AssistantModel::TextChange> heard;
    QObject::connect(&a, &AssistantModel::textChanged, [&](const AssistantModel::TextChange& c) { heard.push_back(c); });
    AssistantChatItem user, reply;
    user.kind = AssistantChatItem::Kind::user;
    user.text = "a star";
    reply.kind = AssistantChatItem::Kind::assistant;
    reply.streaming = true;
    a.setItems({user, reply});
    EXPECT_TRUE(heard.empty()) << "new rows are new, not changed";
    using Change = std::pair<std::string, std::size_t>; // what the row reads then, and where it grew from
    std::vector<Change> seen;
    // Runs one change, insists on exactly one event for the reply row, and records the text with
    // the reported offset. Clearing first keeps events of earlier steps out of the count.
    const auto step = [&](const char* what, const std::function<void()>& change) {
        heard.clear();
        change();
        ASSERT_EQ(heard.size(), 1u) << what;
        EXPECT_EQ(heard[0].row, reply.id) << what;
        seen.push_back({a.text(reply.id).str(), heard[0].grewFrom});
    };
    ChatText streamed;
    streamed.append("Five points");
    step("the first piece", [&] { a.update(reply.id, streamed, true); });
    streamed.append(", then the outline.");
    // The 11 characters of "Five points" are already in the row, so the new text starts at offset
    // 11.
    step("a piece at its end, in the block the row shares", [&] { a.update(reply.id, streamed, true); });
    step("a piece appended to the row", [&] { a.append(reply.id, " More."); });
    // This text replaces the row's own, so the offset is the length of the common start: "Five
    // points, then " is 18 characters, after which "a" differs from "t".
    step("a text of its own that begins the same", [&] { a.update(reply.id, "Five points, then a circle.", true); });
    step("cancelled", [&] { a.canceled(reply.id); });
    // The copy keeps its id, so setItems sees a changed row and not a new one. The user row passed
    // along with it is unchanged and must raise no event.
    AssistantChatItem replaced = a.items()[1];
    replaced.text = "Done.";
    step("replaced by setItems", [&] { a.setItems({a.items()[0], replaced}); });
    const std::vector<Change> expected = {
        {"Five points", 0},
        {"Five points, then the outline.", 11},
        {"Five points, then the outline. More.", 30},
        {"Five points, then a circle.", 18},
        {"Five points, then a circle.\n\n(canceled)", 27},
        {"Done.", 0},
    };
    EXPECT_EQ(seen, expected);
    heard.clear();
    // Only the streaming flag differs here, and that alone must not be reported as a text change.
    a.update(reply.id, "Done.", false);
    EXPECT_TRUE(heard.empty()) << "the same text is no change";
}

} // namespace
