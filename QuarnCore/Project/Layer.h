#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct ParameterDescriptor;
struct ParameterValues;
struct ToolpathSpec;

// A layer's laser defaults, written into laser toolpaths made on the layer.
struct LayerLaserSettings {
    enum class Mode { cut, fill, line, fillLine, offsetFill, image };
    static constexpr std::array<Mode, 6> allModes{Mode::cut,      Mode::fill,       Mode::line,
                                                  Mode::fillLine, Mode::offsetFill, Mode::image};
    static std::string_view rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(std::string_view text);
    static std::string_view label(Mode mode);
    // The toolpath kind the mode makes: "laser-cut", "laser-fill" or "laser-image".
    static std::string_view kind(Mode mode);
    static std::string_view symbol(Mode mode);

    Mode mode = Mode::cut;
    double power = 0.6;   // share of the laser's maximum, 0…1
    double speed = 1500;  // mm/min
    int passes = 1;
    double zStep = 0;     // mm per pass, zero or negative (negative lowers the head)

    LayerLaserSettings() = default;
    LayerLaserSettings(Mode mode_, double power_, double speed_, int passes_, double zStep_)
        : mode(mode_), power(power_), speed(speed_), passes(passes_), zStep(zStep_) {}
    // Read back from form values, brought within the form's limits first.
    explicit LayerLaserSettings(const ParameterValues& values);

    // The settings as form values: "mode", "power", "speed", "passes", "zStep".
    ParameterValues parameterValues() const;

    // Writes the settings into a laser toolpath: the tool's power and feed, and
    // the passes, Z step and engrave style where the strategy (its `declared`
    // parameters, or its kind for the style) has them. A spec whose tool is not
    // a laser is left alone; the toolpath's kind never changes.
    void apply(ToolpathSpec& spec, const std::vector<ParameterDescriptor>& declared) const;

    // Form descriptors of the layer settings editor, built once.
    static const ParameterDescriptor& modeParameter();
    static const ParameterDescriptor& powerParameter();
    static const ParameterDescriptor& speedParameter();
    static const ParameterDescriptor& passesParameter();
    static const ParameterDescriptor& zStepParameter();
    static const std::vector<ParameterDescriptor>& parameters();

    bool operator==(const LayerLaserSettings&) const = default;

    nlohmann::json toJson() const;
    // Every key optional; an unknown mode text reads as `cut`.
    static LayerLaserSettings fromJson(const nlohmann::json& j);
};

// A layer of the design: colour, visibility, cut order, output and defaults
// for the toolpaths made from it.
struct Layer {
    static constexpr std::string_view defaultName = "Layer 1";
    static constexpr std::array<std::string_view, 12> palette{
        "#000000", "#0000FF", "#FF0000", "#00E000", "#D0D000", "#FF8000",
        "#00E0E0", "#FF00FF", "#B4B4B4", "#0000A0", "#A00000", "#00A000"};

    Uuid id;
    std::string name = "Layer";
    std::string color = "#000000"; // "#" and six upper-case hexadecimal digits
    bool visible = true;           // a hidden layer still cuts
    bool locked = false;           // its vectors cannot be selected
    std::int64_t priority = 0;     // lower numbers cut first
    bool output = true;            // its toolpaths go to G-code
    std::optional<LayerLaserSettings> laser;
    std::optional<double> cutDepth; // mm below the material top; absent: read from the name

    Layer() = default;
    // The colour is normalised; one that does not normalise becomes "#000000".
    Layer(Uuid id, std::string name, std::string_view color, bool visible = true, bool locked = false,
          std::int64_t priority = 0, bool output = true, std::optional<LayerLaserSettings> laser = std::nullopt,
          std::optional<double> cutDepth = std::nullopt);

    // "#" and six upper-case hexadecimal digits, from text with or without the
    // "#", in three or six digits, with blanks around it; none otherwise.
    static std::optional<std::string> normalizedColor(std::string_view text);
    struct RGB {
        double r = 0, g = 0, b = 0; // 0…1
        bool operator==(const RGB&) const = default;
    };
    static std::optional<RGB> rgb(std::string_view text);
    // (0, 0, 0) when the colour does not parse.
    RGB rgb() const;
    static std::string hex(double r, double g, double b);

    bool depthIsFromName() const { return !cutDepth.has_value(); }
    // The depth stated in the name, mm.
    std::optional<double> nameDepth(Units jobUnits) const;
    // The depth "Toolpaths from layers" cuts to: a positive cutDepth; none for
    // a cutDepth of 0; the name's depth when there is no cutDepth.
    std::optional<double> effectiveDepth(Units jobUnits) const;

    static const ParameterDescriptor& priorityParameter();
    static const ParameterDescriptor& outputParameter();
    static const std::vector<ParameterDescriptor>& outputParameters();

    bool operator==(const Layer&) const = default;

    nlohmann::json toJson() const;
    // Every key optional; older files kept priority and output inside "laser".
    static Layer fromJson(const nlohmann::json& j);
};

// What one run of "Toolpaths from layers" did.
struct LayerToolpathsReport {
    std::vector<Uuid> created;
    std::vector<Uuid> updated;
    std::vector<std::string> notes; // in the order made

    bool operator==(const LayerToolpathsReport&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::LayerLaserSettings> {
    std::size_t operator()(const quarn::LayerLaserSettings& s) const noexcept;
};
template <> struct std::hash<quarn::Layer> {
    std::size_t operator()(const quarn::Layer& l) const noexcept;
};
template <> struct std::hash<quarn::LayerToolpathsReport> {
    std::size_t operator()(const quarn::LayerToolpathsReport& r) const noexcept;
};
