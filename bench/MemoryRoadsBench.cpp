// What the application holds resident along the two roads a user walks,
// through the model and the real work area (canvas and 3D preview) on a real
// event loop. Router: a 600 × 400 × 18 mm sign, V-carved and cut out, the 3D
// preview, the cut animation played to its end, back to the 2D view, the run
// sheet and Save G-code's plans. Laser: a 16 M-dot photo engraving on a
// 510 × 347 mm board, the preview, back to 2D, then 3 × 3 tiles with the
// preview of one tile and back. Photo: the same picture, its 3D preview and
// its cut animation played to the end, then back to the 2D view; it also
// prints how long the preview took to appear and the longest gap between two
// ticks of a main-thread timer on each step. After each step the C library gives back what
// it can (malloc_trim) and the program prints VmRSS and VmHWM from
// /proc/self/status. Goals: after the router road ≤ 400 MB, after the laser
// road ≤ 700 MB, and the 2D view gives back at least 80 % of what the preview
// took; on the photo road a peak ≤ 1.5 GB and an end ≤ 700 MB. Chat: 1 and
// 10 MiB replies streamed into the transcript, peak growth ≤ 3 × the reply,
// nothing left to do 0.5 s (1 MiB) and 2 s (10 MiB) after the last byte;
// and a 48 MiB reply written by a loopback server as fast as the socket takes
// it, read through the HTTP transport and the chat provider into the
// transcript: the server stops soon after the reply's cap, peak growth ≤ 3 ×
// the cap, no main-thread gap over 250 ms.
// Needs OpenGL: xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1
// build/release/bench/MemoryRoadsBench [router|laser|photo|chat|chat-flat|chat-flood];
// without it the preview's scene is left out, the program says so and the
// photo road's row is void.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "FakeHttpServer.h"
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/MainQueue.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/preview/CutAnimation.h"
#include "QuarnUI/preview/CutAnimationController.h"
#include "QuarnUI/preview/PreviewGLWidget.h"
#include "QuarnUI/preview/PreviewView.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace {

using namespace quarn;

double statusMB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

struct Figure {
    double rss = 0, hwm = 0;
};

Figure report(const char* step) {
    QCoreApplication::processEvents();
    // What deleteLater left, as the application's own event loop deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    const Figure f{statusMB("VmRSS"), statusMB("VmHWM")};
    // What the C library's heap holds in use and keeps free, outside its own
    // mappings of large blocks.
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%-44s VmRSS %7.1f MB   VmHWM %7.1f MB   heap in use %6.1f, kept free %6.1f, mapped %6.1f MB\n", step,
                f.rss, f.hwm, static_cast<double>(heap.uordblks) / 1048576.0,
                static_cast<double>(heap.fordblks) / 1048576.0, static_cast<double>(heap.hblkhd) / 1048576.0);
    std::fflush(stdout);
    return f;
}

