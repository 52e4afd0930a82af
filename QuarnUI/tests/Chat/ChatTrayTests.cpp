#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnUI/assistant/ChatAttachmentLoader.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/assistant/views/ChatComposer.h"
#include "QuarnUI/assistant/views/ChatPanel.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/tests/fixtures/TestPictures.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

ChatAttachment::Bytes bytesOf(const QByteArray& a) { return {a.begin(), a.end()}; }

// The application's readers over `client` for the test's length.
struct InstalledReader {
    std::shared_ptr<const ImageCodec> codecBefore = ImageCodec::current();
    std::shared_ptr<const ImageThumbnailer> thumbnailerBefore = ImageThumbnailer::current();
    explicit InstalledReader(std::shared_ptr<const ReadingClient> client) { install(std::move(client)); }
    static void install(std::shared_ptr<const ReadingClient> client) {
        ReadingClient::install(client);
        ImageCodec::install(std::make_shared<ReadingImageCodec>(client));
        ImageThumbnailer::install(std::make_shared<ReadingThumbnailer>(client));
    }
    ~InstalledReader() {
        ReadingClient::install(nullptr);
        ImageCodec::install(codecBefore);
        ImageThumbnailer::install(thumbnailerBefore);
    }
};

// A reading program that notes it was asked and then waits for a go that never comes.
struct HeldReader {
    std::filesystem::path folder, asked, release, program;
    HeldReader() {
        std::string pattern = (std::filesystem::temp_directory_path() / "held-reader-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no folder for the held reader");
        folder = pattern;
        asked = folder / "asked";
        release = folder / "release";
        program = folder / "reader";
        ::mkfifo(release.c_str(), 0600);
        std::ofstream(program) << "#!/bin/sh\n: > '" << asked.string() << "'\nread go < '" << release.string()
                               << "'\nexec '" << QUARN_READER_PROGRAM << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    ~HeldReader() { std::filesystem::remove_all(folder); }
    bool wasAsked() const { return std::filesystem::exists(asked); }
};

} // namespace

