#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Tool.h"

// Small values the assistant tests build their contexts and projects from.
namespace quarn::assistantFixtures {

inline Tool bit(std::string name, ToolType type, double diameter, double angle = 90) {
    Tool t;
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    return t;
}

inline JobSetup job(double width, double height, double thickness, Units units = Units::millimeters) {
    JobSetup j;
    j.name = "Sign";
    j.units = units;
    j.width = width;
    j.height = height;
    j.thickness = thickness;
    return j;
}

// A whole file, or the empty text when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace quarn::assistantFixtures
