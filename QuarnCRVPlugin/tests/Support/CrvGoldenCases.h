#pragma once

// Whole CRV projects described field by field, written by our own writers,
// each with what the description says an import must give. Nothing of the
// program that writes CRV files is used or read: the files follow the byte
// tables of their layout, and the expectations come from the descriptions,
// never from the importer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"

namespace quarn::crv::testing {

struct DrawnSquare {
    std::uint8_t id;
    std::uint8_t layer;
    double x = 0, y = 0, side = 1;  // file units
};

// A vector stream: layer records, then the contour class and one square
// contour object per entry (bare span lists without the class when `bare`),
// then `extra` as raw bytes.
std::vector<std::uint8_t> squaresStream(const std::vector<std::pair<std::uint8_t, std::string>>& layers,
                                        const std::vector<DrawnSquare>& squares, bool bare = false,
                                        std::string_view extra = {});

struct GoldenCase {
    std::string name;
    std::vector<std::uint8_t> file;  // input.crv
    nlohmann::json expected;         // expected.json
};

// One case per family of toolpath; the relief case needs the LZMA encoder
// and is left out without it.
std::vector<GoldenCase> goldenCases(bool withRelief);

} // namespace quarn::crv::testing
