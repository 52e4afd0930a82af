#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnUI/model/ImportFlows.h"

namespace quarn {

class Document;
class Imports;
class Messages;

// The Import 3D Model sheet's own copy of a pending import, its size on the
// material and the re-reads a new side or inversion needs.
class ModelImportSheetModel {
public:
    static constexpr double minimumWidth = 1;   // mm, when placing
    static constexpr double minimumDepth = 0.1; // mm, when placing

    ModelImportSheetModel(Imports& imports, const Document& document, Messages& messages, ModelImport pending);
    ~ModelImportSheetModel();

    const ModelImport& pending() const { return pending_; }
    bool isPicture() const { return !pending_.format.has_value(); }
    bool showsFileUnits() const { return pending_.format && *pending_.format != ModelFormat::threeMF; }
    std::string fileName() const;
    // "STL", "OBJ" or "3MF"; empty for a picture.
    std::string badge() const;

    double width = 100; // mm
    double depth = 6;   // mm
    double aspect() const;
    double height() const { return width / aspect(); }
    bool rereading() const { return rereading_; }
    bool canImport() const { return !rereading_; }

    // Width and depth from the suggested size.
    void appear();
    // Each starts a re-read of the kept bytes.
    void setOrientation(HeightMap::Orientation orientation);
    void setInvert(bool invert);
    void setFileUnits(Units units);
    void setLeaveOutBackground(bool on);

    // The sides in the menu's order.
    static std::vector<HeightMap::Orientation> sideOrder();
    // "Model size in the file: …", empty without a known size.
    std::string sizeLine() const;
    std::string unitsCaption() const;
    std::string backgroundCaption() const;
    std::vector<std::string> warnings() const;

    void import();
    void cancel();

    // Runs after a re-read was applied or failed (the sheet redraws).
    std::function<void()> changed;

private:
    void reread();

    Imports& imports_;
    const Document& document_;
    Messages& messages_;
    ModelImport pending_;
    bool rereading_ = false;
    // Cleared when the sheet goes, so a late re-read is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