bool waitFor(const std::function<bool()>& done, double seconds = 300) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The longest wait between two ticks of a main-thread timer since the last
// take(): how long the window could not repaint.
class GapMeter {
public:
    GapMeter() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(10);
    }
    qint64 take() {
        QCoreApplication::processEvents();
        return std::exchange(longest_, 0);
    }
    // The bench's own synchronous grabs of the scene are not the window's work.
    void pause() {
        QCoreApplication::processEvents();
        timer_.stop();
    }
    void resume() {
        last_ = clock_.elapsed();
        timer_.start(10);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

// The results' moves and the memory they hold.
void printMoves(const AppModel& model) {
    std::size_t moves = 0, held = 0;
    for (const auto& [id, r] : model.generation().results()) {
        moves += r.moves.size();
        held += r.moves.bytes();
    }
    std::printf("  %zu toolpaths, %zu moves held in %.1f MB\n", model.generation().results().size(), moves,
                static_cast<double>(held) / 1048576.0);
}

struct Road {
    MemorySettingsStore settings;
    MainQueue clock;
    bench::SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<bench::CoolPower>(),
                                 [](const std::string&) { return std::nullopt; }};
    QTemporaryDir data;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<WorkArea> area;
    GapMeter* gaps = nullptr;

    Road() {
        model = std::make_unique<AppModel>(AppModel::Services{
            .settings = settings,
            .clock = clock,
            .dialogs = dialogs,
            .budget = budget,
            .plugins = std::vector<std::shared_ptr<QuarnPlugin>>{},
            .generate = {},
            .timeZone = std::string("UTC"),
            .paths = AppPaths{data.path().toStdString()},
            .locale = std::string("en_US"),
            .toolLibraryFile = std::nullopt,
            .prefsInMemory = true});
        area = std::make_unique<WorkArea>(*model);
        area->resize(1200, 800);
        area->show();
        QObject::connect(model.get(), &AppModel::changed, area.get(), [a = area.get()] { a->place(); });
    }
    ~Road() {
        area.reset();
        model.reset();
    }

    void calculate() {
        model->generation().computeAllStale();
        waitFor([&] {
            return model->generation().computing().empty() && model->generation().results().size() == model->document().project().toolpaths->size();
        });
        // The clearance trials and bit advice that follow a result run in
        // the background with distance fields of their own.
        waitFor([] { return false; }, 20);
    }
    // The 16 M-dot picture at 0.1 mm, engraved.
    void engravePhoto() {
        BenchmarkFixtures::Fixture photo = BenchmarkFixtures::laserPhoto(3.265);
        Project p = photo.project;
        for (ToolpathSpec& s : p.toolpaths.mutate()) s.parameters.set("lineInterval", 0.1);
        model->document().setProject(p);
        calculate();
        printMoves(*model);
    }
    PreviewView& preview() { return *area->preview(); }
    void showPreview() {
        const int before = preview().stockGeneration();
        model->view().setViewMode(ViewMode::preview);
        area->place();
        waitFor([&] { return preview().stockGeneration() > before && !preview().building(); });
        if (PreviewGLWidget* scene = preview().scene()) {
            grab(*scene);
            waitFor([&] { return scene->hasStock(); }, 30);
        }
    }
    void showDesign() {
        model->view().setViewMode(ViewMode::design);
        area->place();
        waitFor([] { return false; }, 2);
    }
    void playToEnd() {
        preview().setSimulate(true);
        CutAnimation& a = preview().animation().animation();
        waitFor([&] { return !a.preparing() && (a.stock() != nullptr || a.message()); });
        if (a.message()) std::printf("  the animation says: %s\n", a.message()->c_str());
        a.setTime(a.duration());
        waitFor([&] { return !a.engineBusy(); });
        if (PreviewGLWidget* scene = preview().scene()) grab(*scene);
    }
    void grab(PreviewGLWidget& scene) {
        if (gaps) gaps->pause();
        scene.grabFramebuffer();
        if (gaps) gaps->resume();
    }
};

void routerRoad() {
    std::printf("Router road: a 600 x 400 x 18 mm sign, V-carve and cut out\n");
    Road road;
    report("start");
    BenchmarkFixtures::Fixture sign = BenchmarkFixtures::signVCarve(2.0);
    road.model->document().setProject(sign.project);
    road.calculate();
    printMoves(*road.model);
    const Figure design = report("toolpaths calculated, 2D view");
    road.showPreview();
    const Figure preview = report("3D preview shown");
    road.playToEnd();
    const Figure animated = report("cut animation played to its end");
    road.showDesign();
    const Figure back = report("back to the 2D view");
    // For a heap profiler: what is still allocated here is what it lists as leaked.
    if (qEnvironmentVariableIsSet("MEMORY_ROADS_STOP_BACK")) std::exit(0);
    const double took = std::max(preview.rss, animated.rss) - design.rss;
    std::printf("  the 2D view gave back %.0f %% of the %.1f MB the preview took\n",
                took > 0 ? 100.0 * (std::max(preview.rss, animated.rss) - back.rss) / took : 100.0, took);
    const auto steps = road.model->exports().runSheetSteps();
    std::printf("  %zu run-sheet steps\n", steps.size());
    report("run sheet and plans made");
    waitFor([] { return false; }, 20);
    const Figure end = report("20 s later, end of the router road");
    // Without OpenGL the preview's scene and its uploads were left out: its
    // figures say nothing of the goal.
    if (!PreviewGLWidget::openGLAvailable())
        std::printf("  router road: void, no OpenGL (%.1f MB resident without the 3D scene)\n\n", end.rss);
    else
        std::printf("  router road: %.1f MB resident (goal 400, %s), peak %.1f MB\n\n", end.rss,
                    end.rss <= 400 ? "met" : "not met", end.hwm);
}

