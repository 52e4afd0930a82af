/*
 * Joins a user's words to fixed style texts to make a prompt and a negative prompt. The tracing
 * styles are constants, four of them built on one shared negative list; the relief style is
 * assembled from a template the first time it is asked for. Constants in one source file are
 * constructed from top to bottom, so the shared list must stay above the styles that copy it.
 */
#include "QuarnCore/AI/ImagePromptStyle.h"

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

namespace {

// The search resumes after the inserted text, so a replacement that itself contains `what` is not
// replaced again. `what` must not be empty: an empty text is found at every position and the loop
// would not end.
std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

constexpr std::string_view reliefTemplate =
    "{format}, composition filling the frame edge to edge with a small even margin, grayscale depth map for CNC "
    "relief carving, bas-relief, height encoded as brightness only: white is the highest point nearest the viewer, "
    "black is the lowest background, use the full range from pure black to pure white, every part of the subject "
    "sculpted at its own height with raised parts bright and recessed parts dark, no flat even gray areas on the "
    "subject, smooth continuous gradients with soft rounded transitions between levels, nearer elements brighter and "
    "more distant elements darker, single-sided relief with every surface visible from directly above, no undercuts "
    "or overhangs, gently sloped outer edges with no sheer vertical drops, all parts connected with no floating "
    "pieces, {detail_level}, orthographic top-down view, plain pure black background with no noise or texture, no "
    "text, no border, no frame, not a photograph or a lit scene, no shadows, no highlights, no color";

} // namespace

const std::string ImagePromptStyle::commonNegative =
    "shading, gradient, grayscale, color, photo, photorealistic, texture, noise, hatching, 3d render, shadow, blur, "
    "thin lines, watermark, signature, text, frame, border";

const ImagePromptStyle ImagePromptStyle::stencil{
    "stencil", "Stencil",
    "black and white stencil, bold clean shapes, high contrast, solid black fill, no shading, bridges between "
    "islands, plain white background, centered",
    commonNegative};

const ImagePromptStyle ImagePromptStyle::silhouette{
    "silhouette", "Silhouette",
    "solid black silhouette, single shape, crisp edges, no interior detail, plain white background, centered",
    commonNegative + ", interior detail"};

const ImagePromptStyle ImagePromptStyle::lineArt{
    "lineart", "Bold line art",
    "bold black line art, thick uniform strokes, clean vector style, no fill, no shading, plain white background, "
    "centered",
    commonNegative + ", fill"};

// A sign may carry lettering, so "text" is taken out of the negative list: "signature, text,
// frame" becomes "signature, frame". The leading space and the comma in the pattern keep "texture"
// in the list and leave no double comma.
const ImagePromptStyle ImagePromptStyle::sign{
    "sign", "Carved sign",
    "black and white sign design for wood carving, bold simple shapes, thick lines, high contrast, no shading, plain "
    "white background",
    replacedAll(commonNegative, " text,", "")};

const ImagePromptStyle ImagePromptStyle::none{"none", "No style (prompt as written)", "", ""};

const std::string ImagePromptStyle::reliefDetailLevel = "moderate level of detail with no hairline features";
const std::string ImagePromptStyle::reliefFormat = "square format";

const std::array<ImagePromptStyle, 5>& ImagePromptStyle::all() {
    static const std::array<ImagePromptStyle, 5> styles{stencil, silhouette, lineArt, sign, none};
    return styles;
}

// Both placeholders must match the template's spelling exactly, or the braces would reach the
// service. The result begins "square format, composition filling".
const std::string& ImagePromptStyle::reliefSuffix() {
    static const std::string suffix =
        replacedAll(replacedAll(std::string(reliefTemplate), "{format}", reliefFormat), "{detail_level}",
                    reliefDetailLevel);
    return suffix;
}

// Does not build on commonNegative, which rules out the gradients and grayscale that a depth map
// consists of.
const ImagePromptStyle& ImagePromptStyle::reliefDepthMap() {
    static const ImagePromptStyle style{
        "relief", "3D relief depth map", reliefSuffix(),
        "lighting, shadows, specular highlights, reflections, color, text, watermark, border, frame, perspective, "
        "photo background, noise, grain, hard outlines, flat uniform gray, photograph"};
    return style;
}

ImagePromptStyle::Styled ImagePromptStyle::apply(std::string_view prompt) const {
    const std::string trimmed = characters::trimmedWhitespace(prompt);
    // The two early returns avoid a dangling ", ". With silhouette, " fox " gives "fox, solid
    // black silhouette" and so on; with none it gives just "fox".
    if (suffix.empty()) return {trimmed, negative};
    if (trimmed.empty()) return {suffix, negative};
    return {trimmed + ", " + suffix, negative};
}

} // namespace quarn
