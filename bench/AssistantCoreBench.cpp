// Main-thread work of one assistant request: the design's groups and summary
// (limit 16 ms for 10,000 paths in 2,000 groups), the paths of a pattern
// command at its point cap, decoding a reply of 200 calls (limit 100 ms), a
// request over 100 recorded turns and 40 attachments (limit 16 ms) and one
// after two replies of 10 MiB (the same limit), and the
// memory a conversation holds after 100 turns of 14 MiB attachments (limit
// twice 14 MiB plus the text). The peer of the summary walks the same points
// for their bounds and writes the 60 group lines with fmt; the decoder's peer
// only parses the same argument texts with nlohmann (the decoder's own reading
// of them is printed against it too); the request's peer only copies the
// history. Each peer runs in turns with ours; limits are printed, never
// asserted.

#include <cmath>
#include <fstream>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/AssistantDecoder.h"
#include "QuarnCore/AI/AssistantGeometry.h"
#include "QuarnCore/AI/AssistantScene.h"
#include "QuarnCore/AI/LooseJson.h"
#include "Turns.h"

namespace {

using namespace quarn;

// 2,000 groups of five closed 20-point rings, a text block and an annotation on every fifth.
Project groupedDesign(int groups) {
    std::vector<VectorPath> paths;
    Project p;
    p.job.width = 1200;
    p.job.height = 800;
    p.job.thickness = 18;
    std::vector<TextBlock> texts;
    std::vector<GroupAnnotation> notes;
    for (int g = 0; g < groups; ++g) {
        const Uuid id = Uuid::random();
        const Vec2 c{(g % 50) * 24.0 + 12, (g / 50) * 20.0 + 10};
        for (int k = 0; k < 5; ++k) {
            std::vector<Vec2> ring;
            for (int i = 0; i < 20; ++i) {
                const double a = 2 * 3.141592653589793 * i / 20;
                ring.push_back({c.x + k * 2 + 3 * std::cos(a), c.y + 3 * std::sin(a)});
            }
            paths.emplace_back(Uuid::random(), std::move(ring), true, id);
        }
        if (g % 5 == 0) {
            TextBlock t;
            t.id = id;
            t.text = "Label " + std::to_string(g);
            texts.push_back(t);
            notes.push_back({id, "x", AssistantIntent::vcarve, "lettering", std::nullopt});
        }
    }
    p.paths = std::move(paths);
    p.textBlocks.set(std::move(texts));
    p.annotations.set(std::move(notes));
    return p;
}

void BM_GroupsAndSummary(benchmark::State& state) {
    const Project p = groupedDesign(2000);
    const Project::IDSet selection{p.paths[17].id, p.paths[4000].id};
    for (auto _ : state) {
        const auto groups = AssistantScene::groups(p, selection);
        benchmark::DoNotOptimize(AssistantScene::summary(p, selection, groups));
    }
}
BENCHMARK(BM_GroupsAndSummary)->Unit(benchmark::kMillisecond);

// The peer of the summary: the same points walked for their bounds, 60 group lines written.
void boundsAndLines(const Project& p) {
    std::vector<Rect2> boxes;
    for (std::size_t i = 0; i < p.paths.size(); ++i) {
        Rect2 b = Rect2::empty;
        for (Vec2 v : p.paths[i].points()) b = b.including(v);
        if (i % 5 == 0) boxes.push_back(b);
        else boxes.back() = boxes.back().unionWith(b);
    }
    std::string text;
    for (std::size_t g = 0; g < boxes.size() && g < 60; ++g)
        text += fmt::format("- G{}: 5 closed, box x {:g}–{:g} y {:g}–{:g}\n", g + 1, boxes[g].minX, boxes[g].maxX,
                            boxes[g].minY, boxes[g].maxY);
    benchmark::DoNotOptimize(text);
}

void BM_BoundsAndLinesPeer(benchmark::State& state) {
    const Project p = groupedDesign(2000);
    for (auto _ : state) boundsAndLines(p);
}
BENCHMARK(BM_BoundsAndLinesPeer)->Unit(benchmark::kMillisecond);

void BM_GroupsAndSummaryInTurns(benchmark::State& state) {
    const Project p = groupedDesign(2000);
    const Project::IDSet selection{p.paths[17].id, p.paths[4000].id};
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9,
            [&] {
                const auto groups = AssistantScene::groups(p, selection);
                benchmark::DoNotOptimize(AssistantScene::summary(p, selection, groups));
            },
            [&] { boundsAndLines(p); });
        bench::reportTurns(state, "Groups and summary of 10,000 paths in 2,000 groups", "bounds and lines", 1, t);
    }
}
BENCHMARK(BM_GroupsAndSummaryInTurns)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Hexagons over a 3 × 2 m sheet at 2 mm would be 5.5 million points; the cap raises the spacing.
void BM_HexagonPatternAtTheCap(benchmark::State& state) {
    const AssistantCommand command{AssistantCommand::Pattern{AssistantCommand::PatternType::hexagon,
                                                             Rect2(0, 0, 3000, 2000), 2, AssistantIntent::none}};
    const Uuid group = Uuid::random();
    for (auto _ : state) benchmark::DoNotOptimize(AssistantGeometry::paths(command, group));
}
BENCHMARK(BM_HexagonPatternAtTheCap)->Unit(benchmark::kMillisecond);