void laserRoad() {
    std::printf("Laser road: a 16 M-dot photo engraving\n");
    Road road;
    report("start");
    road.engravePhoto();
    const Figure design = report("picture engraved, 2D view");
    road.showPreview();
    const Figure preview = report("3D preview shown");
    road.showDesign();
    const Figure back = report("back to the 2D view");
    if (qEnvironmentVariableIsSet("MEMORY_ROADS_STOP_BACK")) std::exit(0);
    const double took = preview.rss - design.rss;
    std::printf("  the 2D view gave back %.0f %% of the %.1f MB the preview took\n",
                took > 0 ? 100.0 * (preview.rss - back.rss) / took : 100.0, took);
    Project tiled = road.model->document().project();
    tiled.job.tiling.enabled = true;
    tiled.job.tiling.tileWidth = 180;
    tiled.job.tiling.tileHeight = 130;
    tiled.job.tiling.overlap = 5;
    road.model->document().setProject(tiled);
    road.calculate();
    report("tiled into 3 x 3, 2D view");
    road.model->view().setPreviewTileRequest(5);
    road.showPreview();
    report("3D preview of tile 5");
    road.showDesign();
    const auto steps = road.model->exports().runSheetSteps();
    std::printf("  %zu run-sheet steps\n", steps.size());
    report("back to the 2D view, run sheet made");
    // The run sheet's estimates of large files run in the background on
    // copies of their moves.
    waitFor([] { return false; }, 20);
    const Figure end = report("20 s later, its estimates run");
    if (!PreviewGLWidget::openGLAvailable())
        std::printf("  laser road: void, no OpenGL (%.1f MB resident without the 3D scene)\n\n", end.rss);
    else
        std::printf("  laser road: %.1f MB resident (goal 700, %s), peak %.1f MB\n\n", end.rss,
                    end.rss <= 700 ? "met" : "not met", end.hwm);
}

void photoRoad() {
    std::printf("Photo road: a 16 M-dot photo engraving, its 3D preview and cut animation\n");
    const bool gl = PreviewGLWidget::openGLAvailable();
    Road road;
    report("start");
    road.engravePhoto();
    report("picture engraved, 2D view");
    GapMeter gaps;
    road.gaps = &gaps;
    QElapsedTimer shown;
    shown.start();
    gaps.take();
    road.showPreview();
    const qint64 appeared = shown.elapsed();
    const qint64 previewGap = gaps.take();
    report("3D preview shown");
    std::printf("  the preview appeared after %.1f s; longest main-thread gap %lld ms\n", appeared / 1000.0,
                static_cast<long long>(previewGap));
    QElapsedTimer played;
    played.start();
    gaps.take(); // not the trim of the report before
    road.playToEnd();
    const qint64 ready = played.elapsed();
    const qint64 animationGap = gaps.take();
    const Figure animated = report("cut animation played to its end");
    std::printf("  prepared and played in %.1f s; longest main-thread gap %lld ms\n", ready / 1000.0,
                static_cast<long long>(animationGap));
    if (const CutTimeline* t = road.preview().animation().animation().timeline())
        std::printf("  the animation's timeline: %zu segments in %.1f MB\n", t->segmentCount(),
                    static_cast<double>(t->bytes()) / 1048576.0);
    gaps.take();
    road.showDesign();
    const qint64 backGap = gaps.take();
    report("back to the 2D view");
    std::printf("  longest main-thread gap leaving the preview %lld ms\n", static_cast<long long>(backGap));
    waitFor([] { return false; }, 20);
    const Figure end = report("20 s later, end of the photo road");
    if (!gl) {
        std::printf("  photo road: void, no OpenGL (the scene and its uploads were left out)\n\n");
        return;
    }
    const double peak = std::max(end.hwm, animated.hwm);
    std::printf("  photo road: peak %.1f MB (goal 1536, %s), end %.1f MB (goal 700, %s)\n\n", peak,
                peak <= 1536 ? "met" : "not met", end.rss, end.rss <= 700 ? "met" : "not met");
}

// The chat's transcript with a prompt and a reply still streaming, shown.
struct ChatRoadView {
    Road road;
    ChatMessages view{road.model->assistance().assistant(), road.model->document()};
    AssistantChatItem reply;

