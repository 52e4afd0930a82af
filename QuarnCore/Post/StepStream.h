#pragma once

#include <functional>
#include <optional>
#include <span>

#include "QuarnCore/Post/PostProcessor.h"

namespace quarn::StepStream {

// A toolpath's steps, exactly as PostProcessor::steps gives them, handed over
// a few at a time and in order, so that a writer never holds them all.
void each(const PostProcessor& post, std::span<const Move> moves, std::optional<Vec3> from, Vec2 origin, double zOff,
          const std::function<void(std::span<const Step>)>& take);

} // namespace quarn::StepStream
