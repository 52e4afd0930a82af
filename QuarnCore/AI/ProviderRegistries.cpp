/*
 * Gives the program one shared instance of each registry, built on the first shared() call, even
 * when threads race there.
 */
#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"

namespace quarn {

ChatProviderRegistry& ChatProviderRegistry::shared() {
    static ChatProviderRegistry registry;
    return registry;
}

ImageGeneratorRegistry& ImageGeneratorRegistry::shared() {
    static ImageGeneratorRegistry registry;
    return registry;
}

} // namespace quarn
