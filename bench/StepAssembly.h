/*
 * Cuts the data section out of the plate fixture and repeats it with every instance number moved
 * up by a multiple of a fixed stride, so the copies never share a number. After each copy come the
 * six instances that place it in one top representation, numbered above all the copies. The number
 * of the plate's own representation is read from the unshifted text and then moved by the same
 * offset as its copy.
 */
#pragma once

// Solid-model files of any size for the benchmarks: the plate fixture copied
// into one assembly, each copy renumbered and placed on a grid.
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace quarn::bench {

inline std::string plateData() {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/step/plate.step", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // The last ENDSEC closes the data section; the first would be the header's.
    auto a = text.find("DATA;") + 5, b = text.rfind("ENDSEC;");
    return text.substr(a, b - a);
}

// The plate's instances renumbered by `offset`.
inline std::string shifted(const std::string& data, std::int64_t offset) {
    std::string out;
    out.reserve(data.size() + data.size() / 8);
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        if (data[i] == '#') {
            // With an offset of 20000, "#12" becomes "#20012". Every '#' is taken as a reference,
            // even one inside a quoted string.
            std::size_t j = i + 1;
            std::int64_t n = 0;
            while (j < data.size() && data[j] >= '0' && data[j] <= '9') n = n * 10 + (data[j++] - '0');
            out += std::to_string(n + offset);
            // The loop's own ++i then lands on the first character after the digits.
            i = j - 1;
        }
    }
    return out;
}

inline std::int64_t shapeRepresentation(const std::string& data) {
    std::smatch m;
    std::regex r("#(\\d+) = ADVANCED_BREP_SHAPE_REPRESENTATION");
    std::regex_search(data, m, r);
    // Without a match the group is empty and stoll throws.
    return std::stoll(m[1]);
}

// `copies` separate plates, each placed once into one assembly representation.
inline std::string assembly(int copies) {
    const std::string data = plateData();
    const std::int64_t rep = shapeRepresentation(data);
    constexpr std::int64_t stride = 10000;
    std::string out = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";
    // The last copy's offset is copies * stride, so its numbers end below this one as long as the
    // plate's own stay under the stride.
    std::int64_t top = std::int64_t(copies + 1) * stride;
    out += fmt::format("#{}=SHAPE_REPRESENTATION('',(),#{});\n", top, rep + 5);
    std::int64_t next = top + 1;
    for (int k = 0; k < copies; ++k) {
        const std::int64_t offset = std::int64_t(k + 1) * stride;
        out += shifted(data, offset);
        out += fmt::format("#{}=CARTESIAN_POINT('',(0.,0.,0.));#{}=CARTESIAN_POINT('',({}.,{}.,0.));\n", next, next + 1,
                           (k % 40) * 110, (k / 40) * 70);
        out += fmt::format("#{}=AXIS2_PLACEMENT_3D('',#{},$,$);#{}=AXIS2_PLACEMENT_3D('',#{},$,$);\n", next + 2, next,
                           next + 3, next + 1);
        out += fmt::format("#{}=ITEM_DEFINED_TRANSFORMATION('','',#{},#{});\n", next + 4, next + 2, next + 3);
        out += fmt::format("#{}=(REPRESENTATION_RELATIONSHIP('','',#{},#{})REPRESENTATION_RELATIONSHIP_WITH_"
                           "TRANSFORMATION(#{})SHAPE_REPRESENTATION_RELATIONSHIP());\n",
                           next + 5, rep + offset, top, next + 4);
        next += 6;
    }
    return out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

} // namespace quarn::bench
