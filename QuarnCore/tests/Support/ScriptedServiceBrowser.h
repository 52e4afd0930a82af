#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/Platform/ServiceBrowser.h"

namespace quarn::testing {

// A service browser whose announcements and answers the test makes, one call at a time.
class ScriptedServiceBrowser final : public ServiceBrowser {
  public:
    struct Browsing {
        std::string type;
        BrowseHandler onChange;
        bool live = true;
    };
    struct Resolving {
        std::string name;
        std::string type;
        ResolveHandler done;
        bool live = true;
    };

    std::unique_ptr<Handle> browse(const std::string& type, BrowseHandler onChange) override {
        browses.push_back(std::make_shared<Browsing>(Browsing{type, std::move(onChange)}));
        return std::make_unique<Ending<Browsing>>(browses.back());
    }
    std::unique_ptr<Handle> resolve(const std::string& name, const std::string& type, ResolveHandler done) override {
        resolves.push_back(std::make_shared<Resolving>(Resolving{name, type, std::move(done)}));
        return std::make_unique<Ending<Resolving>>(resolves.back());
    }

    // Every live browse of the type now shows these names.
    void announce(const std::string& type, std::vector<std::string> names, bool unavailable = false) {
        for (const auto& b : std::vector(browses))
            if (b->live && b->type == type) b->onChange(Browse{names, unavailable});
    }
    // Answers the resolve at that position, if it is still wanted.
    void answer(std::size_t index, std::optional<Endpoint> endpoint) {
        const auto r = resolves.at(index);
        if (r->live) r->done(std::move(endpoint));
    }
    std::size_t liveBrowses() const {
        std::size_t n = 0;
        for (const auto& b : browses) n += b->live;
        return n;
    }

    std::vector<std::shared_ptr<Browsing>> browses;
    std::vector<std::shared_ptr<Resolving>> resolves;

  private:
    template <class T> struct Ending final : Handle {
        explicit Ending(std::shared_ptr<T> t) : target(std::move(t)) {}
        ~Ending() override { target->live = false; }
        std::shared_ptr<T> target;
    };
};

} // namespace quarn::testing
