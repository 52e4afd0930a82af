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
// The same for a result's moves, read a span at a time where that gives the
// same steps, so a picture's lines are never all decoded at once.
void ofList(const PostProcessor& post, const MoveList& moves, std::optional<Vec3> from, Vec2 origin, double zOff,
            const std::function<void(std::span<const Step>)>& take);

} // namespace quarn::StepStream
