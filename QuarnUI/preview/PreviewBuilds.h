#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Preview/PreviewContent.h"
#include "QuarnCore/Preview/PreviewMesh.h"

namespace quarn {

class GenerationContext;

// What one static build cuts: the job, the results, the quality and the
// tile rectangle to keep bright (none for the whole board).
struct PreviewBuildInput {
    JobSetup job;
    std::vector<ToolpathResult> results;
    PreviewQuality quality;
    std::optional<Rect2> tile;
};

// The room a build's stock takes on the GPU, known before it runs: the
// colour image exactly when no laser burns it (the simulator's grid fixes
// it), else the largest a burn map can make; the surface's vertices and at
// most its indices.
struct PreviewReservation {
    std::array<int, 2> texture{};
    std::array<std::size_t, 2> surface{};
};
PreviewReservation previewReservation(const PreviewBuildInput& input);

// Cuts, burns and meshes the stock of a build in the calling thread, with the
// generation context bound; none when the context is cancelled on the way.
std::shared_ptr<PreviewMesh> simulatePreview(const PreviewBuildInput& input, const GenerationContext& context);

// The static preview's build policy: only a new key starts a build, each
// build waits 0.3 s on the clock so bursts collapse into one, a newer
// request cancels the older one's generation, and only a mesh whose key is
// still the newest is handed on, on the clock's thread.
class PreviewBuilds {
public:
    static constexpr double settleSeconds = 0.3;
    using Work = std::function<std::shared_ptr<PreviewMesh>(const GenerationContext&)>;
    // Runs a task away from the clock's thread (a detached thread in the app).
    using Spawn = std::function<void(std::function<void()>)>;

    PreviewBuilds(TaskQueue& clock, Spawn spawn);
    ~PreviewBuilds();

    // Starts a build for `key` unless it is the newest requested already.
    bool request(const std::string& key, const ComputeBudget& budget, Work work);
    // A build has been requested and not yet handed on.
    bool building() const;
    const std::string& builtKey() const;
    // After a failed upload of the mesh handed on: the build is over.
    void clearBuilding();
    // Drops the build under way and the key of the last one, so that the
    // next request builds again whatever its key.
    void forget();

    std::function<void(std::shared_ptr<const PreviewMesh>)> onMesh;
    std::function<void()> onBuildingChanged;

    static Spawn detachedThreads();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quarn
