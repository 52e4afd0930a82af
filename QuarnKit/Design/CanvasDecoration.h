#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnKit/Design/KitList.h"

namespace quarn {

class CanvasContext;
class GraphicsContext;

// A drawing a plug-in adds on top of the design, drawn at every redraw of the
// canvas overlay, before the active tool's overlay, in view coordinates.
class CanvasDecoration {
public:
    virtual ~CanvasDecoration() = default;
    virtual std::string id() const = 0;
    virtual void draw(GraphicsContext& gc, CanvasContext& canvas) = 0;
};

class CanvasDecorationRegistry {
public:
    using DecorationPtr = std::shared_ptr<CanvasDecoration>;

    const std::vector<DecorationPtr>& all() const { return list_.items(); }
    void registerDecoration(DecorationPtr decoration) { list_.put(std::move(decoration)); }
    void unregisterDecoration(std::string_view id) { list_.remove(id); }

private:
    detail::KitList<CanvasDecoration> list_;
};

} // namespace quarn
