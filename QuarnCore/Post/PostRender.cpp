#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

PostProcessor::Rendered PostProcessor::renderMarked(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                                                    const std::optional<ToolChange>& toolChange,
                                                    std::optional<double> clearedFloor, std::int64_t) const {
    Rendered r;
    switch (dialect) {
    case Dialect::grbl: r.text = renderGRBL(job, toolpaths, toolChange, clearedFloor, r.toolpathLines); break;
    case Dialect::nextWave: r.text = renderNextWave(job, toolpaths, toolChange, clearedFloor, r.toolpathLines); break;
    case Dialect::grblLaser: {
        PostProcessor p = *this;
        if (laserLayout && laserLayout->metricOnly) p.units = Units::millimeters;
        r.text = p.renderLaser(job, toolpaths, r.toolpathLines);
        break;
    }
    case Dialect::nextWaveLaser: {
        PostProcessor p = *this;
        p.units = Units::inches;
        r.text = p.renderNextWaveLaser(job, toolpaths, r.toolpathLines);
        break;
    }
    case Dialect::custom:
        // The custom writer is not part of this build: nothing is written for it.
        break;
    }
    return r;
}

std::string PostProcessor::render(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                                  const std::optional<ToolChange>& toolChange, std::optional<double> clearedFloor,
                                  std::int64_t toolNumber) const {
    return renderMarked(job, toolpaths, toolChange, clearedFloor, toolNumber).text;
}

} // namespace quarn
