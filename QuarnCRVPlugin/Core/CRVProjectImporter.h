#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Import/ImportedVectors.h"
#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"

namespace quarn::crv {

// Opens another CAM program's CRV project as an import: vectors on their
// layers, placed with the material's lower-left corner at the origin, the
// job's size, units, thickness and wood, the 3D models in their frames, the
// preview picture, and a note for everything lost on the way. Only bytes that
// are not a compound file, a project without its vector stream and a file over
// `maxFileBytes` fail; everything else imports what it can.
class CRVProjectImporter : public VectorImporter {
public:
    static constexpr std::string_view errorDomain = "Quarn.CRV";
    static constexpr std::uint64_t maxFileBytes = std::uint64_t{1} << 30;

    std::string id() const override { return "com.quarn.crv.project"; }
    std::string name() const override { return "CRV project"; }
    std::vector<std::string> fileExtensions() const override { return {"crv", "crv3d"}; }
    // Throws CompoundFileError (notACompoundFile) unchanged, or ImportError of
    // errorDomain: code 2 without the vector stream, code 3 over maxFileBytes.
    // The file states its own units, so the units overload gives the same result.
    ImportedVectors importVectors(std::string_view bytes, const std::string& filename) const override;
    using VectorImporter::importVectors;

    struct Options {
        CrvToolpathReader::Limits limits = {};
        // Raised: the import ends with CancelledError.
        const std::atomic<bool>* cancel = nullptr;
    };
    static ImportedVectors importProject(std::string_view bytes, const std::string& filename, const Options& options);
};

} // namespace quarn::crv
