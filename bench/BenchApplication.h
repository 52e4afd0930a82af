#pragma once

// A benchmark program's application object, made in main's scope. A
// function-static one is destroyed after Qt's own statics, which can crash
// the program at exit; the fixtures that hold Qt objects and are made on
// first use go just before it.

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace quarn::bench {

namespace detail {
inline std::vector<std::function<void()>>& fixtureReleases() {
    static std::vector<std::function<void()>> releases;
    return releases;
}
} // namespace detail

// A fixture made on first use and destroyed, newest first, when the
// application scope ends, before the application it needs.
template <class T> T& appFixture() {
    static T* made = nullptr;
    if (!made) {
        made = new T;
        detail::fixtureReleases().push_back([] {
            delete made;
            made = nullptr;
        });
    }
    return *made;
}

// The application gets only the program's name: the benchmark library reads
// the command line. A widget or GUI application draws offscreen unless
// QT_QPA_PLATFORM says otherwise.
template <class App> class ApplicationScope {
public:
    explicit ApplicationScope(std::string name) : name_(std::move(name)), platform_(choosePlatform()) {}
    ~ApplicationScope() {
        auto& releases = detail::fixtureReleases();
        while (!releases.empty()) {
            const std::function<void()> release = std::move(releases.back());
            releases.pop_back();
            release();
        }
    }
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    static bool choosePlatform() {
        if constexpr (!std::is_same_v<App, QCoreApplication>)
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }

    std::string name_;
    char* argv_[2] = {name_.data(), nullptr};
    int argc_ = 1;
    [[maybe_unused]] bool platform_;
    App app_{argc_, argv_};
};

// What the benchmark library's own main does.
inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quarn::bench
