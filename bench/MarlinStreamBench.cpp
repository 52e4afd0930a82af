// The Marlin protocol and session: reply parsing and the program check
// (nanoseconds per line; a million-line check must take under a second), and
// a 20,000-line job through the fake Marlin inside the process on a manual
// queue (session CPU per line, with 0 and 1 ms of firmware time per line).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "FakeMarlin.h"
#include "QuarnCore/Marlin/MarlinConnection.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace {

std::vector<std::string> marlinBenchProgram(int n) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        lines.push_back("G1 X" + std::to_string(i % 300) + ".125 Y" + std::to_string(i % 170) + ".500 F1500");
    return lines;
}

void BM_ParseOk(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quarn::Marlin::parse("ok"));
}
BENCHMARK(BM_ParseOk);

void BM_ParsePosition(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::Marlin::parse("X:10.00 Y:20.00 Z:5.00 E:0.00 Count X:800 Y:1600 Z:2000"));
}
BENCHMARK(BM_ParsePosition);

void BM_JobProblemMillion(benchmark::State& state) {
    const auto lines = marlinBenchProgram(1'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(quarn::Marlin::jobProblem(lines));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1'000'000);
}
BENCHMARK(BM_JobProblemMillion)->Unit(benchmark::kMillisecond);

void BM_SessionJob(benchmark::State& state) {
    const auto lines = marlinBenchProgram(20'000);
    for (auto _ : state) {
        quarn::ManualTaskQueue queue("com.quarn.marlin");
        quarn::fake::FakeMarlin::Options o;
        o.moveTime = static_cast<double>(state.range(0)) / 1000.0;
        auto link = std::make_shared<quarn::fake::FakeMarlinLink>(queue, o);
        auto session = quarn::MarlinConnection::make(queue, {});
        bool finished = false;
        session->setOnEvent([&](const quarn::GrblEvent& e) {
            if (e.as<quarn::GrblEvent::JobFinished>()) finished = true;
        });
        session->logEvents([](const std::string&) {});
        session->connect([link] { return link; }, {250000});
        queue.advance(1.0);
        session->start(lines, "bench");
        while (!finished) queue.advance(0.01);
        session->disconnect();
        queue.runPending();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 20'000);
}
BENCHMARK(BM_SessionJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
