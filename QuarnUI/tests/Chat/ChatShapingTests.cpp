#include <gtest/gtest.h>

#include <ctime>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/assistant/views/ChatMarkdown.h"
#include "QuarnUI/assistant/views/ChatReplyText.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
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
        for (std::size_t at = chunk; at < text.size() + chunk; at += chunk) {
            h.assistant().update(reply.id, ChatText(text.substr(0, std::min(at, text.size()))), at < text.size());
            h.clock().advance(ChatMessages::streamRedraw);
            h.settle();
            QApplication::processEvents();
            view.refresh();
        }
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
