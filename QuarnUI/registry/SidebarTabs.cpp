#include "QuarnUI/registry/SidebarTabs.h"

#include <map>

namespace quarn {

namespace {

std::map<int, SidebarTabs::Factory>& tabFactories() {
    static std::map<int, SidebarTabs::Factory> f;
    return f;
}

} // namespace

void SidebarTabs::registerTab(int tab, Factory factory) { tabFactories()[tab] = std::move(factory); }

const SidebarTabs::Factory* SidebarTabs::factory(int tab) {
    const auto f = tabFactories().find(tab);
    return f == tabFactories().end() ? nullptr : &f->second;
}

} // namespace quarn
