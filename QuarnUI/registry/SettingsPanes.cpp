#include "QuarnUI/registry/SettingsPanes.h"

#include <map>

namespace quarn {

namespace {

std::map<AppModel::SettingsPane, SettingsPanes::Factory>& paneFactories() {
    static std::map<AppModel::SettingsPane, SettingsPanes::Factory> f;
    return f;
}

} // namespace

void SettingsPanes::registerPane(AppModel::SettingsPane pane, Factory factory) {
    paneFactories()[pane] = std::move(factory);
}

const SettingsPanes::Factory* SettingsPanes::factory(AppModel::SettingsPane pane) {
    const auto f = paneFactories().find(pane);
    return f == paneFactories().end() ? nullptr : &f->second;
}

} // namespace quarn
