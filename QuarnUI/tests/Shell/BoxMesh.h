#pragma once

#include <string>

namespace quarn::testing {

// A closed box mesh from the origin to (x, y, z), as ASCII STL.
inline std::string boxSTLText(double x, double y, double z) {
    const double v[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}, {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::string s = "solid box\n";
    for (const auto& f : faces) {
        s += "facet normal 0 0 0\nouter loop\n";
        for (int k : f)
            s += "vertex " + std::to_string(v[k][0]) + " " + std::to_string(v[k][1]) + " " + std::to_string(v[k][2]) + "\n";
        s += "endloop\nendfacet\n";
    }
    return s + "endsolid box\n";
}

} // namespace quarn::testing
