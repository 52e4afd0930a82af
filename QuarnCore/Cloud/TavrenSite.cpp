#include "QuarnCore/Cloud/TavrenSite.h"

#include <mutex>

#include "QuarnCore/Foundation/WebUrl.h"

namespace quarn::TavrenSite {

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& stored() {
    static std::optional<std::string> home;
    return home;
}

std::optional<std::string> page(const char* path) {
    auto base = home();
    if (!base) return std::nullopt;
    return *base + path;
}

} // namespace

void setHome(const std::optional<std::string>& address) {
    std::optional<std::string> home;
    if (address) {
        const auto url = WebUrl::parse(*address);
        if (url && !url->host.empty() && (url->scheme == "https" || url->scheme == "http")) {
            home = *address;
            // Pages are joined with their own "/".
            while (!home->empty() && home->back() == '/') home->pop_back();
        }
    }
    const std::lock_guard guard(lock());
    stored() = std::move(home);
}

std::optional<std::string> home() {
    const std::lock_guard guard(lock());
    return stored();
}

std::optional<std::string> licenseTerms() { return page("/eula"); }
std::optional<std::string> privacyPolicy() { return page("/privacy"); }
std::optional<std::string> support() { return page("/support"); }

} // namespace quarn::TavrenSite
