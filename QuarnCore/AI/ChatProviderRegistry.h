#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "QuarnCore/AI/ChatProvider.h"
#include "QuarnCore/AI/ProviderTable.h"

namespace quarn {

// The chat providers plug-ins registered, by id. Safe on any thread.
class ChatProviderRegistry {
public:
    using ProviderPtr = std::shared_ptr<ChatProvider>;

    // A new registry starts empty.
    ChatProviderRegistry() = default;
    static ChatProviderRegistry& shared();

    void registerProvider(ProviderPtr provider) { table_.add(std::move(provider)); }
    void unregisterProvider(std::string_view id) { table_.remove(id); }
    ProviderPtr provider(std::string_view id) const { return table_.find(id); }
    std::vector<ProviderPtr> all() const { return table_.all(); }

private:
    detail::ProviderTable<ChatProvider> table_;
};

} // namespace quarn
