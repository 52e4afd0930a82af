#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarn {

// Bakes the shading of a carved height field into a colour image: a key and a
// fill light, a sky dome, two-scale occlusion and a slight darkening with
// depth, multiplied into the caller's albedo. An unoccluded flat top gets light
// 1.0 exactly, so it shows the albedo unchanged.
struct StockLighting {
    struct Rgb {
        float r = 0, g = 0, b = 0; // 0...1
    };
    using Albedo = std::function<Rgb(int column, int row)>;
    using Normal = std::array<double, 3>;

    int width = 0;       // texels per row
    int height = 0;      // rows
    double texelX = 1;   // mm
    double texelY = 1;   // mm
    float deepest = 0.5f; // mm, positive
    int wallSpread = 1;  // texels; below 1 counts as 1

    // Heights are width × height floats (mm, 0 at the top, row r at r × width);
    // the image width × height × 4 bytes, top row first (grid row 0 is the
    // bottom image row). Bakes the inclusive rectangle c0…c1 × r0…r1, clamped
    // to the grid; alpha bytes are left alone. The albedo is called from
    // several threads at once. std::invalid_argument on wrong sizes.
    void bake(const std::vector<float>& heights, int c0, int r0, int c1, int r1, const Albedo& albedo,
              std::vector<std::uint8_t>& image) const;

    // The unscaled light of a unit normal.
    static double rawLight(const Normal& n);
    // A length in mm as whole texels: rounded, under 2 gives 1, capped at 48.
    int radius(double mm) const;

    // The constant tables, computed once.
    struct Tables {
        Normal key;
        Normal fill;
        double keyWeight;
        double fillWeight;
        std::array<double, 65> skyLight;
        double flatLight;
        std::array<float, 2049> gamma;
    };
    static const Tables& tables();
};

} // namespace quarn
