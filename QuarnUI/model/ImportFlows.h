#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Cloud/CloudFileRecords.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/STEP/CutList.h"
#include "QuarnCore/STEP/STEPConversion.h"
#include "QuarnCore/STEP/STEPOutlines.h"

namespace quarn {

// A choice of one file that may come from this computer or from the cloud.
struct CloudPick {
    Uuid id = Uuid::random();
    std::string title;
    std::string verb;
    std::set<CloudFileKind> kinds;
    std::optional<std::set<std::string>> extensions;
    std::function<void()> local;                      // choose from this computer
    std::function<void(const std::string&)> picked;   // the chosen cloud file's local copy
};

// A 3D model file or grey picture read and waiting for the Import 3D Model sheet.
struct ModelImport {
    struct SizeHint {
        double width = 0;
        std::optional<double> height;
        bool operator==(const SizeHint&) const = default;
    };

    Uuid id = Uuid::random();
    std::string url;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::optional<ModelFormat> format; // none: a grey picture
    Units fileUnits = Units::millimeters;
    HeightMap::Orientation orientation = HeightMap::Orientation::top;
    bool invert = false;
    HeightMap map;
    std::optional<HeightMap::Size3> fileSize; // in the file's own numbers
    bool leaveOutBackground = true;
    std::optional<std::vector<std::uint8_t>> savedMask;
    std::optional<SizeHint> sizeHint;

    // The file size in millimetres.
    std::optional<HeightMap::Size3> fileSizeMM() const;
    // The texts the sheet shows for the chosen size (mm), in order.
    std::vector<std::string> warnings(const JobSetup& job, double width, double height, double depth) const;
};

// A suggested size for a model, mm.
struct ModelSize {
    double width = 0;
    double height = 0;
    double depth = 0;
    bool operator==(const ModelSize&) const = default;
};

// The 3D export's choices, stored by raw value.
enum class ModelExportFormat { threeMF, obj, step };
enum class ModelExportKind { piece, model };
enum class ModelExportDetail { fast, best };
std::string_view modelExportRawValue(ModelExportFormat format);
std::optional<ModelExportFormat> modelExportFormat(std::string_view rawValue);
// Mesh vertices along a solid's longer side, and simulation cells of a finished piece.
std::int64_t meshVertexBudget(ModelExportDetail detail);
std::int64_t simulationCellBudget(ModelExportDetail detail);

// A finished cloud conversion's file and what made it ("design-to-step", "step-to-mesh").
struct FetchedConversion {
    std::vector<std::uint8_t> bytes;
    std::string kind;
};

// The account's cloud conversions. Until the account is installed it is
// signed out, so a tapped conversion notification does nothing.
struct CloudConversions {
    std::function<bool()> signedIn;
    // Fetches a conversion's result; `done` runs on the main thread with the
    // result, or none and the error's description.
    std::function<void(const std::string& id,
                       std::function<void(std::optional<FetchedConversion>, const std::string& error)> done)>
        fetch;
};

// A STEP file read and analysed for one side, waiting for the Import STEP sheet.
// The bytes and the parsed file are kept so the side can change and the import
// run without the file.
struct STEPImport {
    Uuid id = Uuid::random();
    std::string url;
    std::shared_ptr<const std::string> data;
    std::shared_ptr<const STEPFile> file;
    STEPOutlines::View view = STEPOutlines::View::top;
    STEPOutlines::Result analysis;

    // Distinct face depths, to a ten-thousandth of a millimetre.
    int levels() const;
};

// The STEP reader and converter. Until it is installed the STEP flows stay
// closed: opening a STEP file says so, and "Save as STEP…" is disabled.
struct STEPFlows {
    // Starts the STEP import of a file (reading, analysis and its sheet).
    std::function<void(const std::string& path)> prepareImport;
    // Sends the cut list and saves the returned solid (to the path, or through
    // the save panel); true when the cloud returned a STEP file.
    std::function<bool(const std::optional<std::string>& to)> exportSTEP;
};

} // namespace quarn
