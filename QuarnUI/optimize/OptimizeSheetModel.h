#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Vectors/VectorOptimizer.h"

namespace quarn {

class Document;
class Editing;
class Stores;

// The Optimize for CNC sheet's choices: four steps with their values, filled
// for the job's units when made, run through the application model.
class OptimizeSheetModel {
public:
    struct BitEntry {
        Uuid id;
        std::string title; // "Name (6.00 mm)"
    };

    OptimizeSheetModel(Stores& stores, const Document& document, Editing& editing);

    // "Cleans up 1 selected vectors." / "Cleans up all 12 vectors."
    std::string scopeLine() const;
    std::vector<BitEntry> bits() const;
    bool canRun() const;
    // The options a run sends: a step that is off sends 0, the bit its diameter.
    VectorOptimizer::Options runOptions() const;
    void run();
    std::string cancelTitle() const { return report ? "Done" : "Cancel"; }

    VectorOptimizer::Options options;
    bool simplify = true;
    bool join = true;
    bool removeSmall = true;
    bool fitBit = false;
    std::optional<Uuid> bitID;
    std::optional<VectorOptimizer::Report> report;

private:
    Stores& stores_;
    const Document& document_;
    Editing& editing_;
};

} // namespace quarn