// A picture's chip thumbnail is made where the picture is read, on the
// loader's worker; the tray and a sent turn's chips take it from the
// attachment, and the tray keeps the chips it shows: with the reading program
// held, none of them asks it for anything.
TEST(ChatTray, ShowsThumbnailsWithoutAskingTheReadingProgram) {
    guiTestApp();
    std::vector<ChatAttachment> attachments;
    {
        InstalledReader real(std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM));
        for (const auto& [name, width, height] : {std::tuple{"sign.png", 300, 120}, std::tuple{"oak.png", 100, 240}}) {
            auto load = ChatAttachmentLoader::load(bytesOf(solidPng(width, height)), name);
            ASSERT_TRUE(std::holds_alternative<ChatAttachment>(load)) << name;
            attachments.push_back(std::get<ChatAttachment>(load));
            const auto& thumbnail = attachments.back().thumbnail;
            ASSERT_TRUE(thumbnail) << name;
            const auto& pixels = thumbnail->pixels;
            EXPECT_EQ(std::max(pixels.width, pixels.height), AttachmentChip::thumbnailSide) << name;
            EXPECT_EQ(pixels.rgba.size(), std::size_t(pixels.width * pixels.height * 4));
            // The picture's own colour, as the test's solid PNG has it.
            EXPECT_EQ((std::vector<std::uint8_t>(pixels.rgba.begin(), pixels.rgba.begin() + 4)),
                      (std::vector<std::uint8_t>{40, 120, 200, 255}));
        }
    }
    HeldReader held;
    ReadingLimits limits;
    limits.wallSeconds = 2;
    InstalledReader holding(std::make_shared<const ReadingClient>(held.program.string(), limits));

    AttachmentTray tray([](const Uuid&) {});
    tray.resize(360, 120);
    tray.show();
    tray.setContents(attachments, {});
    EXPECT_FALSE(held.wasAsked()) << "the tray waited for the reading program";
    auto chips = tray.findChildren<AttachmentChipView*>();
    ASSERT_EQ(chips.size(), 2);
    for (const auto* chip : chips) EXPECT_TRUE(chip->showsThumbnail());

    // A text added: the chips shown stay, the new one beside them.
    const std::vector<AttachmentChipView*> before(chips.begin(), chips.end());
    attachments.push_back(ChatAttachment::text("Cut from 6 mm plywood.", "notes.txt", "text/plain"));
    tray.setContents(attachments, {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto after = tray.findChildren<AttachmentChipView*>();
    ASSERT_EQ(after.size(), 3);
    for (auto* kept : before) EXPECT_TRUE(after.contains(kept)) << "a chip shown was made again";
    // One removed: its chip goes, the others stay.
    attachments.erase(attachments.begin());
    tray.setContents(attachments, {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto left = tray.findChildren<AttachmentChipView*>();
    ASSERT_EQ(left.size(), 2);
    EXPECT_TRUE(left.contains(before[1]));
    EXPECT_FALSE(left.contains(before[0]));

    // The chips of a sent turn are the attachments' own.
    const AttachmentChip sent = AttachmentChip::of(attachments.front());
    ASSERT_TRUE(sent.thumbnail);
    EXPECT_EQ(*sent.thumbnail, attachments.front().thumbnail->png);
    EXPECT_FALSE(held.wasAsked()) << "a sent turn's chip waited for the reading program";
}

// The docked chat under the design tools, in a window of the application's
// size: a reason of three lines in the tray is shown whole.
TEST(ChatTray, TheDockedChatShowsWholeReasons) {
    guiTestApp();
    InstalledReader real(std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM));
    QByteArray cut = solidPng(300, 200);
    cut.truncate(cut.size() / 2);
    for (const char* scheme : {"light", "dark"}) {
        ApplicationLook look(scheme);
        AssistantHarness h;
        h.storeKey("sk-1");
        h.assistant().setNoticeAccepted(true);
        // The window as the application opens it: the sidebar at its narrowest, the work area beside it.
        QWidget window;
        window.setFixedSize(1280, 800);
        auto* columns = new QHBoxLayout(&window);
        // The application's window keeps its size; what it holds makes do.
        columns->setSizeConstraint(QLayout::SetNoConstraint);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(0);
        // The sidebar: its tab picker, then the design tab.
        auto* sidebar = new QWidget(&window);
        sidebar->setFixedWidth(250);
        auto* sidebarColumn = new QVBoxLayout(sidebar);
        sidebarColumn->setContentsMargins(0, 0, 0, 0);
        auto* picker = new QWidget(sidebar);
        picker->setFixedHeight(48);
        sidebarColumn->addWidget(picker);
        auto* tab = new QWidget(sidebar);
        sidebarColumn->addWidget(tab, 1);
        auto* split = new QVBoxLayout(tab);
        split->setContentsMargins(0, 0, 0, 0);
        split->setSpacing(0);
        // The design tools, in their scroller as the sidebar has them.
        auto* tools = new QScrollArea(tab);
        tools->setWidgetResizable(true);
        auto* panel = new QWidget;
        panel->setMinimumHeight(900);
        tools->setWidget(panel);
        split->addWidget(tools, 1);
        auto* docked = new DockedChat({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {}, {}, tab);
        split->addWidget(docked);
        columns->addWidget(sidebar);
        columns->addWidget(new QWidget(&window), 1);
        window.show();
        std::vector<ChatAttachment> attachments;
        std::vector<AttachmentIssue> issues;
        ChatAttachmentLoader::merge({ChatAttachmentLoader::load(bytesOf(solidPng(64, 48)), "sign.png"),
                                     ChatAttachmentLoader::load(bytesOf(cut), "a cut photo of the oak sign.png"),
                                     ChatAttachmentLoader::load({'C', 'u', 't'}, "notes for the sign.png"),
                                     ChatAttachmentLoader::load({'C', 'u', 't'}, "the walnut sign.png")},
                                    attachments, issues, {ChatAttachment::Kind::image});
        ASSERT_EQ(issues.size(), 3u);
        // A conversation under way: the transcript takes its share of the tab.
        AssistantChatItem asked, answered;
        asked.kind = AssistantChatItem::Kind::user;
        asked.text = "Trace the sign";
        answered.kind = AssistantChatItem::Kind::assistant;
        answered.text = "Attach a photo of the sign and I will trace its letters.";
        h.assistant().setItems({asked, answered});
        // The transcript dragged as tall as it goes.
        h.app().settings().setValue(DesignChatLayout::fractionKey, 1.0);
        h.assistant().setPendingAttachments(attachments);
        h.assistant().setAttachmentIssues(issues);
        h.settle();
        docked->composer()->refresh();
        QApplication::processEvents();
        docked->refresh();
        // The transcript slid in, by the motion's own clock.
        if (docked->transcriptMotion()->state() == QAbstractAnimation::Running)
            docked->transcriptMotion()->setCurrentTime(DockedChat::motionMs);
        // Each level of the layout asks the one above in an event of its own.
        for (int i = 0; i < 8; ++i) QApplication::processEvents();
        ASSERT_GT(docked->messages()->height(), 0) << "no transcript";
        const auto shown = docked->composer()->tray()->findChildren<QLabel*>("issueMessage");
        ASSERT_EQ(shown.size(), 3);
        for (const QLabel* message : shown) {
            SCOPED_TRACE(message->text().toStdString());
            EXPECT_GE(QFontMetrics(message->font()).boundingRect(QRect(0, 0, message->width(), 10000), Qt::TextWordWrap, message->text()).height(),
                      3 * QFontMetrics(message->font()).lineSpacing() - 2)
                << "a reason of fewer than three lines at this width";
            EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the reason is cut";
        }
        QDir().mkpath(QUARN_SCREENSHOT_DIR);
        EXPECT_TRUE(window.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/docked-chat-reasons-" + scheme + ".png"));
    }
}
