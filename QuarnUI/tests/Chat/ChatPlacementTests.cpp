#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "QuarnCore/AI/KeychainStore.h"
#include "QuarnUI/assistant/views/ChatComposer.h"
#include "QuarnUI/assistant/views/ChatPanel.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

TEST(ChatWindowFrame, StoredFramesAreReadStrictly) {
    struct Row {
        const char* text;
        std::optional<QRect> frame;
    };
    const Row rows[] = {
        {"100 120 400 600", QRect(100, 120, 400, 600)},
        {" -20  30 360 560 ", QRect(-20, 30, 360, 560)},
        {"100 120 400", std::nullopt},
        {"100 120 400 600 7", std::nullopt},
        {"100 120 0 600", std::nullopt},
        {"100 120 -5 600", std::nullopt},
        {"1e2 120 400 600", std::nullopt},
        {"banana", std::nullopt},
        {"", std::nullopt},
        {"100 120 400 999999999", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(ChatWindow::storedFrame(r.text), r.frame) << r.text;
}

TEST(ChatWindowFrame, TheFrameIsKeptAndComesBackWithTheWindow) {
    guiTestApp();
    AssistantHarness h;
    auto& settings = h.harness.settings;
    {
        ChatWindow window({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {});
        window.show();
        h.settle();
        window.setGeometry(90, 70, 380, 620);
        QApplication::processEvents();
        EXPECT_EQ(settings.string(ChatWindow::frameKey), "90 70 380 620");
        // A move places the window's frame; the inside is what is kept.
        window.move(110, 80);
        QApplication::processEvents();
        const QRect g = window.geometry();
        EXPECT_EQ(settings.string(ChatWindow::frameKey),
                  QString("%1 %2 380 620").arg(g.x()).arg(g.y()).toStdString());
        window.close();
    }
    const QRect left = *ChatWindow::storedFrame(*settings.string(ChatWindow::frameKey));
    {   // made again: where it was left
        ChatWindow window({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {});
        EXPECT_EQ(window.geometry(), left);
        window.show();
        h.settle();
        EXPECT_EQ(window.geometry(), left);
    }
    // Off every screen: the size comes back, not the place; a bad value changes nothing.
    settings.setValue(ChatWindow::frameKey, std::string("50000 50000 400 610"));
    {
        ChatWindow window({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {});
        EXPECT_EQ(window.size(), QSize(400, 610));
        EXPECT_NE(window.pos(), QPoint(50000, 50000));
    }
    settings.setValue(ChatWindow::frameKey, std::string("10 10 banana 5"));
    {
        ChatWindow window({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {});
        EXPECT_EQ(window.size(), QSize(360, 560));
    }
}

// The docked transcript slides in when the first item comes and out when the
// messages are hidden, by the animation's own clock.
TEST(DockedChatMotion, TheTranscriptSlidesInAndOut) {
    guiTestApp();
    // The shell's rig turns animations off for the whole process.
    const bool animations = std::exchange(LayersStyle::animations, true);
    AssistantHarness h;
    h.storeKey("sk-1");
    AssistantModel& a = h.assistant();
    a.setNoticeAccepted(true);
    // The design tab as the sidebar lays it out: the design tools over the chat.
    QWidget tab;
    auto* split = new QVBoxLayout(&tab);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    split->addWidget(new QWidget(&tab), 1);
    auto* docked = new DockedChat({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {}, {}, &tab);
    split->addWidget(docked);
    tab.resize(320, 1000);
    tab.show();
    h.settle();
    QApplication::processEvents();
    QVariantAnimation* motion = docked->transcriptMotion();
    EXPECT_FALSE(docked->messages()->isVisible()); // no items: no transcript, at once
    EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
    const int full = docked->messagesHeight(1000);
    ASSERT_EQ(full, 400); // the default share of the tab

    AssistantChatItem user;
    user.kind = AssistantChatItem::Kind::user;
    user.text = "a star";
    a.setItems({user});
    h.settle();
    QApplication::processEvents();
    ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
    EXPECT_EQ(motion->duration(), 200);
    EXPECT_EQ(motion->easingCurve().type(), QEasingCurve::OutCubic);
    motion->setCurrentTime(100);
    const double half = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
    EXPECT_NEAR(docked->transcriptShown(), half, 1e-9);
    EXPECT_EQ(docked->messages()->height(), int(std::lround(half * full)));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(docked->messages()->viewport()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_NEAR(fade->opacity(), half, 1e-9);
    settle(); // the layouts above answer the new height one level a turn
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    // On a real screen what the window system shows (a widget's own grab draws an effect over nothing).
    const bool onScreen = QGuiApplication::platformName() == "xcb";
    const QPixmap shot = onScreen ? tab.screen()->grabWindow(tab.winId()) : tab.grab();
    EXPECT_TRUE(shot.save(QString(QUARN_SCREENSHOT_DIR) + "/chat-docked-sliding-in.png"));
    motion->setCurrentTime(200);
    EXPECT_EQ(docked->messages()->height(), full);
    EXPECT_EQ(docked->messages()->viewport()->graphicsEffect(), nullptr); // still: drawn without the effect


    // Hiding the messages slides it out, then it is gone.
    a.setChatCollapsed(true);
    h.settle();
    QApplication::processEvents();
    ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
    motion->setCurrentTime(100);
    EXPECT_NEAR(docked->transcriptShown(), 1 - half, 1e-9);
    EXPECT_TRUE(docked->messages()->isVisible());
    motion->setCurrentTime(200);
    EXPECT_FALSE(docked->messages()->isVisible());

    // Shown again halfway out: it turns back from where it is.
    a.setChatCollapsed(false);
    h.settle();
    QApplication::processEvents();
    motion->setCurrentTime(100);
    a.setChatCollapsed(true);
    h.settle();
    QApplication::processEvents();
    EXPECT_NEAR(motion->startValue().toDouble(), half, 1e-9);
    motion->setCurrentTime(200);
    EXPECT_FALSE(docked->messages()->isVisible());

    // With animations off the transcript jumps.
    LayersStyle::animations = false;
    a.setChatCollapsed(false);
    h.settle();
    QApplication::processEvents();
    EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(docked->messages()->height(), full);
    LayersStyle::animations = animations;
}

// After a long reply, hiding and showing the docked transcript fades only
// what is seen: an effect draws its whole source into one picture a frame,
// and the transcript's column is the whole reply.
TEST(DockedChatMotion, TheFadeDrawsOnlyWhatIsSeenOfALongReply) {
    guiTestApp();
    const bool animations = std::exchange(LayersStyle::animations, true);
    AssistantHarness h;
    AssistantModel& a = h.assistant();
    a.setNoticeAccepted(true);
    QWidget tab;
    auto* split = new QVBoxLayout(&tab);
    split->setContentsMargins(0, 0, 0, 0);
    split->addWidget(new QWidget(&tab), 1);
    auto* docked = new DockedChat({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {}, {}, &tab);
    split->addWidget(docked);
    tab.resize(320, 1000);
    tab.show();
    AssistantChatItem user, reply;
    user.kind = AssistantChatItem::Kind::user;
    user.text = "Tell me everything";
    reply.kind = AssistantChatItem::Kind::assistant;
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) text += "A down-cut bit leaves a clean top edge in plywood.\n\n";
    reply.text = text;
    a.setItems({user, reply});
    LayersStyle::animations = false; // in at once
    h.settle();
    QApplication::processEvents();
    ChatMessages* messages = docked->messages();
    messages->refresh();
    ASSERT_EQ(messages->rows().size(), 2u);
    ChatReplyText* shown = messages->rows()[1]->replyText();
    ASSERT_NE(shown, nullptr);
    for (int i = 0; i < 1000 && shown->busy(); ++i) QApplication::processEvents();
    EXPECT_FALSE(shown->busy());
    LayersStyle::animations = true;
    ASSERT_EQ(a.items()[1].text.size(), text.size());
    ASSERT_GE(text.size(), std::size_t{1} << 20);
    const int column = messages->widget()->height();
    ASSERT_GT(column, 50 * messages->height()) << "the transcript is far taller than what is seen";

    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hiding" : "showing");
        a.setChatCollapsed(hide);
        h.settle();
        QApplication::processEvents();
        QVariantAnimation* motion = docked->transcriptMotion();
        ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
        motion->setCurrentTime(100);
        QGraphicsEffect* onColumn = messages->widget()->graphicsEffect();
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(onColumn ? onColumn : messages->viewport()->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(onColumn, nullptr) << "never the column";
        EXPECT_LE(fade->boundingRect().height(), messages->height()) << "the faded picture is the view's, not the "
                                                                      << column << " px of the transcript";
        const QPixmap frame = tab.grab(); // a frame drawn through the effect
        EXPECT_FALSE(frame.isNull());
        motion->setCurrentTime(200);
        EXPECT_EQ(messages->viewport()->graphicsEffect(), nullptr);
    }
    LayersStyle::animations = animations;
}

// Quitting through the application delegate: the chat window closes with the
// others and the chat still floats at the next launch; a cancelled quit and a
// plain close of the chat window do not count as quitting.
TEST(ChatQuit, QuittingWithTheChatFloatingKeepsItFloating) {
    ShellHarness h;
    h.show();
    AssistantModel& a = h.m().assistance().assistant();
    a.setFloating(true);
    settle();
    QWidget* chat = h.app->windows().window("chat");
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->isVisible());
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    h.m().editing().addPaths({rectanglePath(0, 0, 5, 5)}, false, "Draw");
    h.services.dialogs.answers = {1}; // "Cancel"
    EXPECT_FALSE(h.window().close());
    EXPECT_FALSE(a.quitting);
    EXPECT_TRUE(chat->isVisible());
    h.services.dialogs.answers = {2}; // "Don't Save"
    EXPECT_TRUE(h.window().close());
    EXPECT_TRUE(a.quitting);
    EXPECT_FALSE(chat->isVisible());
    EXPECT_TRUE(a.floating());
    EXPECT_EQ(h.services.settings.boolean(AssistantModel::floatingKey), true);
    EXPECT_TRUE(h.services.settings.string(ChatWindow::frameKey).has_value());

    // The next launch floats it again; closing the window alone docks it.
    h.build({});
    h.show();
    settle();
    AssistantModel& next = h.m().assistance().assistant();
    EXPECT_TRUE(next.floating());
    EXPECT_FALSE(next.quitting);
    chat = h.app->windows().window("chat");
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->isVisible());
    chat->close();
    settle();
    EXPECT_FALSE(next.floating());
    EXPECT_EQ(h.services.settings.boolean(AssistantModel::floatingKey), false);
}

// Every way into the chat in the real window takes focusChat's route: with the
// sidebar hidden the chat floats, with it shown the docked chat is revealed on
// the Design tab. The relief entries also leave their prefill.
TEST(ChatInTheWindow, EveryEntryGoesThroughFocusChat) {
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle();
    MainWindow& w = h.window();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    AppModel& m = h.m();
    AssistantModel& a = m.assistance().assistant();
    const QString reliefText = QString::fromUtf8("Generate 3D Relief with AI\u2026");
    auto designRelief = [&]() -> QPushButton* {
        for (auto* b : w.findChildren<QPushButton*>())
            if (b->text() == reliefText) return b;
        return nullptr;
    };
    struct Entry {
        const char* name;
        std::function<void()> use;
        bool prefills;
    };
    const std::vector<Entry> entries{
        {"Ctrl+5", [&] { QTest::keyClick(&w, Qt::Key_5, Qt::ControlModifier); }, false},
        {"the rail's Chat button",
         [&] {
             auto* chat = w.findChild<QAbstractButton*>("chat");
             ASSERT_TRUE(chat);
             chat->click();
         },
         false},
        {"AI menu relief", [&] { w.menus().action("relief")->trigger(); }, true},
        {"Design panel relief",
         [&] {
             QPushButton* b = designRelief();
             ASSERT_TRUE(b);
             b->click();
         },
         true},
    };
    for (const Entry& e : entries) {
        for (const bool sidebarShown : {false, true}) {
            SCOPED_TRACE(std::string(e.name) + (sidebarShown ? ", sidebar shown" : ", sidebar hidden"));
            a.setFloating(false);
            a.setChatCollapsed(true);
            a.setPanelCollapsed(true);
            m.view().setChatFocusPending(false);
            m.view().setChatPrefill(std::nullopt);
            m.view().setPanels({!sidebarShown, false});
            m.view().setSidebarTab(SidebarTab::history);
            for (auto* c : QApplication::allWidgets())
                if (auto* composer = dynamic_cast<ChatComposer*>(c)) composer->field()->clear();
            settle();
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            e.use();
            settle();
            // The composer the route shows takes the prefill up at once.
            bool prefilled = m.view().chatPrefill().has_value();
            for (auto* c : QApplication::allWidgets())
                if (auto* composer = dynamic_cast<ChatComposer*>(c))
                    prefilled = prefilled || composer->field()->toPlainText().endsWith(DesignChatText::reliefPrefill);
            EXPECT_EQ(prefilled, e.prefills);
            if (sidebarShown) {
                EXPECT_FALSE(a.floating());
                EXPECT_EQ(m.view().sidebarTab(), SidebarTab::design);
                EXPECT_FALSE(a.chatCollapsed());
            } else {
                EXPECT_TRUE(a.floating());
                EXPECT_FALSE(a.panelCollapsed());
            }
        }
    }
    a.setFloating(false);
    settle();
}

} // namespace

namespace {

// In the real main window the docked composer is a drop target of its own:
// a file dropped on it is read on the application's worker pool and becomes
// a pending attachment, not an import.
TEST(ChatInTheWindow, AFileDroppedOnTheDockedComposerIsAttached) {
    auto provider = std::make_shared<FakeChatProvider>();
    for (const auto& p : ChatProviderRegistry::shared().all()) ASSERT_NE(p->id(), provider->id());
    ChatProviderRegistry::shared().registerProvider(provider);
    {
        ShellHarness h;
        (void)h.secrets.setSecret(KeychainStore::service(), provider->keychainAccount(), "sk-1");
        h.show();
        AssistantModel& a = h.m().assistance().assistant();
        a.setNoticeAccepted(true);
        a.refreshSetup();
        settle();
        ASSERT_FALSE(a.needsSetup());
        ChatComposer* composer = nullptr;
        // The chat's views carry no meta-object of their own: found by their C++ type.
        for (auto* w : h.window().findChildren<QWidget*>())
            if (auto* c = dynamic_cast<ChatComposer*>(w)) composer = c;
        ASSERT_NE(composer, nullptr);
        QTemporaryDir dir;
        const QString path = dir.filePath("plan.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a 100 x 50 mm tray");
        f.close();
        const std::size_t paths = h.m().document().project().paths.size();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(8, 8), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(composer->field()->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(8, 8), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(composer->field()->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        backgroundPool().waitForDone();
        settle();
        ASSERT_EQ(a.pendingAttachments().size(), 1u);
        EXPECT_EQ(a.pendingAttachments()[0].name, "plan.txt");
        EXPECT_EQ(h.m().document().project().paths.size(), paths);
    }
    ChatProviderRegistry::shared().unregisterProvider(provider->id());
}

// Twenty pictures picked at once: four fit and sixteen are refused.
void pickTwentyPictures(AssistantModel& a) {
    std::vector<ChatAttachment> pictures;
    std::vector<AttachmentIssue> refusals;
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "IMG_" + std::to_string(4100 + i) + ".png";
        if (i <= 4) pictures.push_back(ChatAttachment::text("x", name, "text/plain"));
        else refusals.push_back({Uuid::random(), name, name + " doesn't fit: one message can carry 14.0 MB of files."});
    }
    a.setPendingAttachments(pictures);
    a.setAttachmentIssues(refusals);
}

// Every refusal keeps all its lines, the ones past the room the tray has
// scrolling, and the field stays usable inside `window`.
void expectRefusalsReadable(const ChatComposer& composer, const QWidget& window) {
    ASSERT_TRUE(composer.isVisible());
    const auto messages = composer.tray()->findChildren<QLabel*>("issueMessage");
    ASSERT_EQ(messages.size(), 16);
    int seen = 0;
    for (const QLabel* m : messages) {
        SCOPED_TRACE(m->text().toStdString());
        // Each as tall as its wrapped lines, wherever it scrolls to.
        EXPECT_GE(m->height(), m->heightForWidth(m->width()));
        EXPECT_GE(m->height(), m->fontMetrics().lineSpacing());
        if (!m->visibleRegion().isEmpty()) ++seen;
    }
    EXPECT_GE(seen, 2) << "refusals in view";
    EXPECT_GE(composer.field()->height(), composer.field()->fontMetrics().lineSpacing());
    EXPECT_LE(composer.mapTo(&window, QPoint(0, composer.height())).y(), window.height());
}

ChatComposer* composerIn(const QWidget& window) {
    // The chat's views carry no meta-object of their own: found by their C++ type.
    for (auto* w : window.findChildren<QWidget*>())
        if (auto* c = dynamic_cast<ChatComposer*>(w)) return c;
    return nullptr;
}

// Docked in a 1280 x 800 window, and floating.
TEST(ChatInTheWindow, ManyRefusalsAtOnceKeepTheirWords) {
    auto provider = std::make_shared<FakeChatProvider>();
    ChatProviderRegistry::shared().registerProvider(provider);
    {
        ShellHarness h;
        (void)h.secrets.setSecret(KeychainStore::service(), provider->keychainAccount(), "sk-1");
        h.show();
        h.window().resize(1280, 800);
        AssistantModel& a = h.m().assistance().assistant();
        a.setNoticeAccepted(true);
        a.refreshSetup();
        pickTwentyPictures(a);
        settle();
        ChatComposer* composer = composerIn(h.window());
        ASSERT_NE(composer, nullptr);
        QDir().mkpath(QUARN_SCREENSHOT_DIR);
        EXPECT_TRUE(h.window().grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-docked-many-refusals.png"));
        expectRefusalsReadable(*composer, h.window());
    }
    ChatProviderRegistry::shared().unregisterProvider(provider->id());
    {
        guiTestApp();
        AssistantHarness h;
        h.storeKey("sk-1");
        h.assistant().setNoticeAccepted(true);
        ChatWindow window({.composer = {.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, .settings = h.app().settings()}, {});
        window.show();
        pickTwentyPictures(h.assistant());
        h.settle();
        settle();
        ChatComposer* composer = composerIn(window);
        ASSERT_NE(composer, nullptr);
        EXPECT_TRUE(window.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-floating-many-refusals.png"));
        expectRefusalsReadable(*composer, window);
    }
}

} // namespace
