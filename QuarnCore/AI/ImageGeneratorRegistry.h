#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnCore/AI/ProviderTable.h"

namespace quarn {

// The image generators plug-ins registered, by id. Safe on any thread.
class ImageGeneratorRegistry {
public:
    using GeneratorPtr = std::shared_ptr<ImageGenerator>;

    // A new registry starts empty.
    ImageGeneratorRegistry() = default;
    static ImageGeneratorRegistry& shared();

    void registerGenerator(GeneratorPtr generator) { table_.add(std::move(generator)); }
    void unregisterGenerator(std::string_view id) { table_.remove(id); }
    GeneratorPtr generator(std::string_view id) const { return table_.find(id); }
    std::vector<GeneratorPtr> all() const { return table_.all(); }

private:
    detail::ProviderTable<ImageGenerator> table_;
};

} // namespace quarn