    ChatRoadView() {
        // The work area's canvas paints its first picture on its own pool
        // just after it is shown: the road would count it as the reply's.
        if (auto* canvas = road.area->findChild<CanvasView*>("canvas"))
            waitFor(
                [canvas] {
                    return canvas->composedLastFrame() && !canvas->refreshPending() && !canvas->settling();
                },
                10);
        view.resize(420, 700);
        view.show();
        AssistantChatItem user;
        user.kind = AssistantChatItem::Kind::user;
        user.text = "Tell me everything about bits";
        reply.kind = AssistantChatItem::Kind::assistant;
        reply.streaming = true;
        assistant().setItems({user, reply});
    }
    AssistantModel& assistant() { return road.model->assistance().assistant(); }
};

// A streamed reply of `mebibytes` arriving in pieces of `pieceKiB` as fast as the
// event loop takes them, as from a server on loopback, into the chat's
// transcript; the reply's text is collected and the row shares it, as a
// turn's collection and its row do. Peak resident growth over the reply (and, apart, past its
// first piece drawn), the time from its last byte until the transcript has
// nothing left to do, and the longest time the main thread was away from a
// 10 ms timer.
void chatRoad(std::size_t mebibytes, bool lineBreaks, std::size_t pieceKiB = 16) {
    std::printf("Chat road: a %zu MiB reply %s in %zu KiB pieces\n", mebibytes,
                lineBreaks ? "in paragraphs" : "without line breaks", pieceKiB);
    ChatRoadView chat;
    AssistantModel& a = chat.assistant();
    ChatMessages& view = chat.view;
    const AssistantChatItem& reply = chat.reply;
    const std::string paragraph = lineBreaks
        ? "A **down-cut** bit with a `1/4\" shank` leaves a clean top edge in plywood.\nRun it at 18000 rpm.\n\n"
        : "A **down-cut** bit with a `1/4\" shank` leaves a clean top edge in plywood, run at 18000 rpm. ";
    const std::size_t total = mebibytes << 20, pieceBytes = pieceKiB * 1024;
    std::string piece;
    while (piece.size() < pieceBytes) piece += paragraph;
    piece.resize(pieceBytes);
    report("before the reply");
    // Resets VmHWM, so the peak is this road's own.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double base = statusMB("VmRSS");
    ChatText collected;
    GapMeter gaps;
    std::size_t sent = 0;
    // The first piece alone, drawn: what drawing any reply costs at first
    // (its glyphs, its first labels) is told apart from what grows with it.
    const auto send = [&] {
        const std::string_view p(piece.data(), std::min(pieceBytes, total - sent));
        collected.append(p);
        a.update(reply.id, collected, true);
        sent += p.size();
    };
    send();
    QElapsedTimer first;
    first.start();
    waitFor([&] { return first.elapsed() >= 200; });
    const double firstPeak = statusMB("VmHWM");
    std::ofstream("/proc/self/clear_refs") << "5";
    const double firstBase = statusMB("VmRSS");
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        send();
        if (sent == total) feed.stop();
    });
    feed.start(0);
    waitFor([&] { return sent == total; });
    QElapsedTimer sinceLast;
    sinceLast.start();
    a.update(reply.id, collected, false);
    const auto busy = [&] {
        const auto& rows = view.rows();
        return rows.empty() || !rows.back()->replyText() || rows.back()->replyText()->busy() ||
               rows.back()->item().streaming;
    };
    waitFor([&] { return !busy(); });
    const double idleMs = sinceLast.nsecsElapsed() / 1e6;
    const qint64 longestGap = gaps.take();
    const Figure f = report("reply shown");
    const double growth = std::max(firstPeak, f.hwm) - base, reply_ = double(total) / 1048576.0;
    const double rest = f.hwm - firstBase;
    const double goalMs = mebibytes <= 1 ? 500 : 2000;
    std::printf("  chat road: peak growth %.1f MB = %.2f x the reply (goal 3), idle %.0f ms after the last byte "
                "(goal %.0f), longest main-thread gap %.0f ms\n",
                growth, growth / reply_, idleMs, goalMs, double(longestGap));
    std::printf("  chat road: past the first piece drawn (%.1f MB) peak growth %.1f MB = %.2f x the rest\n\n",
                firstBase - base, rest, rest / (reply_ - double(pieceBytes) / 1048576.0));
}

