#include <gtest/gtest.h>

#include <ctime>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/assistant/views/ChatComposer.h"
#include "QuarnUI/assistant/views/ChatMarkdown.h"
#include "QuarnUI/assistant/views/ChatReplyText.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;
using Kind = AssistantChatItem::Kind;

namespace {

// The main thread's own CPU time: what the views cost it, whatever else runs.
double mainThreadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The most scalars in one character of `text`, by Qt's own reading of
// characters (not the one the views bound them with).
int longestCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int most = 0;
    for (qsizetype from = 0, to = finder.toNextBoundary(); to >= 0; from = to, to = finder.toNextBoundary())
        most = std::max(most, int(QStringView(text).mid(from, to - from).toUcs4().size()));
    return most;
}

// Every text of `root`'s labels and tool tips, as Qt lays them out.
int longestShownCharacter(const QWidget& root) {
    int most = 0;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        // A rich label lays out its document's text, not its markup.
        QString shown = label->text();
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
            QTextDocument document;
            document.setHtml(shown);
            shown = document.toPlainText();
        }
        most = std::max(most, longestCharacter(shown));
    }
    for (const QWidget* w : root.findChildren<QWidget*>()) most = std::max(most, longestCharacter(w->toolTip()));
    return most;
}

// `text` streamed into reply `id` a chunk at a time, each drawn as the view draws a stream.
void stream(AssistantHarness& h, ChatMessages& view, const Uuid& id, const std::string& text, std::size_t chunk) {
    for (std::size_t at = chunk; at < text.size() + chunk; at += chunk) {
        h.assistant().update(id, ChatText(text.substr(0, std::min(at, text.size()))), at < text.size());
        h.clock().advance(ChatMessages::streamRedraw);
        h.settle();
        QApplication::processEvents();
        view.refresh();
    }
}

// A letter and `marks` combining acutes: one character of 2 × `marks` + 1 bytes.
std::string oneCharacter(std::size_t marks, char letter = 'a') {
    std::string out(1, letter);
    for (std::size_t i = 0; i < marks; ++i) out += "\xCC\x81";
    return out;
}

} // namespace

