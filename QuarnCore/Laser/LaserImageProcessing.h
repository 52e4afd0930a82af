#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Tracing/GrayImage.h"

namespace quarn {

// The arithmetic of picture engraving: picture adjustments, then the darkness
// of every dot, dithered to burn or not for every style except grey scale.
namespace LaserImageProcessing {

enum class Mode {
    grayscale, floydSteinberg, jarvis, stucki, atkinson, sierra, sierraLite, burkes, ordered, halftone, threshold,
    passThrough
};
inline constexpr Mode allModes[] = {Mode::grayscale, Mode::floydSteinberg, Mode::jarvis,   Mode::stucki,
                                    Mode::atkinson,  Mode::sierra,         Mode::sierraLite, Mode::burkes,
                                    Mode::ordered,   Mode::halftone,       Mode::threshold, Mode::passThrough};
std::optional<Mode> modeFrom(std::string_view raw);
std::string_view rawValue(Mode mode);
std::string_view label(Mode mode);

struct Tap {
    int dx = 0;
    int dy = 0;
    int weight = 0;
};
struct Kernel {
    std::vector<Tap> taps;
    int divisor = 1;
};
// The floating-point kernels (Floyd–Steinberg, Jarvis, Stucki, Atkinson) and
// the integer ones (Sierra, Sierra Lite, Burkes); none for the other styles.
std::optional<Kernel> kernel(Mode mode);
std::optional<Kernel> integerKernel(Mode mode);

struct Adjustments {
    double brightness = 0;
    double contrast = 0;
    double gamma = 1;
    bool invert = false;
    double levelsBlack = 0;
    double levelsWhite = 1;
    double sharpen = 0;
    double exposure = 0;
    double shadows = 0;
    double highlights = 0;
    double blur = 0;
    double dotGain = 0;

    Adjustments() = default;
    Adjustments(double brightness_, double contrast_, double gamma_, bool invert_)
        : brightness(brightness_), contrast(contrast_), gamma(gamma_), invert(invert_) {}

    double exposureFactor() const;
    // The tone curve of one lightness, unclamped.
    double toneValue(float v, double k) const;
    // One lightness adjusted, inverted when asked and clamped.
    float apply(float v) const;
    // Every pixel's adjusted lightness.
    std::vector<float> applied(const GrayImage& image) const;
    bool operator==(const Adjustments&) const = default;
};

struct Halftone {
    double lpi = 45;
    double angle = 45;
    double pixelSize = 0.1;
};

// One value per pixel, 1 = burn.
std::vector<float> darkness(const GrayImage& image, Mode mode, const Adjustments& adjustments, double threshold,
                            const Halftone& screen = {});

std::vector<float> blurred(const std::vector<float>& pixels, std::int64_t width, std::int64_t height, int radius);
std::vector<int> levels(const std::vector<float>& values);
std::vector<float> ordered(const std::vector<int>& levels, std::int64_t width, std::int64_t height);
std::vector<float> halftone(const std::vector<int>& levels, std::int64_t width, std::int64_t height,
                            const Halftone& screen);
// Serpentine integer error diffusion.
std::vector<float> diffuse(std::vector<int> levels, std::int64_t width, std::int64_t height, const Kernel& kernel);
double pow2(double x);
std::pair<double, double> sinCos(double degrees);

inline constexpr int bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

} // namespace LaserImageProcessing

} // namespace quarn
