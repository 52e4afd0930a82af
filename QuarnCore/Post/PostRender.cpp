/*
 * Sends each render call to the writer of the post's dialect and holds the per-thread flag that
 * can stop a render. The marked and sink variants share one path: a null sink means the text is
 * returned, otherwise it goes out piece by piece. RenderStop binds a flag for the length of a
 * scope, and check turns a set flag into a RenderStopped exception.
 */
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/RenderStop.h"

#include <cassert>

namespace quarn {

namespace {

// Each thread has its own pointer, null at first, so a binding made on one thread is not seen on
// another. The pointer from bound() can be handed over and passed to check there.
thread_local const std::atomic<bool>* boundStop = nullptr;

} // namespace

RenderStopped::RenderStopped() : Error("The G-code was stopped before it was written whole.") {}

// Only the flag's address is kept, so the flag must outlive this object. Saving the earlier
// binding lets scopes nest: when an inner one ends, the outer flag applies again. That needs
// destruction on the same thread, in reverse order.
RenderStop::RenderStop(const std::atomic<bool>& stop) : previous_(boundStop) { boundStop = &stop; }

RenderStop::~RenderStop() { boundStop = previous_; }

const std::atomic<bool>* RenderStop::bound() { return boundStop; }

// A null pointer means nothing was bound and the work goes on. Relaxed order is enough because the
// flag guards no other data.
void RenderStop::check(const std::atomic<bool>* stop) {
    if (stop && stop->load(std::memory_order_relaxed)) throw RenderStopped();
}

namespace {

// One writer for the marked text and for a sink.
PostProcessor::Rendered written(const PostProcessor& post, const JobSetup& job,
                                const std::vector<PostToolpath>& toolpaths,
                                const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor,
                                std::int64_t toolNumber, const PostProcessor::TextSink* sink) {
    using Dialect = PostProcessor::Dialect;
    PostProcessor::Rendered r;
    // A working copy, so that the units and arc tolerance can be adjusted for this render while
    // the caller's post stays as it was.
    PostProcessor p = post;
    switch (post.dialect) {
    case Dialect::grbl: r.text = p.renderGRBL(job, toolpaths, toolChange, clearedFloor, r.toolpathLines, sink); break;
    case Dialect::nextWave:
        r.text = p.renderNextWave(job, toolpaths, toolChange, clearedFloor, r.toolpathLines, sink);
        break;
    case Dialect::grblLaser:
        if (p.laserLayout && p.laserLayout->metricOnly) p.units = Units::millimeters;
        r.text = p.renderLaser(job, toolpaths, r.toolpathLines, sink);
        break;
    case Dialect::nextWaveLaser:
        // Set whatever the post's own units say: one set to millimetres still prints inches here.
        p.units = Units::inches;
        r.text = p.renderNextWaveLaser(job, toolpaths, r.toolpathLines, sink);
        break;
    case Dialect::custom: {
        // The definition has the last word on arcs. Even if withArcs(true) has set 0.02,
        // ArcMode::off brings the tolerance back to 0.
        if (p.custom && p.custom->arcs == CustomPost::ArcMode::off) p.arcTolerance = 0;
        // The writer requires a place for bit marks, but Rendered has no field for them, so they
        // are dropped with this single section.
        std::vector<std::int64_t> bitMarks;
        r.text = p.renderCustom(job, {PostProcessor::BitSection{toolNumber, toolpaths, clearedFloor, toolChange}},
                                false, r.toolpathLines, bitMarks, sink);
        break;
    }
    }
    return r;
}

PostProcessor::RenderedOneFile writtenOneFile(const PostProcessor& post, const JobSetup& job,
                                              const std::vector<PostProcessor::BitSection>& bits,
                                              const PostProcessor::TextSink* sink) {
    PostProcessor::RenderedOneFile r;
    assert(post.writesBitChanges() && "one-file output needs a post that writes bit changes");
    // Where assertions are compiled out, such a post gives an empty result and the sink is not
    // called.
    if (!post.writesBitChanges()) return r;
    PostProcessor p = post;
    if (p.custom && p.custom->arcs == CustomPost::ArcMode::off) p.arcTolerance = 0;
    r.text = p.renderCustom(job, bits, true, r.toolpathLines, r.bitLines, sink);
    return r;
}

} // namespace

PostProcessor::Rendered PostProcessor::renderMarked(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                                                    const std::optional<ToolChange>& toolChange,
                                                    std::optional<double> clearedFloor, std::int64_t toolNumber) const {
    return written(*this, job, toolpaths, toolChange, clearedFloor, toolNumber, nullptr);
}

void PostProcessor::renderTo(const TextSink& sink, const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                             const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor,
                             std::int64_t toolNumber) const {
    // The result is dropped: the text has already gone to the sink, and the line marks are not
    // passed on.
    written(*this, job, toolpaths, toolChange, clearedFloor, toolNumber, &sink);
}

PostProcessor::RenderedOneFile PostProcessor::renderOneFileMarked(const JobSetup& job,
                                                                  const std::vector<BitSection>& bits) const {
    return writtenOneFile(*this, job, bits, nullptr);
}

void PostProcessor::renderOneFileTo(const TextSink& sink, const JobSetup& job,
                                    const std::vector<BitSection>& bits) const {
    writtenOneFile(*this, job, bits, &sink);
}

std::string PostProcessor::renderOneFile(const JobSetup& job, const std::vector<BitSection>& bits) const {
    return renderOneFileMarked(job, bits).text;
}

std::string PostProcessor::render(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                                  const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor,
                                  std::int64_t toolNumber) const {
    return renderMarked(job, toolpaths, toolChange, clearedFloor, toolNumber).text;
}

} // namespace quarn
