/*
 * Builds preview meshes away from the calling thread and hands over only the one asked for last.
 * request() waits for a short settle time on the clock's queue, then spawns the work, and the
 * finished mesh is posted back to that queue, where its key is checked again. Timers and threads
 * hold the shared state weakly, so they may outlive the PreviewBuilds object. simulatePreview()
 * does the actual computing and knows nothing of this scheduling.
 */
#include "QuarnUI/preview/PreviewBuilds.h"

#include <algorithm>
#include <thread>

#include "QuarnCore/Foundation/ProcessMemory.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Preview/WoodTextures.h"
#include "QuarnCore/Simulation/StockSimulator.h"

namespace quarn {

// Works out the sizes from the job and the quality settings without running a simulation. With a
// laser result the texture is bounded by the job's size, otherwise it follows the simulation grid.
PreviewReservation previewReservation(const PreviewBuildInput& in) {
    const auto grid = StockSimulator::gridSize(in.job, in.quality.simulationCells());
    const int maxTexture = in.quality.burnTexture();
    const bool burns = std::any_of(in.results.begin(), in.results.end(),
                                   [](const ToolpathResult& r) { return r.tool.type == ToolType::laser; });
    PreviewReservation out;
    out.texture = burns ? PreviewMesh::textureBound(in.job.width, in.job.height, maxTexture)
                        : PreviewMesh::textureSize(grid.nx, grid.ny, grid.cellSize, std::nullopt, maxTexture);
    out.surface = PreviewMesh::surfaceBound(grid.nx, grid.ny, in.quality.meshVertices());
    return out;
}

// Returns null when cancelled. The check comes before each toolpath and once after the last, and
// is not repeated between the later steps.
std::shared_ptr<PreviewMesh> simulatePreview(const PreviewBuildInput& in, const GenerationContext& context) {
    StockSimulator sim(in.job, in.quality.simulationCells());
    for (const ToolpathResult& r : in.results) {
        if (context.isCancelled()) return nullptr;
        sim.apply(r);
    }
    if (context.isCancelled()) return nullptr;
    // The burn map reads only the laser results: no copy of them is made.
    const bool burns = std::any_of(in.results.begin(), in.results.end(),
                                   [](const ToolpathResult& r) { return r.tool.type == ToolType::laser; });
    const std::optional<BurnMap> burn = burns ? BurnMap::make(in.results, in.quality.burnTexture()) : std::nullopt;
    const std::optional<WoodTexture> wood =
        WoodTextures::texture(in.job.species, in.job.effectiveCut(), in.job.grainDirection);
    auto mesh = std::make_shared<PreviewMesh>(PreviewMesh::build(sim, in.job, in.quality.meshVertices(), wood ? &*wood : nullptr,
                                                                 burn ? &*burn : nullptr, in.quality.burnTexture()));
    // Dimming comes before makeColorLevels(), so the levels are made from the dimmed colours.
    if (in.tile && mesh->textureWidth > 0 && mesh->textureHeight > 0) mesh->dim(*in.tile, 0.55f);
    mesh->makeColorLevels();
    return mesh;
}

// Held by one owner, while callbacks keep weak pointers to it and thereby notice when that owner
// has gone.
struct PreviewBuilds::State {
    TaskQueue* clock;
    Spawn spawn;
    // The key of the latest request, set when it is made and not when its mesh is ready.
    std::string builtKey;
    bool building = false;
    // Zero means that no timer is waiting.
    TaskQueue::TimerId timer = 0;
    std::shared_ptr<GenerationContext> context;
    PreviewBuilds* owner;
};

PreviewBuilds::PreviewBuilds(TaskQueue& clock, Spawn spawn) : state_(std::make_shared<State>()) {
    state_->clock = &clock;
    state_->spawn = std::move(spawn);
    state_->owner = this;
}

// Stops the waiting timer and asks running work to end, but does not wait for it.
PreviewBuilds::~PreviewBuilds() {
    if (state_->timer) state_->clock->cancel(state_->timer);
    if (state_->context) state_->context->cancel();
    state_->owner = nullptr;
}

bool PreviewBuilds::building() const { return state_->building; }
const std::string& PreviewBuilds::builtKey() const { return state_->builtKey; }

// Calls back only on the change from building to idle.
void PreviewBuilds::clearBuilding() {
    if (!state_->building) return;
    state_->building = false;
    if (onBuildingChanged) onBuildingChanged();
}

void PreviewBuilds::forget() {
    State& s = *state_;
    if (s.timer) s.clock->cancel(s.timer);
    s.timer = 0;
    if (s.context) s.context->cancel();
    s.context.reset();
    // A mesh already on its way finds its key gone and is dropped.
    s.builtKey.clear();
    clearBuilding();
}

// Returns false if the key matches the last request, whether that build is finished or still
// running. If B follows A within the settle time, A's timer is cancelled and only B's work starts.
bool PreviewBuilds::request(const std::string& key, const ComputeBudget& budget, Work work) {
    State& s = *state_;
    if (key == s.builtKey) return false;
    s.builtKey = key;
    if (s.timer) s.clock->cancel(s.timer);
    s.timer = 0;
    if (s.context) s.context->cancel();
    s.context.reset();
    // A run of requests that replace each other reports the start of building just once.
    if (!s.building) {
        s.building = true;
        if (onBuildingChanged) onBuildingChanged();
    }
    const std::weak_ptr<State> weak = state_;
    s.timer = s.clock->after(settleSeconds, [weak, key, budget, work = std::move(work)]() mutable {
        const auto state = weak.lock();
        if (!state || state->builtKey != key) return;
        state->timer = 0;
        // A fresh context for each build, so cancelling one cannot touch its successor.
        auto context = std::make_shared<GenerationContext>(budget, std::make_shared<FieldCache>(2));
        state->context = context;
        TaskQueue* clock = state->clock;
        state->spawn([weak, key, context, clock, work = std::move(work)] {
            std::shared_ptr<PreviewMesh> mesh;
            try {
                // A cancelled build may return null or throw; both end up as a null mesh.
                mesh = GenerationContext::run(context, [&] { return work(*context); });
            } catch (const CancellationError&) {
                mesh = nullptr;
            }
            // Cut short, most often by leaving the preview: what the
            // simulation held is freed only now, after the view gave back.
            if (!mesh) ProcessMemory::giveBack();
            // A view gone by now took its clock's users with it: post nothing.
            if (weak.expired()) return;
            // The state is changed only on the clock's queue; the worker merely tests whether it
            // still exists.
            clock->post([weak, key, mesh = std::move(mesh)] {
                const auto state = weak.lock();
                // A cancelled build leaves `building` to the one that replaced it.
                if (!state || !mesh || state->builtKey != key || !state->owner) return;
                PreviewBuilds& self = *state->owner;
                state->context.reset();
                // The mesh is delivered first, so building() is still true while onMesh runs.
                if (self.onMesh) self.onMesh(mesh);
                self.clearBuilding();
            });
        });
    });
    return true;
}

// Nothing joins these threads, which is why the work holds no strong pointer to the state.
PreviewBuilds::Spawn PreviewBuilds::detachedThreads() {
    return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

} // namespace quarn