// 100 polylines of 5,000 points, 50 SVG paths of 50 kB and 50 calls of the other tools.
std::vector<ToolCall> replyCalls() {
    std::vector<ToolCall> calls;
    const auto add = [&](std::string name, std::string args) {
        calls.push_back({"call-" + std::to_string(calls.size()), std::move(name), std::move(args), std::nullopt});
    };
    for (int c = 0; c < 100; ++c) {
        std::string points;
        for (int i = 0; i < 5000; ++i)
            points += fmt::format("{}[{:.3f},{:.3f}]", i ? "," : "", 10 + i * 0.05 + c, 100 + 40 * std::sin(i * 0.01));
        add("create_line", R"({"points":[)" + points + R"(],"closed":true,"intent":"on_line"})");
    }
    for (int c = 0; c < 50; ++c) {
        std::string d = "M0 0";
        while (d.size() < 49'900) d += fmt::format(" L{} {}", d.size() % 997, d.size() % 613);
        add("create_svg_path", R"({"d":")" + d + R"( Z","x":10,"y":10,"width":200,"height":120,"intent":"pocket"})");
    }
    for (int c = 0; c < 10; ++c) {
        add("create_rectangle", R"({"x":-5,"y":10,"width":"400","height":50,"cornerRadius":80,"intent":"ON-LINE"})");
        add("create_text", R"({"text":"Oak & Elm Workshop","x":600,"y":20,"capHeight":2,"align":"Center"})");
        add("create_pattern", R"({"type":"hexagon","x":0,"y":0,"width":1200,"height":800,"spacing":2})");
        add("suggest_toolpath", R"({"pathRefs":["G1","G2"],"intent":"pocket","depth":"3"})");
        add("transform_group", R"({"ref":"G3","dx":12,"scale":1.5,"rotationDeg":15})");
    }
    return calls;
}

const AssistantLimits benchLimits{Rect2(0, 0, 1200, 800), 10, 1.5, 6, 200, 200, 50000, 5000};

void BM_Decode200Calls(benchmark::State& state) {
    const auto calls = replyCalls();
    const AssistantDecoder decoder(benchLimits);
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode(calls));
}
BENCHMARK(BM_Decode200Calls)->Unit(benchmark::kMillisecond);

void BM_ParseArgumentsPeer(benchmark::State& state) {
    const auto calls = replyCalls();
    for (auto _ : state)
        for (const ToolCall& call : calls) benchmark::DoNotOptimize(nlohmann::json::parse(call.argumentsJSON));
}
BENCHMARK(BM_ParseArgumentsPeer)->Unit(benchmark::kMillisecond);

