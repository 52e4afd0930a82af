#include "QuarnUI/model/CompiledPlugins.h"

#include <chrono>
#include <mutex>

#include <QCoreApplication>

#include "QuarnAIPlugin/AIPlugin.h"
#include "QuarnCRVPlugin/CRVPlugin.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnKit/Plugins/CorePluginAdapter.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnSTEPPlugin/STEPPlugin.h"
#include "QuarnSamplePlugin/SamplePlugin.h"
#include "QuarnTexturePlugin/TexturePlugin.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"

namespace quarn {

namespace {

// The AI services' HTTP client and the thread their steps run on (a large
// reply is parsed there, never on the main thread), made at the first request
// (most sessions never make one, so no threads for them) and ended with the
// application object. The registries holding the services live for the
// process, so this does too.
class AINetwork {
public:
    struct Made {
        QtTaskQueue queue{"com.quarn.ai"};
        QtHttpTransport http; // goes before its queue
    };

    static AINetwork& shared() {
        static auto* network = new AINetwork;
        return *network;
    }

    // None once the application has ended: nothing starts after that.
    std::shared_ptr<Made> current() {
        const std::lock_guard guard(lock_);
        if (!made_ && QCoreApplication::instance()) {
            made_ = std::make_shared<Made>();
            qAddPostRoutine([] { shared().end(); });
        }
        return made_;
    }

private:
    // Transfers still running end as cancelled.
    void end() {
        std::shared_ptr<Made> ending;
        const std::lock_guard guard(lock_);
        ending.swap(made_);
    }

    std::mutex lock_;
    std::shared_ptr<Made> made_;
};

class AIHttpTransport : public HttpTransport {
public:
    AsyncStream<HttpStreamReply> stream(HttpRequest request) override {
        if (const auto made = AINetwork::shared().current()) return made->http.stream(std::move(request));
        return ended<HttpStreamReply>(request);
    }
    AsyncStream<HttpResponse> send(HttpRequest request) override {
        if (const auto made = AINetwork::shared().current()) return made->http.send(std::move(request));
        return ended<HttpResponse>(request);
    }

private:
    template <class T> static AsyncStream<T> ended(const HttpRequest& request) {
        auto parts = AsyncStream<T>::make();
        const auto url = WebUrl::parse(request.url);
        parts.continuation.finish(
            std::make_exception_ptr(TransportError(TransportError::Kind::cancelled, url ? url->host : request.url)));
        return std::move(parts.stream);
    }
};

class AIQueue : public TaskQueue {
public:
    const std::string& label() const override {
        static const std::string name = "com.quarn.ai";
        return name;
    }
    void post(Task task) override {
        if (const auto made = AINetwork::shared().current()) made->queue.post(std::move(task));
    }
    TimerId after(double delay, Task task) override {
        const auto made = AINetwork::shared().current();
        return made ? made->queue.after(delay, std::move(task)) : 0;
    }
    TimerId every(double interval, Task task) override {
        const auto made = AINetwork::shared().current();
        return made ? made->queue.every(interval, std::move(task)) : 0;
    }
    void cancel(TimerId timer) override {
        if (const auto made = AINetwork::shared().current()) made->queue.cancel(timer);
    }
    double uptime() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Seconds since 2001-01-01 00:00:00 UTC, as every queue counts them.
    double wallClock() const override {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
               978307200.0;
    }
};

std::shared_ptr<QuarnPlugin> aiProviders() {
    static auto* queue = new AIQueue;
    static const std::shared_ptr<HttpTransport> http = std::make_shared<AIHttpTransport>();
    return std::make_shared<CorePluginAdapter>(std::make_shared<AIPlugin>(http, *queue));
}

} // namespace

std::vector<std::shared_ptr<QuarnPlugin>> CompiledPlugins::all() {
    std::vector<std::shared_ptr<QuarnPlugin>> list;
    list.push_back(std::make_shared<SamplePlugin>());
    // Here, in order: CRV import, STEP import, AI providers, then the six
    // vector-tool plug-ins as one block.
    list.push_back(std::make_shared<CRVPlugin>());
    list.push_back(std::make_shared<STEPPlugin>());
    list.push_back(aiProviders());
    for (auto& plugin : VectorToolsPlugins::all()) list.push_back(std::move(plugin));
    list.push_back(std::make_shared<TexturePlugin>());
    return list;
}

} // namespace quarn
