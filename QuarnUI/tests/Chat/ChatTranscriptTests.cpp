#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/assistant/ReliefGeneration.h"
#include "QuarnUI/assistant/views/ChatOptions.h"
#include "QuarnUI/assistant/views/ChatPanel.h"
#include "QuarnUI/assistant/views/ChatMarkdown.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;
using Kind = AssistantChatItem::Kind;

namespace {

struct TranscriptRig {
    QApplication& app = guiTestApp();
    AssistantHarness h;
    std::unique_ptr<ChatMessages> view;
    TranscriptRig() {
        view = std::make_unique<ChatMessages>(h.assistant(), h.app().document());
        view->resize(360, 420);
        view->show();
        settle();
    }
    void settle() {
        h.settle();
        QApplication::processEvents();
        view->refresh();
    }
    AssistantModel& a() { return h.assistant(); }
    AssistantChatItem item(Kind kind, std::string text, bool streaming = false) {
        AssistantChatItem i;
        i.kind = kind;
        i.text = std::move(text);
        i.streaming = streaming;
        return i;
    }
    void shot(const char* name) {
        QDir().mkpath(QUARN_SCREENSHOT_DIR);
        EXPECT_TRUE(view->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/" + name));
    }
};

TEST(ChatMessages, SpinnerThenTextAndEmptyBubble) {
    TranscriptRig rig;
    EXPECT_TRUE(rig.view->rows().empty());
    EXPECT_TRUE(rig.view->bottomMarker()->objectName() == "chat.bottom");
    rig.shot("chat-empty.png");
    auto reply = rig.item(Kind::assistant, "", true);
    auto done = rig.item(Kind::assistant, "", false);
    rig.a().setItems({rig.item(Kind::user, "Hi"), done, reply});
    rig.settle();
    ASSERT_EQ(rig.view->rows().size(), 3u);
    ChatRow* streaming = rig.view->rows()[2];
    EXPECT_TRUE(streaming->spinner()->isVisible());
    EXPECT_FALSE(streaming->textLabel()->isVisible());
    EXPECT_FALSE(rig.view->rows()[1]->spinner()->isVisible());
    EXPECT_TRUE(rig.view->rows()[1]->textLabel()->isVisible());
    EXPECT_TRUE(rig.view->lastScrollAnimated()); // a new item
    const int builds = rig.view->rowBuilds();
    rig.a().update(reply.id, "First words", true);
    rig.settle();
    EXPECT_EQ(rig.view->rows()[2], streaming); // the text is replaced, the row kept
    EXPECT_EQ(rig.view->rowBuilds(), builds);
    EXPECT_FALSE(streaming->spinner()->isVisible());
    EXPECT_TRUE(streaming->textLabel()->text().contains("First words"));
    EXPECT_FALSE(rig.view->lastScrollAnimated()); // streaming scrolls at once
}

TEST(ChatMessages, StreamingRedrawsAtASteadyRate) {
    TranscriptRig rig;
    auto reply = rig.item(Kind::assistant, "", true);
    rig.a().setItems({rig.item(Kind::user, "Hi"), reply});
    rig.settle();
    auto shown = [&rig] { return rig.view->rows().back()->textLabel()->text(); };
    rig.a().update(reply.id, "one", true);
    rig.view->changed(); // within the interval of the last draw: waits
    EXPECT_FALSE(shown().contains("one"));
    rig.a().update(reply.id, "one two", true);
    rig.view->changed();
    EXPECT_EQ(rig.a().text(reply.id), "one two"); // the model stays exact
    rig.h.clock().advance(ChatMessages::streamRedraw);
    rig.h.settle();
    EXPECT_TRUE(shown().contains("one two"));
    // A new row is drawn at once, whatever the interval.
    rig.a().note("done");
    rig.view->changed();
    EXPECT_EQ(rig.view->rows().size(), 3u);
}

TEST(ChatMessages, RepliesRenderMarkdownPromptsStayAsTyped) {
    TranscriptRig rig;
    const std::string text = "**bold** and `code`\n# not a heading\n- not a list\n<b>x</b> [link](https://example.com)";
    rig.a().setItems({rig.item(Kind::user, text), rig.item(Kind::assistant, text), rig.item(Kind::note, text),
                      rig.item(Kind::progress, "Drawing…")});
    rig.settle();
    QLabel* user = rig.view->rows()[0]->textLabel();
    QLabel* reply = rig.view->rows()[1]->textLabel();
    QLabel* note = rig.view->rows()[2]->textLabel();
    EXPECT_EQ(user->textFormat(), Qt::PlainText);
    EXPECT_EQ(user->text().toStdString(), text);
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_EQ(rig.view->rows()[3]->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(reply->textFormat(), Qt::RichText);
    EXPECT_TRUE(reply->text().contains("<b>bold</b>"));
    EXPECT_TRUE(reply->text().contains("&lt;b&gt;x&lt;/b&gt;"));
    EXPECT_TRUE(reply->text().contains("# not a heading\n- not a list"));
    EXPECT_TRUE(reply->openExternalLinks());
    rig.shot("chat-markdown-reply.png");
}

TEST(ChatMessages, ReliefCard) {
    TranscriptRig rig;
    AssistantReliefResult relief;
    relief.range = 0.05; // a flat map: a warning
    relief.smoothing = 1.5;
    auto preview = std::make_shared<DecodedColor>();
    preview->width = preview->height = 64;
    preview->rgba.resize(64 * 64 * 4);
    for (int i = 0; i < 64 * 64; ++i) {
        const auto v = std::uint8_t((i % 64) * 4);
        preview->rgba[i * 4] = preview->rgba[i * 4 + 1] = preview->rgba[i * 4 + 2] = v;
        preview->rgba[i * 4 + 3] = 255;
    }
    relief.preview = preview;
    auto reply = rig.item(Kind::assistant, "Here is a depth map.");
    reply.reliefs = {relief};
    rig.a().setItems({reply});
    rig.settle();
    auto* card = rig.view->rows()[0]->reliefCards().at(0);
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->preview());
    EXPECT_EQ(card->preview()->accessibleName(), "Depth map (white is high)");
    const auto note = ReliefGeneration::rangeNote(relief.range);
    ASSERT_TRUE(note && note->second);
    EXPECT_TRUE(card->noteIsWarning());
    EXPECT_EQ(card->note()->text().toStdString(), note->first);
    EXPECT_EQ(card->slider()->minimum(), 0);
    EXPECT_EQ(card->slider()->maximum(), 40); // tenths: 0 to 4
    EXPECT_EQ(card->slider()->value(), 15);
    EXPECT_EQ(card->useButton()->text(), "Use this relief…");
    rig.shot("chat-relief-card.png");
    card->slider()->setValue(30);
    rig.settle();
    EXPECT_DOUBLE_EQ(rig.a().items()[0].reliefs[0].smoothing, 3.0);
    auto preparing = rig.a().items();
    preparing[0].reliefs[0].preparing = true;
    rig.a().setItems(preparing);
    rig.settle();
    card = rig.view->rows()[0]->reliefCards().at(0);
    EXPECT_EQ(card->useButton()->text(), "Preparing…");
    EXPECT_FALSE(card->useButton()->isEnabled());
}

TEST(ChatMessages, ProposalCardStates) {
    TranscriptRig rig;
    AssistantJobProposal proposal;
    proposal.proposal.width = 200;
    proposal.proposal.height = 150;
    auto reply = rig.item(Kind::assistant, "That does not fit the job.");
    reply.jobProposal = proposal;
    rig.a().setItems({reply});
    rig.settle();
    auto card = [&rig] { return rig.view->rows()[0]->proposalCard(); };
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->title()->text(), "Job Setup doesn't match your request");
    ASSERT_TRUE(card()->changeButton() && card()->keepButton());
    EXPECT_TRUE(card()->changeButton()->isEnabled());
    rig.shot("chat-proposal-pending.png");
    rig.a().setJobProposalState(reply.id, AssistantJobProposal::State::kept);
    rig.settle();
    EXPECT_EQ(card()->title()->text(), "Kept the current job");
    EXPECT_FALSE(card()->changeButton() || card()->appliedLine());
    rig.a().setJobProposalState(reply.id, AssistantJobProposal::State::applied);
    rig.settle();
    EXPECT_EQ(card()->title()->text(), "Job Setup changed");
    ASSERT_TRUE(card()->appliedLine());
    EXPECT_TRUE(card()->appliedLine()->text().endsWith(". Undo puts it back."));
    const JobSetup job = rig.h.app().document().project().job;
    std::string machine = AssistantModel::machineLabel(job);
    for (auto& c : machine) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(card()->appliedLine()->text().toStdString(),
              AssistantModel::jobLine(job) + ", " + machine + ". Undo puts it back.");
}

TEST(ChatMessages, ToolpathButtonOnlyWithIntents) {
    TranscriptRig rig;
    rig.a().setItems({rig.item(Kind::assistant, "Drew it.")});
    rig.settle();
    EXPECT_FALSE(rig.view->rows()[0]->toolpathButton());
}

// The folding rule over a window that is only a rectangle.
struct FakeWindow : ChatWindowShade::Target {
    QRect rect{100, 200, 360, 560};
    int chrome = 0; // frame height above the content
    int maxContent = QWIDGETSIZE_MAX;
    std::vector<bool> animated;
    QRect frame() const override { return rect; }
    int frameHeight(int content) const override { return content + chrome; }
    void setMaxContentHeight(int h) override { maxContent = h; }
    void setFrame(const QRect& f, bool animate) override {
        rect = f;
        animated.push_back(animate);
    }
};

TEST(ChatWindowShade, FoldsAndUnfoldsKeepingTheTop) {
    MemorySettingsStore defaults;
    {
        ChatWindowShade shade(defaults);
        FakeWindow w;
        shade.shade(&w, true); // the first shade jumps
        EXPECT_EQ(w.rect, QRect(100, 200, 360, 50));
        EXPECT_EQ(w.animated, std::vector<bool>{false});
        EXPECT_EQ(defaults.number(ChatWindowShade::expandedHeightKey), 560.0);
        shade.shade(&w, true); // same state: nothing
        EXPECT_EQ(w.animated.size(), 1u);
        shade.shade(&w, false);
        EXPECT_EQ(w.rect, QRect(100, 200, 360, 560));
        EXPECT_EQ(w.animated.back(), true);
        EXPECT_EQ(w.maxContent, QWIDGETSIZE_MAX);
        // Folding at pill height keeps the stored height.
        w.rect.setHeight(50);
        shade.shade(&w, true);
        EXPECT_EQ(defaults.number(ChatWindowShade::expandedHeightKey), 560.0);
        EXPECT_EQ(w.maxContent, 50);
    }
    {   // unfolding never goes below a 360-point content, never shrinks
        defaults.setValue(ChatWindowShade::expandedHeightKey, 200.0);
        ChatWindowShade shade(defaults);
        FakeWindow w;
        w.rect = QRect(0, 0, 360, 50);
        shade.shade(&w, false);
        EXPECT_EQ(w.rect.height(), 360);
        ChatWindowShade again(defaults);
        FakeWindow tall;
        tall.rect = QRect(0, 0, 360, 800);
        again.shade(&tall, false);
        EXPECT_EQ(tall.rect.height(), 800);
        EXPECT_TRUE(tall.animated.empty());
    }
    {   // a stored value that is no number unfolds to 560
        defaults.setValue(ChatWindowShade::expandedHeightKey, std::string("tall"));
        ChatWindowShade shade(defaults);
        FakeWindow w;
        w.rect = QRect(0, 0, 360, 50);
        shade.shade(&w, false);
        EXPECT_EQ(w.rect.height(), 560);
    }
    ChatWindowShade none(defaults);
    none.shade(nullptr, true); // no window: nothing, and the next update tries again
    EXPECT_FALSE(none.shaded().has_value());
}

TEST(ChatPanels, PillTextHeaderAndPlacement) {
    EXPECT_EQ(ChatCollapsedPill::accessibleText(true, true), "Chat, Thinking…, new reply, collapsed");
    EXPECT_EQ(ChatCollapsedPill::accessibleText(false, false), "Chat, AI chat, collapsed");
    guiTestApp();
    AssistantHarness h;
    AppModel& m = h.app();
    AssistantModel& a = h.assistant();
    // focusChat: the sidebar hidden floats the chat even when docked.
    m.view().setPanels({true, false});
    m.assistance().focusChat();
    EXPECT_TRUE(a.floating());
    EXPECT_FALSE(a.panelCollapsed());
    EXPECT_TRUE(m.view().chatFocusPending());
    // Shown and docked: the design tab with the transcript.
    a.setFloating(false);
    a.setChatCollapsed(true);
    m.view().setChatFocusPending(false);
    m.view().setPanels({false, false});
    m.view().setSidebarTab(SidebarTab::history);
    m.assistance().focusChat();
    EXPECT_FALSE(a.floating());
    EXPECT_EQ(m.view().sidebarTab(), SidebarTab::design);
    EXPECT_FALSE(a.chatCollapsed());
    EXPECT_TRUE(m.view().chatFocusPending());
    // Closing the window docks, unless quitting.
    {
        ChatWindow window({.composer = {.plugins = m.plugins(), .clock = m.clock(), .dialogs = m.dialogs(), .assistance = m.assistance(), .document = m.document(), .editing = m.editing(), .view = m.view(), .changes = m}, .settings = m.settings()}, {});
        a.setFloating(true);
        window.show();
        window.close();
        EXPECT_FALSE(a.floating());
        a.setFloating(true);
        a.quitting = true;
        window.show();
        window.close();
        EXPECT_TRUE(a.floating());
        a.quitting = false;
    }
    // The header's options button: floating, or once the transcript has items.
    ChatHeader header(m.plugins(), m.assistance(), m.view(), {});
    a.setFloating(false);
    header.refresh();
    EXPECT_TRUE(header.optionsButton()->isHidden());
    EXPECT_EQ(header.placeButton()->accessibleName(), "Float Chat");
    a.setFloating(true);
    header.refresh();
    EXPECT_FALSE(header.optionsButton()->isHidden());
    EXPECT_EQ(header.placeButton()->accessibleName(), "Dock Chat");
    EXPECT_TRUE(header.messagesButton()->isHidden());
    EXPECT_TRUE(ViewRequests::isChatSidebarHook(std::string("Chat")));
    EXPECT_TRUE(ViewRequests::isChatSidebarHook(std::string("AI")));
    EXPECT_FALSE(ViewRequests::isChatSidebarHook(std::string("toolpaths")));
    EXPECT_FALSE(ViewRequests::isChatSidebarHook(std::nullopt));
}

} // namespace

