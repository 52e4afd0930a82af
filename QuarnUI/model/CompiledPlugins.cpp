#include "QuarnUI/model/CompiledPlugins.h"

#include <mutex>

#include <QCoreApplication>

#include "QuarnAIPlugin/AIPlugin.h"
#include "QuarnCRVPlugin/CRVPlugin.h"
#include "QuarnKit/Plugins/CorePluginAdapter.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnSTEPPlugin/STEPPlugin.h"
#include "QuarnSamplePlugin/SamplePlugin.h"
#include "QuarnTexturePlugin/TexturePlugin.h"
#include "QuarnUI/model/MainQueue.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"

namespace quarn {

namespace {

// The AI services' HTTP client, made at their first request (most sessions
// never make one, so no network threads for them) and ended with the
// application object. The registries that hold the services live for the
// process, so this does too.
class OnDemandHttpTransport : public HttpTransport {
public:
    AsyncStream<HttpStreamReply> stream(HttpRequest request) override {
        const auto made = current();
        return made->http.stream(std::move(request));
    }
    AsyncStream<HttpResponse> send(HttpRequest request) override {
        const auto made = current();
        return made->http.send(std::move(request));
    }

    static OnDemandHttpTransport& shared() {
        static auto* transport = new OnDemandHttpTransport;
        return *transport;
    }

private:
    struct Made {
        QtTaskQueue timers{"com.quarn.ai.http"};
        QtHttpTransport http{timers}; // goes before its timers
    };

    // A request being started keeps the client alive past the application's end.
    std::shared_ptr<Made> current() {
        const std::lock_guard guard(lock_);
        if (!made_) {
            made_ = std::make_shared<Made>();
            qAddPostRoutine([] { shared().end(); });
        }
        return made_;
    }
    // Transfers still running end as cancelled.
    void end() {
        std::shared_ptr<Made> ending;
        const std::lock_guard guard(lock_);
        ending.swap(made_);
    }

    std::mutex lock_;
    std::shared_ptr<Made> made_;
};

std::shared_ptr<QuarnPlugin> aiProviders() {
    // Made on the main thread with the first load, like the registries' entries kept for the process.
    static auto* clock = new MainQueue("com.quarn.ai");
    static const std::shared_ptr<HttpTransport> http(&OnDemandHttpTransport::shared(), [](HttpTransport*) {});
    return std::make_shared<CorePluginAdapter>(std::make_shared<AIPlugin>(http, *clock));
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
