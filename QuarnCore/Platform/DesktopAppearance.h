#pragma once

#include <functional>

namespace quarn {

enum class ColorScheme { light, dark };

// The desktop's preference for light or dark windows.
class DesktopAppearance {
public:
    using Handler = std::function<void(ColorScheme)>;
    virtual ~DesktopAppearance() = default;
    virtual ColorScheme scheme() const = 0;
    // Called on the main thread each time the preference changes.
    virtual void onChange(Handler handler) = 0;
};

} // namespace quarn