namespace {

// The real window folds to the pill and back with its top edge in place.
TEST(ChatWindow, FoldsKeepingItsTopEdge) {
    guiTestApp();
    AssistantHarness h;
    AssistantModel& a = h.assistant();
    a.setFloating(true);
    ChatWindow window({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {});
    window.setGeometry(120, 140, 360, 600);
    window.show();
    // On a real display the window manager places the window first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    h.settle(); // the first shade: unfolded, already tall enough
    const int top = window.geometry().top();
    EXPECT_EQ(window.geometry().height(), 600);
    a.setPanelCollapsed(true);
    QApplication::processEvents();
    h.settle();
    window.collapsedPill()->adjustSize();
    EXPECT_TRUE(window.collapsedPill()->isVisibleTo(&window));
    // Later shades animate; the animation's end is the frame asked for.
    window.finishMotion();
    EXPECT_EQ(window.geometry().height(), ChatWindowShade::pillContent);
    EXPECT_EQ(window.geometry().top(), top);
    EXPECT_EQ(h.harness.settings.number(ChatWindowShade::expandedHeightKey), 600.0);
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    EXPECT_TRUE(window.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-pill.png"));
    a.setPanelCollapsed(false);
    QApplication::processEvents();
    h.settle();
    window.finishMotion();
    EXPECT_EQ(window.geometry().height(), 600);
    EXPECT_EQ(window.geometry().top(), top);
}

} // namespace

namespace {

// A long reply streamed piece by piece draws exactly like the same reply
// drawn afresh, while each piece re-sets only the blocks it changed.
TEST(ChatMessages, AStreamedReplyDrawsLikeAFreshOne) {
    TranscriptRig rig;
    auto user = rig.item(Kind::user, "Tell me about bits");
    auto reply = rig.item(Kind::assistant, "", true);
    rig.a().setItems({user, reply});
    rig.settle();
    std::string text;
    std::vector<std::string> pieces;
    for (int line = 0; line < 40; ++line) {
        pieces.push_back("Line " + std::to_string(line) + ": a **down-cut** bit with `1/4\"` shank ");
        pieces.push_back(line % 9 == 4 ? "and *an aside that runs on" : "and a [link](https://example.com/bits) ");
        pieces.push_back(line % 9 == 6 ? " to here*\n" : "at 18000 rpm, plain text to fill the line out.\n");
    }
    for (const auto& piece : pieces) {
        text += piece;
        ChatRow* row = rig.view->rows().back();
        rig.a().update(reply.id, text, true);
        rig.h.clock().advance(ChatMessages::streamRedraw);
        rig.settle();
        ASSERT_EQ(rig.view->rows().back(), row); // the row is kept
    }
    EXPECT_GE(rig.view->rows().back()->replyText()->blockCount(), 8u);
    rig.a().update(reply.id, text, false);
    // Until the scroll bar has come and the layout has answered it.
    for (int i = 0; i < 3; ++i) rig.settle();
    const QImage streamed = rig.view->grab().toImage();

    TranscriptRig fresh;
    fresh.a().setItems(rig.a().items());
    for (int i = 0; i < 3; ++i) fresh.settle();
    const QImage drawn = fresh.view->grab().toImage();
    ASSERT_EQ(streamed.size(), drawn.size());
    EXPECT_TRUE(streamed == drawn) << "the streamed reply differs from a fresh draw";
    // Scrolled back to the top both show the same first lines too.
    rig.view->verticalScrollBar()->setValue(0);
    fresh.view->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(rig.view->grab().toImage() == fresh.view->grab().toImage());
    rig.shot("chat-streamed-long.png");
}

} // namespace

namespace {

std::string replyOf(std::size_t bytes, bool lineBreaks) {
    const std::string line = lineBreaks ? "A **down-cut** bit with a `1/4\"` shank and [a link](https://example.com) at 18000 "
                                          "rpm.\n"
                                        : "A **down-cut** bit with a `1/4\"` shank at 18000 rpm, and more words. ";
    std::string out;
    while (out.size() < bytes) out += line;
    return out;
}

// A reply streamed in pieces converts and lays out only its last piece and
// what arrived, however long it has grown; only blocks near the view have a
// label; and what it shows at the end is the whole reply converted afresh.
TEST(ChatMessages, AStreamingReplyConvertsOnlyWhatIsNew) {
    const std::size_t chunk = 2048, total = 400 * 1024;
    const std::size_t piece = 3 * ChatMarkdown::pieceBytes; // the most an open piece holds
    for (const bool breaks : {true, false}) {
        SCOPED_TRACE(breaks ? "with line breaks" : "one long paragraph");
        TranscriptRig rig;
        auto reply = rig.item(Kind::assistant, "", true);
        rig.a().setItems({rig.item(Kind::user, "Tell me about bits"), reply});
        rig.settle();
        const std::string text = replyOf(total, breaks);
        ChatReplyText* shown = rig.view->rows().back()->replyText();
        std::size_t worstChars = 0, worstBlocks = 0;
        for (std::size_t at = chunk; at <= text.size(); at += chunk) {
            const ChatReplyText::Work before = shown->work();
            rig.a().update(reply.id, text.substr(0, at), true);
            rig.h.clock().advance(ChatMessages::streamRedraw);
            rig.settle();
            ASSERT_EQ(rig.view->rows().back()->replyText(), shown);
            worstChars = std::max(worstChars, shown->work().convertedChars - before.convertedChars);
            worstBlocks = std::max(worstBlocks, shown->work().measuredBlocks - before.measuredBlocks);
        }
        // The open piece, the new text and the pieces of the labelled blocks, at two widths at most.
        EXPECT_LE(worstChars, 4 * piece + 2 * chunk);
        EXPECT_LE(worstBlocks, 2 * (piece + chunk) / 64);
        EXPECT_GT(shown->blockCount(), total / piece);
        EXPECT_LT(shown->labels().size(), shown->blockCount() / 4);
        // Every labelled block shows what a fresh conversion of the whole reply gives.
        const std::string whole = text.substr(0, text.size() / chunk * chunk);
        const std::vector<QString> fresh = ChatMarkdown::htmlBlocks(whole, ChatReplyText::blockChars);
        ASSERT_EQ(shown->blockCount(), fresh.size());
        rig.view->verticalScrollBar()->setValue(rig.view->verticalScrollBar()->maximum() / 2);
        ASSERT_FALSE(shown->labels().empty());
        const auto& labels = shown->labels();
        EXPECT_GT(shown->firstLabelled(), 0u);
        ASSERT_LE(shown->firstLabelled() + labels.size(), fresh.size());
        for (std::size_t i = 0; i < labels.size(); ++i)
            EXPECT_EQ(labels[i]->text(), fresh[shown->firstLabelled() + i]) << "block " << shown->firstLabelled() + i;
        for (const QString& block : fresh) EXPECT_LE(block.size(), qsizetype(2 * piece)) << "a block too long to lay out";
    }
}

// A long reply lays out only the blocks near the view (and a short reply's
// worth at its start); the others hold an estimate, so the work once the
// text has come does not grow with the reply. Scrolled to, blocks are laid
// out exactly where they are shown.
TEST(ChatMessages, ALongReplyLaysOutOnlyWhatIsNearTheView) {
    TranscriptRig rig;
    auto reply = rig.item(Kind::assistant, "", true);
    rig.a().setItems({rig.item(Kind::user, "Write at length."), reply});
    rig.settle();
    rig.a().update(reply.id, replyOf(1024 * 1024, true), false);
    rig.h.clock().advance(ChatMessages::streamRedraw);
    rig.settle();
    ChatReplyText* shown = rig.view->rows().back()->replyText();
    for (int turn = 0; turn < 200 && shown->busy(); ++turn) rig.settle();
    ASSERT_FALSE(shown->busy());
    EXPECT_LT(shown->work().measuredBlocks, shown->blockCount() / 4)
        << shown->work().measuredBlocks << " of " << shown->blockCount() << " blocks laid out";
    QScrollBar* bar = rig.view->verticalScrollBar();
    for (const int at : {bar->maximum() / 2, bar->maximum() / 5}) {
        const std::size_t before = shown->work().measuredBlocks;
        bar->setValue(at);
        ASSERT_FALSE(shown->labels().empty());
        EXPECT_LE(shown->work().measuredBlocks - before, shown->labels().size());
        const int width = shown->width();
        for (ChatTextBlock* label : shown->labels()) {
            EXPECT_EQ(label->height(), label->heightForWidth(width)) << "a shown block at an estimated height";
            EXPECT_EQ(label->width(), width);
        }
        // Labels stack without gaps or overlaps.
        for (std::size_t i = 1; i < shown->labels().size(); ++i)
            EXPECT_EQ(shown->labels()[i]->y(), shown->labels()[i - 1]->geometry().bottom() + 1) << i;
    }
}

// The note that a reply stopped (as at the reply's size cap) comes as its
// own row at the next redraw, whether the reply above it has been converted
// or is still being converted: the reply keeps its row and what it converts
// for the note is at most one turn's share, however long the reply is.
TEST(ChatMessages, ANoteAfterALongReplyShowsAtOnce) {
    struct Row {
        const char* name;
        std::size_t bytes;
        bool converted; // the reply's text all converted before the note comes
    };
    const Row rows[] = {
        {"after the reply was converted", 300 * 1024, true},
        {"while the reply is converted", 2 * 1024 * 1024, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TranscriptRig rig;
        auto reply = rig.item(Kind::assistant, "", true);
        rig.a().setItems({rig.item(Kind::user, "Write at length."), reply});
        rig.settle();
        const std::string text = replyOf(r.bytes, true);
        rig.a().update(reply.id, text, true);
        rig.h.clock().advance(ChatMessages::streamRedraw);
        rig.settle();
        ChatRow* row = rig.view->rows().back();
        // A long text given at once is converted over several turns.
        for (int turn = 0; r.converted && turn < 100 && row->replyText()->busy(); ++turn) rig.settle();
        ASSERT_EQ(row->replyText()->busy(), !r.converted);
        const int builds = rig.view->rowBuilds();
        const std::size_t converted = row->replyText()->work().convertedChars;
        rig.a().update(reply.id, text, false);
        rig.a().note("Sorry, I ran into a problem: the reply is too long.");
        rig.view->changed();
        ASSERT_EQ(rig.view->rows().size(), 3u);
        ASSERT_EQ(rig.view->rows()[1], row);
        EXPECT_EQ(rig.view->rowBuilds(), builds + 1);
        ASSERT_TRUE(rig.view->rows()[2]->textLabel());
        EXPECT_TRUE(rig.view->rows()[2]->textLabel()->text().contains("too long"));
        EXPECT_LE(row->replyText()->work().convertedChars - converted,
                  ChatReplyText::sliceChars + 4 * 3 * ChatMarkdown::pieceBytes);
        // The view follows the newest row: the note is in sight.
        QApplication::processEvents();
        const QRect note = rig.view->rows()[2]->geometry().translated(0, -rig.view->verticalScrollBar()->value());
        EXPECT_TRUE(rig.view->viewport()->rect().intersects(note)) << "the note is out of view";
    }
}

// A reply's text replaced by one of the same length that differs deep inside
// (as a turn's final text may) is told from the text shown without a copy of
// it: the row converts again from the piece that changed, not before it, and
// shows what a fresh conversion of the new text gives.
TEST(ChatMessages, AReplyChangedInsideConvertsFromWhereItChanged) {
    TranscriptRig rig;
    auto reply = rig.item(Kind::assistant, "", true);
    rig.a().setItems({rig.item(Kind::user, "Write at length."), reply});
    rig.settle();
    const std::string text = replyOf(300 * 1024, true);
    rig.a().update(reply.id, text, false);
    rig.h.clock().advance(ChatMessages::streamRedraw);
    rig.settle();
    ChatReplyText* shown = rig.view->rows().back()->replyText();
    for (int turn = 0; turn < 200 && shown->busy(); ++turn) rig.settle();
    ASSERT_FALSE(shown->busy());

    std::string changed = text;
    const std::size_t at = changed.find("18000", 200 * 1024);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 5, "19000");
    const std::size_t before = shown->work().convertedChars;
    rig.a().update(reply.id, changed, false);
    rig.h.clock().advance(ChatMessages::streamRedraw);
    rig.settle();
    for (int turn = 0; turn < 200 && shown->busy(); ++turn) rig.settle();
    ASSERT_FALSE(shown->busy());
    ASSERT_EQ(rig.view->rows().back()->replyText(), shown) << "the row is kept";
    const std::size_t piece = 3 * ChatMarkdown::pieceBytes;
    const std::size_t converted = shown->work().convertedChars - before;
    EXPECT_GE(converted, changed.size() - at);
    EXPECT_LE(converted, changed.size() - at + 5 * piece) << "pieces before the change were converted again";

    const std::vector<QString> fresh = ChatMarkdown::htmlBlocks(changed, ChatReplyText::blockChars);
    ASSERT_EQ(shown->blockCount(), fresh.size());
    // Scrolled through, every labelled block is the fresh one, the changed one among them.
    QScrollBar* bar = rig.view->verticalScrollBar();
    bool seen = false;
    for (int value = 0; value <= bar->maximum(); value += rig.view->viewport()->height() / 2) {
        bar->setValue(value);
        for (std::size_t i = 0; i < shown->labels().size(); ++i) {
            const QString& label = shown->labels()[i]->text();
            ASSERT_EQ(label, fresh[shown->firstLabelled() + i]) << "block " << shown->firstLabelled() + i;
            seen = seen || label.contains("19000");
        }
    }
    EXPECT_TRUE(seen) << "the changed block was never shown";
}

} // namespace

namespace {

// Waits until the reply has converted all of its text.
void converted(TranscriptRig& rig, ChatReplyText* reply) {
    for (int i = 0; i < 20000 && reply->busy(); ++i) QApplication::processEvents();
    ASSERT_FALSE(reply->busy());
    rig.view->refresh();
}

// A reply selects as one text: Select All then Copy puts all of a 10 MiB
// reply on the clipboard, though only the blocks near the view are labels,
// and the blocks cut from one paragraph join without a line break.
TEST(ChatSelection, SelectAllThenCopyPutsTheWholeReplyOnTheClipboard) {
    TranscriptRig rig;
    std::string text;
    const std::string paragraph = "A down-cut bit leaves a clean top edge in plywood; run it at 18000 rpm.\n\n";
    std::string longLine;
    while (longLine.size() < 5000) longLine += "one long paragraph that is cut into blocks ";
    while (text.size() < (std::size_t{10} << 20)) text += text.size() % (1 << 20) < 100 ? longLine + "\n" : paragraph;
    rig.a().setItems({rig.item(Kind::user, "Tell me everything"), rig.item(Kind::assistant, text)});
    rig.settle();
    ChatReplyText* reply = rig.view->rows()[1]->replyText();
    converted(rig, reply);
    ASSERT_GE(text.size(), std::size_t{10} << 20);
    ASSERT_GT(reply->blockCount(), 10 * reply->labels().size()) << "most blocks have no label";
    QApplication::clipboard()->clear();
    reply->setFocus();
    QTest::keyClick(reply, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(reply, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied.size(), QString::fromStdString(text).size());
    EXPECT_TRUE(copied == QString::fromStdString(text)) << "the clipboard holds the reply's text, read back";
    EXPECT_TRUE(copied.contains(QString::fromStdString(longLine + "\n"))) << "the blocks of one paragraph join without a line break";
}

// A drag from above a reply's text to below it selects across its blocks:
// an 80-line G-code block that spans several of them copies whole.
TEST(ChatSelection, ADragSelectsAcrossBlocks) {
    TranscriptRig rig;
    rig.view->resize(700, 6000);
    std::string gcode;
    for (int i = 0; i < 80; ++i) gcode += "G1 X" + std::to_string(i) + ".000 Y" + std::to_string(2 * i) + ".500 F1200\n";
    std::string text = "Here is the program for the sign:\n\n";
    while (text.size() < 4000) text += "The bit enters at the corner and climbs the outline. ";
    text += "\n\n```gcode\n" + gcode + "```\n\nRun it with the spindle at 18000 rpm.";
    ASSERT_GT(text.size(), 6000u);
    rig.a().setItems({rig.item(Kind::user, "Write the G-code"), rig.item(Kind::assistant, text)});
    rig.settle();
    ChatReplyText* reply = rig.view->rows()[1]->replyText();
    converted(rig, reply);
    rig.settle();
    const auto& labels = reply->labels();
    ASSERT_EQ(labels.size(), reply->blockCount()) << "all of the reply is in view";
    const auto holding = std::count_if(labels.begin(), labels.end(), [](const ChatTextBlock* l) {
        return l->text().contains("G1 X") && !l->text().contains("G1 X0.000 Y0.500 F1200\nG1 X79");
    });
    ASSERT_GE(holding, 2) << "the G-code is in more than one block";
    QApplication::clipboard()->clear();
    QTest::mousePress(reply, Qt::LeftButton, {}, QPoint(2, 0));
    QTest::mouseMove(reply, QPoint(reply->width() / 2, reply->height() / 2));
    QTest::mouseMove(reply, QPoint(reply->width() - 2, reply->height() - 1));
    QTest::mouseRelease(reply, Qt::LeftButton, {}, QPoint(reply->width() - 2, reply->height() - 1));
    EXPECT_TRUE(reply->hasSelection());
    QTest::keyClick(reply, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QString::fromStdString(gcode))) << "all 80 lines, in order";
    EXPECT_TRUE(copied.startsWith("Here is the program")) << copied.left(80).toStdString();
    EXPECT_TRUE(copied.endsWith("18000 rpm.")) << copied.right(80).toStdString();
    rig.shot("chat-selection.png");
    // A click elsewhere ends the selection.
    QTest::mouseClick(reply, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(reply->hasSelection());
}

// The lines one QTextDocument gives the whole of `markdown` at `width`: the oracle.
QStringList linesOf(const std::string& markdown, const QFont& font, int width) {
    QTextDocument whole;
    whole.setDocumentMargin(0);
    whole.setDefaultFont(font);
    whole.setHtml(ChatMarkdown::html(markdown));
    whole.setTextWidth(width);
    (void)whole.size(); // laid out when asked
    QStringList out;
    for (QTextBlock b = whole.begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            out << b.text().mid(b.layout()->lineAt(i).textStart(), b.layout()->lineAt(i).textLength());
    return out;
}

QStringList shownLines(const ChatReplyText* reply) {
    QStringList out;
    for (const ChatTextBlock* label : reply->labels()) out << label->shownLines();
    return out;
}

// A long paragraph cut into blocks (and pieces) breaks its lines as one
// layout of the whole paragraph does, at every width it is shown at: a
// block goes on with the line the block before it ended in. With words, and
// with a run of letters cut where no break could go; all of it in view, and
// scrolled to its middle after the width changed, where only the blocks
// near the view are labels.
TEST(ChatSelection, ALongParagraphBreaksItsLinesAsOneLayout) {
    struct Row {
        const char* name;
        std::string words;
        bool streamed;
    };
    const std::string words = "The bit **climbs** the `1/4\" shank` outline and *leaves* a clean edge in plywood at 18000 rpm; ";
    const Row rows[] = {
        {"words", words, false},
        {"letters without a break", "abcdefghijklmnopqrstuvwxyz", false},
        {"words streamed in pieces", words, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text;
        while (text.size() < 3 * ChatMarkdown::pieceBytes + 1000) text += r.words;
        TranscriptRig rig;
        rig.view->resize(380, 12000);
        if (r.streamed) {
            auto reply = rig.item(Kind::assistant, "", true);
            rig.a().setItems({rig.item(Kind::user, "Tell me at length"), reply});
            rig.settle();
            for (std::size_t at = 700; at < text.size() + 700; at += 700) {
                rig.a().update(reply.id, text.substr(0, std::min(at, text.size())), at < text.size());
                rig.h.clock().advance(ChatMessages::streamRedraw);
                rig.settle();
            }
        } else {
            rig.a().setItems({rig.item(Kind::user, "Tell me at length"), rig.item(Kind::assistant, text)});
        }
        rig.settle();
        ChatReplyText* reply = rig.view->rows()[1]->replyText();
        bool seenAll = false, seenPart = false;
        for (const int viewWidth : {380, 611, 380}) {
            SCOPED_TRACE(viewWidth);
            rig.view->resize(viewWidth, 12000);
            rig.settle();
            converted(rig, reply);
            rig.settle();
            ASSERT_FALSE(reply->labels().empty());
            const QStringList expected = linesOf(text, reply->labels().front()->font(), reply->width());
            ASSERT_GT(expected.size(), 40);
            ASSERT_GE(reply->blockCount(), 4u) << "the paragraph is cut into blocks";
            if (reply->labels().size() == reply->blockCount()) {
                seenAll = true;
                EXPECT_EQ(shownLines(reply), expected);
                if (!r.streamed) rig.shot(r.words == words ? "chat-long-paragraph.png" : "chat-long-word.png");
            }
            // Scrolled to its middle at a height that labels a few blocks.
            rig.view->resize(viewWidth, 300);
            // Until the scroll bar has come and the layout has answered it.
            for (int i = 0; i < 3; ++i) rig.settle();
            QScrollBar* bar = rig.view->verticalScrollBar();
            bar->setValue(bar->maximum() / 2);
            ASSERT_GT(bar->value(), 0);
            // The scroll bar takes its room: another width.
            const QStringList whole = linesOf(text, reply->labels().front()->font(), reply->width());
            const QStringList part = shownLines(reply);
            ASSERT_FALSE(part.isEmpty());
            EXPECT_GT(reply->firstLabelled(), 0u);
            if (reply->firstLabelled() > 0 && reply->labels().size() < reply->blockCount()) seenPart = true;
            EXPECT_NE(std::search(whole.begin(), whole.end(), part.begin(), part.end()), whole.end())
                << "the lines near the view are not the paragraph's own: " << part.join('|').left(400).toStdString();
        }
        EXPECT_TRUE(seenAll && seenPart);
    }
}

// What a block shows, as the text the clipboard gets, agrees with Qt's own
// reading of the same rich text.
TEST(ChatSelection, ABlocksPlainTextIsWhatItShows) {
    guiTestApp();
    for (const char* markdown : {"**bold** and `a < b && c`", "[a link](https://example.com) \"quoted\" & more",
                                 "line one\nline two\n\n*it* ~~gone~~ __strong__", "\\*escaped\\* 5 > 3"}) {
        const QString html = ChatMarkdown::html(markdown);
        QTextDocument oracle;
        oracle.setHtml(html);
        EXPECT_EQ(ChatMarkdown::plainText(html), oracle.toPlainText()) << markdown;
    }
}

} // namespace

namespace {

// A fenced block cut by a piece at every place around its fences shows and
// copies as the whole reply converted at once does: no fence of the cut is
// left standing against a real one. The first piece of each reply is cut
// where the row says (checked), the rest follows in the second.
TEST(ChatSelection, AFenceCutAnywhereReadsAsTheWholeReply) {
    const std::size_t n = ChatMarkdown::pieceBytes;
    struct Row {
        const char* name;
        std::string block;
        std::string at; // the second piece begins at its last place in `block`; "" for the block's start
    };
    const std::string code = "```python\nx = x * 2 # *not em*\ny = 1\n```\nafter *em* and `c`";
    const Row rows[] = {
        {"on the opening fence", code, ""},
        {"just after the opening fence", code, "x = x"},
        {"just before the closing fence", code, "y = 1"},
        {"on the closing fence", code, "```\nafter"},
        {"just after the closing fence", code, "after"},
        {"on a closing fence of four", "````md\n```\ninner\n```\n````\nafter *em*", "````\nafter"},
        {"on a closing fence with spaces around it", "```\ncode\n  ```  \nafter *em*", "  ```  \nafter"},
        {"on a tilde fence's close", "~~~\ncode *em*\n~~~\nafter", "~~~\nafter"},
        {"on a closing fence that ends the reply", "```\ncode *x*\n```", "```"},
        {"with the reply's closing fence in the same piece", "```\ncode *x*\n```", ""},
        {"inside an unclosed fence at the end", "```\ncode *em*\nmore *em* `c`", "more"},
    };
    struct Case {
        std::string name, text;
        std::size_t second;
    };
    std::vector<Case> cases;
    for (const Row& r : rows) {
        const std::size_t at = r.at.empty() ? 0 : r.block.rfind(r.at);
        ASSERT_NE(at, std::string::npos) << r.name;
        // The line break before `at` is the first at or past a piece's length.
        std::string pad;
        while (pad.size() < n - at) pad += "words ";
        pad.resize(n - at);
        cases.push_back({r.name, pad + "\n" + r.block, pad.size() + 1 + at});
    }
    // A fence's info string longer than three pieces is cut inside it.
    cases.push_back({"inside the info string", "Here:\n```" + std::string(3 * n, 'i') + "\ncode *em*\n```\nafter *em*",
                     3 * n});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ChatMarkdown::piece(c.text, 0).next, c.second);
        ASSERT_FALSE(ChatMarkdown::piece(c.text, c.second).closed);
        TranscriptRig rig;
        rig.view->resize(700, 6000);
        rig.a().setItems({rig.item(Kind::user, "Show me"), rig.item(Kind::assistant, c.text)});
        rig.settle();
        ChatReplyText* reply = rig.view->rows()[1]->replyText();
        converted(rig, reply);
        rig.settle();
        ASSERT_EQ(reply->labels().size(), reply->blockCount()) << "all of the reply is in view";
        // The end of each, where the cut is: the padding before it is the same words.
        const auto tail = [](const QString& s) { return s.right(400).toStdString(); };
        EXPECT_EQ(tail(shownLines(reply).join('|')),
                  tail(linesOf(c.text, reply->labels().front()->font(), reply->width()).join('|')));
        QApplication::clipboard()->clear();
        reply->setFocus();
        QTest::keyClick(reply, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(reply, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QApplication::clipboard()->text(), whole = ChatMarkdown::plainText(ChatMarkdown::html(c.text));
        EXPECT_EQ(tail(copied), tail(whole));
        EXPECT_EQ(copied, whole);
    }
}

} // namespace
