#include "QuarnCore/Post/PostProcessor.h"

#include <cassert>

namespace quarn {

PostProcessor::Rendered PostProcessor::renderMarked(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                                                    const std::optional<ToolChange>& toolChange,
                                                    std::optional<double> clearedFloor, std::int64_t toolNumber) const {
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
    case Dialect::custom: {
        PostProcessor p = *this;
        if (custom && custom->arcs == CustomPost::ArcMode::off) p.arcTolerance = 0;
        std::vector<std::int64_t> bitMarks;
        r.text = p.renderCustom(job, {BitSection{toolNumber, toolpaths, clearedFloor, toolChange}}, false,
                                r.toolpathLines, bitMarks);
        break;
    }
    }
    return r;
}

PostProcessor::RenderedOneFile PostProcessor::renderOneFileMarked(const JobSetup& job,
                                                                  const std::vector<BitSection>& bits) const {
    RenderedOneFile r;
    assert(writesBitChanges() && "one-file output needs a post that writes bit changes");
    if (!writesBitChanges()) return r;
    PostProcessor p = *this;
    if (custom && custom->arcs == CustomPost::ArcMode::off) p.arcTolerance = 0;
    r.text = p.renderCustom(job, bits, true, r.toolpathLines, r.bitLines);
    return r;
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
