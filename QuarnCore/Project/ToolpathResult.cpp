#include "QuarnCore/Project/ToolpathResult.h"

#include <algorithm>

namespace quarn {

double ToolpathResult::estimatedSeconds(double /*startZ*/, double rapidRate) const {
    if (moves.empty()) return 0;
    double minutes = 0;
    Vec3 previous = moves.front().to;
    for (const Move& m : moves) {
        double rate = rapidRate;
        if (m.kind == MoveKind::plunge)
            rate = std::max(tool.plungeRate, 1.0);
        else if (m.kind == MoveKind::feed)
            rate = std::max(static_cast<double>(m.feedScale.value_or(1.0f)) * tool.feedRate, 1.0);
        minutes += previous.distance(m.to) / rate;
        if (m.dwell) minutes += *m.dwell / 1000 / 60;
        previous = m.to;
    }
    return minutes * 60;
}

} // namespace quarn
