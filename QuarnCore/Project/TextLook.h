#pragma once

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

// The words and look that a text block and an imported text share, hashed alike
// so the two kinds stay in step.
template <class Text> Hasher& addTextLook(Hasher& h, const Text& t) {
    return h.add(t.text).add(t.family).add(t.bold).add(t.italic).add(t.capHeight).add(t.alignment);
}

} // namespace quarn