// A server on loopback writes a reply of 48 MiB in 64 KiB deltas as fast as
// its socket (64 KiB of kernel buffer) takes them, faster than the reply is
// parsed; the reply goes through the HTTP transport and the chat provider on
// the chat's queue to the transcript on the main thread, as a turn's does,
// until the cap on its text ends it. What the server managed to send before
// the connection closed, peak resident growth, and the longest time the main
// thread was away from a 10 ms timer.
void chatFlood() {
    const std::size_t pieceBytes = 64 * 1024, total = std::size_t{48} << 20;
    const std::size_t cap = AssistantConversation::maxReplyTextBytes;
    std::printf("Chat flood: a %zu MiB reply in %zu KiB deltas from a loopback server as fast as it can write\n",
                total >> 20, pieceBytes / 1024);
    ChatRoadView chat;
    AssistantModel& a = chat.assistant();
    ChatMessages& view = chat.view;
    const AssistantChatItem& reply = chat.reply;
    std::string text;
    // Whole paragraphs, so that no JSON escape is cut.
    const std::string paragraph =
        "A **down-cut** bit with a quarter-inch shank leaves a clean top edge in plywood.\\nRun it at 18000 rpm.\\n\\n";
    while (text.size() < pieceBytes) text += paragraph;
    const std::string delta = "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\n";
    quarn::testing::FakeHttpServer server;
    server.setSendBuffer(64 * 1024);
    server.enqueue(quarn::testing::FakeHttpServer::Reply::chunked(
        200, std::vector<std::string>(total / pieceBytes, delta)));
    QtHttpTransport transport;
    QtTaskQueue chatQueue("com.quarn.bench.chat");
    HttpRequest request;
    request.url = server.url("/v1/chat/completions");
    request.method = "POST";
    request.body = "{}";
    report("before the reply");
    std::ofstream("/proc/self/clear_refs") << "5";
    const double base = statusMB("VmRSS");
    GapMeter gaps;
    bool ended = false;
    std::string failure;
    std::size_t shown = 0;
    AssistantConversation::collect(
        OpenAIChatCore::stream(request, transport, chatQueue), chat.road.clock, CancellationToken(),
        [&](AssistantReply) { ended = true; },
        [&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            ended = true;
        },
        [&](std::string_view, const ChatText& collected) {
            shown = collected.size();
            a.update(reply.id, collected, true);
        });
    waitFor([&] { return ended; });
    server.waitForClientClose(5000);
    const double sentMB = double(server.sentBytes()) / 1048576.0;
    waitFor([&] {
        const auto& rows = view.rows();
        return !rows.empty() && rows.back()->replyText() && !rows.back()->replyText()->busy();
    });
    const qint64 longestGap = gaps.take();
    const Figure f = report("reply shown");
    const double growth = f.hwm - base, capMB = double(cap) / 1048576.0;
    std::printf("  chat flood: %s; %.1f MiB shown; the server sent %.1f of %zu MiB (the cap %.0f MiB); peak growth "
                "%.1f MB = %.2f x the cap (goal 3); longest main-thread gap %.0f ms (goal 250)\n\n",
                failure == AssistantConversation::replyTooLong ? "ended at the cap" : failure.c_str(),
                double(shown) / 1048576.0, sentMB, total >> 20, capMB, growth, growth / capMB, double(longestGap));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the application starts.
    ProcessMemory::keepFreedPagesShort();
    QApplication app(argc, argv);
    const std::string only = argc > 1 ? argv[1] : "";
    std::printf("load average %.2f; OpenGL %s\n\n", bench::loadAverage(),
                PreviewGLWidget::openGLAvailable() ? "available" : "not available: the scene is left out");
    if (only.empty() || only == "router") routerRoad();
    if (only.empty() || only == "laser") laserRoad();
    if (only.empty() || only == "photo") photoRoad();
    // "chat-flat": only the reply without line breaks.
    if (only.empty() || only == "chat") {
        chatRoad(1, true);
        chatRoad(10, true);
        // Pieces as large as some services send: laid out a little at a time all the same.
        chatRoad(1, true, 64);
        chatRoad(10, true, 64);
    }
    if (only.empty() || only == "chat" || only == "chat-flat") chatRoad(10, false);
    if (only.empty() || only == "chat" || only == "chat-flood") chatFlood();
    std::printf("load average at the end %.2f\n", bench::loadAverage());
    return 0;
}
