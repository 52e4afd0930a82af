#pragma once

#include "QuarnCore/Platform/VectorPainter.h"

namespace quarn {

// Draws with QPainter into a QImage (premultiplied ARGB, or RGB when opaque)
// and writes the PNG through PngCodec. Safe on any thread: no GUI objects.
class QtVectorPainter final : public VectorPainter {
public:
    std::unique_ptr<VectorCanvas> canvas(int width, int height, bool opaque) const override;
};

} // namespace quarn