// The decoder's own reading of the same texts, polylines kept as plain pairs.
void BM_ReadArgumentsKeepingPairs(benchmark::State& state) {
    const auto calls = replyCalls();
    for (auto _ : state)
        for (const ToolCall& call : calls)
            benchmark::DoNotOptimize(looseJson::parseKeepingPairs(call.argumentsJSON, "points"));
}
BENCHMARK(BM_ReadArgumentsKeepingPairs)->Unit(benchmark::kMillisecond);

void BM_DecodeAndArgumentsInTurns(benchmark::State& state) {
    const auto calls = replyCalls();
    const AssistantDecoder decoder(benchLimits);
    const auto parse = [&] {
        for (const ToolCall& call : calls) benchmark::DoNotOptimize(nlohmann::json::parse(call.argumentsJSON));
    };
    for (auto _ : state) {
        bench::reportTurns(state, "Decode of 200 calls", "nlohmann parse of their arguments", 1,
                           bench::inTurns(7, [&] { benchmark::DoNotOptimize(decoder.decode(calls)); }, parse),
                           "decode.");
        bench::reportTurns(state, "Reading their argument texts keeping pairs", "nlohmann parse", 1,
                           bench::inTurns(
                               7,
                               [&] {
                                   for (const ToolCall& call : calls)
                                       benchmark::DoNotOptimize(looseJson::parseKeepingPairs(call.argumentsJSON, "points"));
                               },
                               parse),
                           "reading.");
    }
}
BENCHMARK(BM_DecodeAndArgumentsInTurns)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

AssistantContext benchContext() {
    JobSetup job;
    job.width = 300;
    job.height = 200;
    job.thickness = 18;
    Tool bit;
    bit.name = "Quarter";
    bit.type = ToolType::endMill;
    bit.diameter = 6.35;
    return AssistantContext(job, {bit}, false, {"Georgia"}, 10, 6, false, std::nullopt);
}

// 100 turns of a prompt, a reply with three calls and their results; 40 of them
// carry a 64 KiB text attachment.
AssistantConversation longConversation() {
    AssistantConversation c;
    c.historyTokenBudget = 1'000'000; // nothing trimmed: every turn is read
    for (int t = 0; t < 100; ++t) {
        std::vector<ChatAttachment> files;
        if (t % 5 < 2) files.push_back(ChatAttachment::text(std::string(65536, 'a'), fmt::format("notes-{}.txt", t), "text/plain"));
        AssistantReply reply;
        reply.text = fmt::format("Turn {}: I drew the border, the title and a pocket for the logo.", t);
        std::vector<AssistantConversation::ToolResult> results;
        for (int k = 0; k < 3; ++k) {
            ToolCall call{fmt::format("c{}-{}", t, k), "create_rectangle",
                          R"({"x":10,"y":10,"width":280,"height":180,"cornerRadius":8,"intent":"on_line"})", std::nullopt};
            reply.toolCalls.push_back(call);
            results.push_back({call, "G" + std::to_string(k + 1) + ": rectangle 280 × 180"});
        }
        c.record(fmt::format("Make the sign for turn {}, with a border and the title.", t), std::move(files), reply,
                 results);
    }
    return c;
}

void BM_Request100Turns(benchmark::State& state) {
    const AssistantConversation c = longConversation();
    const AssistantContext context = benchContext();
    const std::string scene(4000, 's');
    for (auto _ : state)
        benchmark::DoNotOptimize(c.request("And a hanging hole.", {}, context, scene, std::nullopt, true, 8192));
}
BENCHMARK(BM_Request100Turns)->Unit(benchmark::kMillisecond);