// A reply that is one 256 KiB character, streamed as a provider sends it,
// and a message and an attachment named by such characters: what reaches
// Qt's text layout holds no character past a base and 30 marks, the rest of
// each shown as one sign. The main thread's time for the long character is
// told beside that of a plain reply of the same bytes.
TEST(ChatShaping, OneLongCharacterReachesTheShaperBounded) {
    guiTestApp();
    const std::size_t chunk = 16 * 1024;
    const std::string longReply = oneCharacter(131'000);
    const std::string plainReply(longReply.size(), 'w');
    double seconds[2] = {};
    for (const bool marks : {false, true}) {
        SCOPED_TRACE(marks ? "one long character" : "plain letters");
        const std::string& text = marks ? longReply : plainReply;
        AssistantHarness h;
        ChatMessages view(h.assistant(), h.app().document());
        view.resize(360, 420);
        view.show();
        AssistantChatItem user;
        user.kind = Kind::user;
        user.text = marks ? oneCharacter(5'000, 'q') : "Tell me";
        user.attachments.push_back(AttachmentChip{Uuid::random(), marks ? oneCharacter(5'000, 'n') + ".png" : "n.png",
                                                  ChatAttachment::Kind::image, 1000, std::nullopt, nullptr});
        AssistantChatItem reply;
        reply.kind = Kind::assistant;
        reply.streaming = true;
        const double start = mainThreadSeconds();
        h.assistant().setItems({user, reply});
        stream(h, view, reply.id, text, chunk);
        seconds[marks] = mainThreadSeconds() - start;
        EXPECT_LE(longestShownCharacter(view), int(characters::mostShapedScalars));
        if (!marks) continue;
        // Its start, scrolled to.
        view.verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        view.refresh();
        ChatReplyText* shown = view.rows().back()->replyText();
        ASSERT_FALSE(shown->labels().empty());
        ASSERT_EQ(shown->firstLabelled(), 0u);
        const QString first = ChatMarkdown::plainText(shown->labels().front()->text());
        EXPECT_TRUE(first.startsWith(QString::fromUtf8(oneCharacter(30)) + QChar(characters::leftOutSign)))
            << "the reply shows its letter, 30 marks and the sign: " << first.left(40).toStdString();
    }
    std::printf("main thread: %.3f s for a plain reply of %zu bytes, %.3f s for one character of as many\n",
                seconds[0], longReply.size(), seconds[1]);
}

namespace {

std::string repeatedText(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The scalar a UTF-8 text holds at byte `at`.
char32_t scalarAt(std::string_view text, std::size_t at) {
    const QString one = QString::fromUtf8(text.data() + at, qsizetype(std::min<std::size_t>(4, text.size() - at)));
    return one.isEmpty() ? 0 : one.toUcs4().front();
}

bool isMark(char32_t c) {
    const QChar::Category k = QChar::category(c);
    return k == QChar::Mark_NonSpacing || k == QChar::Mark_SpacingCombining || k == QChar::Mark_Enclosing;
}

// Every piece of `text` converted as a streamed reply converts them, its
// blocks' characters in order, checked for pieces and blocks that begin
// with a mark, which only a cut inside a character makes.
QString shownThroughPieces(const std::string& text) {
    QString shown;
    ChatMarkdown::Piece p = ChatMarkdown::piece(text, 0);
    for (;;) {
        EXPECT_FALSE(p.begin < text.size() && isMark(scalarAt(text, p.begin))) << "a piece begins with a mark at " << p.begin;
        for (const QString& block : ChatMarkdown::pieceBlocks(text, p, ChatReplyText::blockChars)) {
            const QString plain = ChatMarkdown::plainText(block);
            EXPECT_FALSE(!plain.isEmpty() && isMark(plain.toUcs4().front())) << "a block begins with a mark";
            shown += plain;
        }
        if (!p.closed) return shown;
        p = ChatMarkdown::piece(text, p.next, p.fenceOut);
    }
}

} // namespace

// However a reply is cut into pieces and blocks, each character too long is
// shown as its first scalars and one sign, and a character of up to a base
// and 30 marks is shown whole, wherever it falls.
TEST(ChatShaping, EachLongCharacterShowsOneSignWhereverThePiecesAreCut) {
    const std::string sign = "\xEF\xBF\xBD";
    const std::string plain(3 * ChatMarkdown::pieceBytes - 20, 'w'); // the piece's cut falls in what follows
    std::string prepended; // thirty prepended concatenation marks, a letter, thirty marks: one character
    for (int i = 0; i < 30; ++i) prepended += "\xD8\x80";
    prepended += oneCharacter(30, 'p');
    const std::string flag = "\xF0\x9F\x8F\xB4", tag = "\xF3\xA0\x81\xA1", joiner = "\xE2\x80\x8D";
    const struct {
        const char* name;
        std::string text;
        std::string shown; // the characters shown
    } rows[] = {
        {"one 8 KiB character", oneCharacter(4 * 1024), oneCharacter(30) + sign},
        {"one 64 KiB character", oneCharacter(32 * 1024), oneCharacter(30) + sign},
        {"one 256 KiB character", oneCharacter(128 * 1024) + " END", oneCharacter(30) + sign + " END"},
        {"200 marks across a piece's cut", plain + oneCharacter(200) + " b", plain + oneCharacter(30) + sign + " b"},
        {"a base and 31 marks across a piece's cut", plain + oneCharacter(31) + " b", plain + oneCharacter(30) + sign + " b"},
        {"a base and 30 marks across a piece's cut", plain + oneCharacter(30) + " b", plain + oneCharacter(30) + " b"},
        {"a base and 31 marks across a block's cut", std::string(ChatMarkdown::solidChars - 10, 'w') + oneCharacter(31),
         std::string(ChatMarkdown::solidChars - 10, 'w') + oneCharacter(30) + sign},
        {"a prepended character across a piece's cut", plain + prepended + " b", plain + prepended.substr(0, 61) + sign + " b"},
        {"a 100,000-character tag sequence", flag + repeatedText(tag, 100'000), flag + repeatedText(tag, 30) + sign},
        {"50,000 joiners", repeatedText(joiner, 50'000), repeatedText(joiner, 31) + sign},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString shown = shownThroughPieces(r.text);
        EXPECT_EQ(shown.count(QChar(characters::leftOutSign)), QString::fromStdString(r.shown).count(QChar(characters::leftOutSign)));
        EXPECT_TRUE(shown == QString::fromStdString(r.shown)) << shown.size() << " characters shown, " << r.shown.size() << " bytes meant";
        // Streamed: what a piece closed on a shorter text shows stays.
        for (std::size_t at = 1000; at < r.text.size(); at += 7777) {
            const std::string part = r.text.substr(0, at);
            const ChatMarkdown::Piece first = ChatMarkdown::piece(part, 0);
            const ChatMarkdown::Piece whole = ChatMarkdown::piece(r.text, 0);
            if (first.closed) {
                EXPECT_TRUE(whole == first) << "at " << at << ": " << first.end << "/" << first.next << " against "
                                            << whole.end << "/" << whole.next << (whole.closed ? " closed" : " open");
            }
        }
    }
}

// A reply of one long character and a word, streamed: one sign in all that
// is shown, and the bubble as wide as the line it paints, so the word after
// the character is not broken.
TEST(ChatShaping, AStreamedLongCharacterShowsOneSignAndItsLineWhole) {
    guiTestApp();
    const std::string text = oneCharacter(128 * 1024) + " END";
    AssistantHarness h;
    ChatMessages view(h.assistant(), h.app().document());
    view.resize(360, 600);
    view.show();
    AssistantChatItem reply;
    reply.kind = Kind::assistant;
    reply.streaming = true;
    h.assistant().setItems({reply});
    stream(h, view, reply.id, text, 16 * 1024);
    ChatReplyText* shown = view.rows().back()->replyText();
    ASSERT_EQ(shown->firstLabelled(), 0u);
    ASSERT_EQ(shown->labels().size(), shown->blockCount()) << "the whole reply is in view";
    QString all;
    QStringList lines;
    for (const ChatTextBlock* label : shown->labels()) {
        all += ChatMarkdown::plainText(label->text());
        lines += label->shownLines();
    }
    EXPECT_EQ(all.count(QChar(characters::leftOutSign)), 1) << all.size() << " characters shown";
    EXPECT_TRUE(all.endsWith(" END"));
    EXPECT_EQ(lines.size(), 1) << lines.join(" | ").right(40).toStdString();
}

// A 64 KiB character pasted into the chat's field: the field and the draft
// hold it as the shaper takes it, its letter and 30 marks and the sign, the
// text around it as typed, and painting the field again (as its cursor
// blinks) costs the main thread what a short text does.
TEST(ChatShaping, APastedLongCharacterIsHeldBoundedInTheField) {
    guiTestApp();
    AssistantHarness h;
    h.storeKey("sk-1");
    h.assistant().setNoticeAccepted(true);
    ChatComposer composer({.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(),
                           .assistance = h.app().assistance(), .document = h.app().document(),
                           .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()},
                          {});
    composer.resize(360, 120);
    composer.show();
    QApplication::setActiveWindow(&composer);
    QPlainTextEdit* field = composer.field();
    field->setFocus();
    h.settle();
    QTest::keyClicks(field, "cut ");
    QApplication::clipboard()->setText(QString::fromUtf8(oneCharacter(32 * 1024)));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(field, " deep");
    h.settle();
    QApplication::processEvents();
    const QString held = field->toPlainText();
    EXPECT_LE(longestCharacter(held), int(characters::mostShapedScalars));
    EXPECT_TRUE(held == "cut " + QString::fromUtf8(oneCharacter(30)) + QChar(characters::leftOutSign) + " deep")
        << held.size() << " code units held";
    EXPECT_EQ(h.assistant().draft(), held.toStdString());
    const double start = mainThreadSeconds();
    for (int blink = 0; blink < 10; ++blink) field->viewport()->repaint();
    std::printf("main thread: %.2f ms a paint of the field holding a pasted 64 KiB character\n",
                (mainThreadSeconds() - start) * 100);
    // A line without spaces, over the selection: held to what the field lays out in a moment.
    field->selectAll();
    QApplication::clipboard()->setText(QString(1024 * 1024, 'x'));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    h.settle();
    EXPECT_EQ(field->toPlainText(), QString(OutsideText::mostBodyCharacters, 'x'));
    EXPECT_EQ(h.assistant().draft(), field->toPlainText().toStdString());
}

namespace {

// What outside hands the chat at its worst, each hard on the shaper in its own way.
std::vector<std::pair<const char*, std::string>> hostileTexts() {
    std::string prepended; // 30 prepended concatenation marks, a letter and 30 marks: 61 scalars
    for (int i = 0; i < 30; ++i) prepended += "\xD8\x80";
    prepended += oneCharacter(30, 'p') + " ";
    return {
        {"one 256 KiB character", oneCharacter(128 * 1024)},
        {"1 MiB of joined emoji", repeatedText("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1024 * 1024 / 18)},
        {"a 100,000-character tag sequence", "\xF0\x9F\x8F\xB4" + repeatedText("\xF3\xA0\x81\xA1", 100'000)},
        {"61-scalar prepended characters", repeatedText(prepended, 1000)},
        {"10,000 right-to-left overrides", repeatedText("\xE2\x80\xAE", 10'000) + "abc"},
        {"a line without spaces", std::string(1024 * 1024, 'x')},
    };
}

} // namespace

// Every door through which outside text reaches the chat, with each hostile
// text: the user's message and its attachment's name, a note and a tool's
// progress naming it, a pending attachment and its refusal, the reply and the
// field. No character past the shaper's bound is shown and nothing grows
// wider than the window; the main thread's time for each is told.
TEST(ChatShaping, EveryDoorOfTheChatHoldsHostileText) {
    guiTestApp();
    for (const auto& [what, hostile] : hostileTexts()) {
        SCOPED_TRACE(what);
        AssistantHarness h;
        h.storeKey("sk-1");
        h.assistant().setNoticeAccepted(true);
        QWidget chat;
        auto* column = new QVBoxLayout(&chat);
        auto* view = new ChatMessages(h.assistant(), h.app().document(), &chat);
        auto* composer = new ChatComposer(
            {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(),
             .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(),
             .view = h.app().view(), .changes = h.app()},
            {}, {.worker = [](std::function<void()> job) { job(); }}, &chat);
        column->addWidget(view, 1);
        column->addWidget(composer);
        chat.resize(360, 780);
        chat.show();
        const double start = mainThreadSeconds();
        const auto item = [](Kind kind, ChatText text) {
            AssistantChatItem made;
            made.kind = kind;
            made.text = std::move(text);
            return made;
        };
        AssistantChatItem user = item(Kind::user, ChatText(hostile));
        user.attachments.push_back(
            AttachmentChip{Uuid::random(), hostile + ".png", ChatAttachment::Kind::image, 1000, std::nullopt, nullptr});
        AssistantChatItem note = item(Kind::note, ChatText("Sorry, I ran into a problem: " + hostile));
        AssistantChatItem progress = item(Kind::progress, ChatText("Adding the text \xE2\x80\x9C" + hostile + "\xE2\x80\x9D"));
        AssistantChatItem reply;
        reply.kind = Kind::assistant;
        reply.streaming = true;
        h.assistant().setItems({user, note, progress, reply});
        h.assistant().setPendingAttachments({ChatAttachment::text("x", hostile + ".txt", "text/plain")});
        h.assistant().setAttachmentIssues({{Uuid::random(), hostile, hostile + " couldn't be read."}});
        stream(h, *view, reply.id, hostile, 64 * 1024);
        h.app().view().setChatPrefill(hostile);
        composer->takePrefillIfAsked();
        h.settle();
        QApplication::processEvents();
        const QPixmap shot = chat.grab(); // painted once, as the window would
        std::printf("main thread: %.3f s for %s at every door\n", mainThreadSeconds() - start, what);
        QDir().mkpath(QUARN_SCREENSHOT_DIR);
        shot.save(QString(QUARN_SCREENSHOT_DIR) + "/chat-doors-" + QString(what).left(12).replace(' ', '-') + ".png");
        EXPECT_LE(longestShownCharacter(chat), int(characters::mostShapedScalars));
        EXPECT_LE(longestCharacter(composer->field()->toPlainText()), int(characters::mostShapedScalars));
        EXPECT_LE(chat.minimumSizeHint().width(), 1280);
        for (const QWidget* w : chat.findChildren<QWidget*>()) {
            if (w->isVisible()) {
                EXPECT_LE(w->width(), 1280) << w->metaObject()->className() << " " << w->objectName().toStdString();
            }
        }
    }
}

// The attachment tray's chips and reasons name outside files.
TEST(ChatShaping, TheTrayBoundsTheNamesItShows) {
    guiTestApp();
    const std::string name = oneCharacter(20'000, 'o') + ".png";
    AttachmentTray tray([](const Uuid&) {});
    tray.resize(360, 200);
    tray.show();
    ChatAttachment text = ChatAttachment::text("Cut from 6 mm plywood.", oneCharacter(20'000, 't') + ".txt", "text/plain");
    tray.setContents({text}, {AttachmentIssue{Uuid::random(), name, name + " couldn't be read. Its file is damaged."}});
    QApplication::processEvents();
    EXPECT_LE(longestShownCharacter(tray), int(characters::mostShapedScalars));
    const auto* chipName = tray.findChild<QLabel*>("chipName");
    ASSERT_TRUE(chipName);
    EXPECT_TRUE(chipName->toolTip().startsWith(QString::fromUtf8(oneCharacter(30, 't')) + QChar(characters::leftOutSign)));
}
