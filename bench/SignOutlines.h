#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "QuarnCore/Geometry/DistanceField.h"

namespace quarn::bench {

// A sheet of nested shapes like a sign: stars with round holes, rings and
// small squares, a few thousand segments over 300 x 200 mm.
inline DistanceField::Loops signOutlines() {
    DistanceField::Loops loops;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 9; ++col) {
            const Vec2 c(15 + col * 33.0, 15 + row * 33.0);
            std::vector<Vec2> star;
            for (int k = 0; k < 60; ++k) {
                const double a = 2 * std::numbers::pi * k / 60;
                const double r = (k % 2 ? 9.0 : 15.0) + 0.8 * std::sin(7 * a + row);
                star.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
            }
            loops.push_back(star);
            std::vector<Vec2> hole;
            for (int k = 0; k < 48; ++k) {
                const double a = 2 * std::numbers::pi * k / 48;
                hole.push_back(c + Vec2(std::cos(a), std::sin(a)) * (3.0 + 0.2 * col));
            }
            loops.push_back(hole);
            const Vec2 q = c + Vec2(14, 14);
            loops.push_back({q, q + Vec2(3, 0), q + Vec2(3, 3), q + Vec2(0, 3)});
        }
    return loops;
}

} // namespace quarn::bench