void BM_CopyHistoryPeer(benchmark::State& state) {
    const AssistantConversation c = longConversation();
    for (auto _ : state) {
        std::vector<ChatMessage> copy = c.history;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyHistoryPeer)->Unit(benchmark::kMillisecond);

// A request for one more prompt over `c`'s history, in turns with a copy of the history.
void requestInTurns(benchmark::State& state, const AssistantConversation& c, const char* what) {
    const AssistantContext context = benchContext();
    const std::string scene(4000, 's');
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9,
            [&] { benchmark::DoNotOptimize(c.request("And a hanging hole.", {}, context, scene, std::nullopt, true, 8192)); },
            [&] {
                std::vector<ChatMessage> copy = c.history;
                benchmark::DoNotOptimize(copy);
            });
        bench::reportTurns(state, what, "copy of the history", 1, t);
    }
}

void BM_Request100TurnsInTurns(benchmark::State& state) {
    requestInTurns(state, longConversation(), "Request with 100 turns and 40 attachments");
}
BENCHMARK(BM_Request100TurnsInTurns)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Two replies of 10 MiB each streamed into the history, then a prompt: the
// request must not walk their text again.
AssistantConversation twoLongReplies() {
    AssistantConversation c;
    const std::string piece = std::string(16 * 1024 - 2, 'w') + "\n\n";
    for (int t = 0; t < 2; ++t) {
        AssistantReply reply;
        while (reply.text.size() < (std::size_t{10} << 20)) reply.text.append(piece);
        c.record("Tell me everything about bits", {}, std::move(reply), {});
    }
    return c;
}

void BM_RequestAfterTwoLongRepliesInTurns(benchmark::State& state) {
    requestInTurns(state, twoLongReplies(), "Request after two 10 MiB replies");
}
BENCHMARK(BM_RequestAfterTwoLongRepliesInTurns)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Each turn attaches a new 14 MiB file; the caller lets go of it once recorded.
void conversationMemory() {
    constexpr std::size_t file = 14 * 1024 * 1024;
    const double before = residentMB();
    AssistantConversation c;
    std::size_t held = 0, text = 0;
    const double peak = bench::peakMemoryOfMB([&] {
        for (int t = 0; t < 100; ++t) {
            AssistantReply reply;
            reply.text = "Added the picture as a texture reference.";
            c.record(fmt::format("Use this photo ({})", t),
                     {ChatAttachment::text(std::string(file, static_cast<char>('a' + t % 26)), fmt::format("photo-{}.txt", t),
                                           "text/plain")},
                     reply, {});
        }
    });
    const double resident = residentMB();
    // Freed 14 MiB blocks raise glibc's mmap threshold, so later ones come from
    // the heap and stay mapped until trimmed: allocator slack, not the conversation.
    malloc_trim(0);
    for (const ChatMessage& m : c.history) {
        text += m.text.size();
        for (const ChatAttachment& a : m.attachments) held += a.byteCount();
    }
    fmt::print("conversation after 100 turns of 14 MiB attachments: {:.1f} MiB of attachments and {} B of text held, "
               "{:.1f} MB resident above the start ({:.1f} MB before the allocator's trim), peak {:.1f} MB above it "
               "(limit 28 MiB plus the text)\n",
               held / 1048576.0, text, residentMB() - before, resident - before, peak - before);
}

} // namespace

int main(int argc, char** argv) {
    quarn::bench::RatioReporter reporter;
    if (!quarn::bench::runReported(argc, argv, reporter)) return 1;
    // Against the limits; the ratios to the peers are those of the runs in turns below.
    const auto row = [&](const char* what, const char* name, double limitMs) {
        const auto a = reporter.seconds.find(name);
        if (a != reporter.seconds.end()) fmt::print("{}: {:.2f} ms (limit {:g} ms)\n", what, a->second * 1e3, limitMs);
    };
    row("groups + summary of 10,000 paths in 2,000 groups", "BM_GroupsAndSummary", 16);
    row("decode of 200 calls", "BM_Decode200Calls", 100);
    row("request with 100 turns and 40 attachments", "BM_Request100Turns", 16);
    conversationMemory();
    return 0;
}
