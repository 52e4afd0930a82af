#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/TextBlock.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

class Document;
class Editing;
class Fields;
class SettingsStore;

// What the Add/Edit Text sheet holds and does, without widgets: filled from
// the placement when made, committed through the application model.
class TextSheetModel {
public:
    enum class Mode { add, addOnCurve, edit };

    static inline const std::string familyKey = "text.family";
    static inline const std::string boldKey = "text.bold";
    static inline const std::string italicKey = "text.italic";
    static inline const std::string defaultFamily = "Helvetica";
    static constexpr double minimumCapHeight = 0.5;     // mm
    static constexpr double maximumCapHeight = 10'000;  // mm; keeps every letter inside what a project may hold
    static constexpr double minimumSpacing = -0.1;
    static constexpr double maximumSpacing = 1.0;

    struct Facets {
        SettingsStore& settings;
        const Document& document;
        const Fields& fields;
        Texts& texts;
        Editing& editing;
    };

    TextSheetModel(Facets model, Texts::TextPlacement placement);

    const Texts::TextPlacement& placement() const { return placement_; }
    Mode mode() const;
    std::string title() const;
    std::string commitTitle() const { return placement_.editing ? "Update" : "Add"; }
    bool canCommit() const;

    // The path the text follows; present exactly when the sheet is on a curve.
    std::optional<VectorPath> curve() const;
    // The text with its fields filled in now.
    std::string shown() const;
    std::string curveNote() const;
    std::optional<Texts::CurveLayout> layout(const VectorPath& curve) const;

    void add();
    void update();
    // Add or Update, then the Select tool.
    void commit();

    // "+0%", "+25%", "-10%".
    static std::string spacingLabel(double spacing);

    // Held to the range a project can store; non-finite entries keep the old height.
    void setHeight(double mm);

    std::string family = defaultFamily;
    bool bold = false;
    bool italic = false;
    std::string text = "Text";
    double height = 25.4; // mm, as drawn
    TextAlignment alignment = TextAlignment::center;
    CurvePosition curvePosition = CurvePosition::above;
    bool reverse = false;
    double letterSpacing = 0;
    bool keepCurve = true;
    bool reshaped = false;
    double drawnScale = 1.0;

private:
    void fill();
    double storedHeight(double scale) const;
    TextBlock curveBlock(const VectorPath& curve) const;

    Facets model_;
    Texts::TextPlacement placement_;
};

} // namespace quarn
