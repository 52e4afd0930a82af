#include "QuarnUI/registry/SettingsPanes.h"
#include "QuarnUI/model/ViewRequests.h"

#include <map>

namespace quarn {

namespace {

std::map<ViewRequests::SettingsPane, SettingsPanes::Factory>& paneFactories() {
    static std::map<ViewRequests::SettingsPane, SettingsPanes::Factory> f;
    return f;
}

} // namespace

void SettingsPanes::registerPane(ViewRequests::SettingsPane pane, Factory factory) {
    paneFactories()[pane] = std::move(factory);
}

const SettingsPanes::Factory* SettingsPanes::factory(ViewRequests::SettingsPane pane) {
    const auto f = paneFactories().find(pane);
    return f == paneFactories().end() ? nullptr : &f->second;
}

} // namespace quarn
