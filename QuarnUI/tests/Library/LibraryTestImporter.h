#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "QuarnCore/Import/ImporterRegistry.h"

namespace quarn::librarytest {

// Reads "W H" in a ".box" file as one W × H rectangle.
class RectImporter : public VectorImporter {
public:
    std::string id() const override { return "rect"; }
    std::string name() const override { return "Rect"; }
    std::vector<std::string> fileExtensions() const override { return {"box"}; }
    ImportedVectors importVectors(std::string_view bytes, const std::string&) const override {
        std::istringstream in{std::string(bytes)};
        double w = 0, h = 0;
        in >> w >> h;
        ImportedVectors out;
        out.paths.emplace_back(Uuid::random(), std::vector<Vec2>{{0, 0}, {w, 0}, {w, h}, {0, h}}, true);
        return out;
    }
};

} // namespace quarn::librarytest
