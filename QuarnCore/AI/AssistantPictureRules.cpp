/*
 * Settles the numbers and wording around the assistant's generated pictures: pixel size and
 * thickening for flat artwork, the wait after a busy reply, and the references, messages and file
 * name for relief depth maps. The functions work from their arguments alone, except
 * storedSmoothing, which reads the settings. rangeNote and toolResult take the same height range
 * and share one rounding helper, so the card and the tool reply show the same percentage.
 */
#include "QuarnCore/AI/AssistantPictureRules.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/IcuRegex.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn {

namespace assistantArtwork {

// A 300 × 200 box has aspect 1.5, and 1024 / 1.5 / 64 = 10.67 rounds to 11, giving 1024 × 704. A
// 100 × 400 box is held to aspect 0.5 and gives 512 × 1024. The 1e-9 floor keeps a box of no
// height from dividing by zero.
PixelSize pixelSize(const Rect2& box) {
    const double aspect = box.width() / std::max(box.height(), 1e-9);
    double clamped = aspect;
    double g = 2;
    if (aspect >= 0.5 && aspect < 2) g = std::max(aspect, 1 / aspect);
    else clamped = aspect < 0.5 ? 0.5 : 2;
    const int shortSide = 64 * static_cast<int>(std::round(1024 / g / 64));
    return clamped >= 1 ? PixelSize{1024, shortSide} : PixelSize{shortSide, 1024};
}

double thickening(double minFeature) { return std::max(minFeature / 3, 0.2); }

double retryWait(std::string_view message) {
    // The unit must follow the number directly, so "500 ms" does not match and the wait falls back
    // to 10.
    static const IcuRegex seconds(R"(~?(\d+(?:\.\d+)?)\s*s(?:ec(?:ond)?s?)?\b)", false, 2000);
    const auto match = seconds.find(message);
    if (!match || match->groups.empty() || !match->groups[0]) return 10;
    char* end = nullptr;
    const double n = std::strtod(match->groups[0]->c_str(), &end);
    if (end == match->groups[0]->c_str() || !std::isfinite(n)) return 10;
    // "12.5s" becomes 13.5, which busyText then cuts to 13 for display.
    return std::clamp(n + 1, 1.0, 60.0);
}

std::string busyText(std::string_view generatorName, double wait) {
    return std::string(generatorName) + " is busy; retrying in " + std::to_string(static_cast<long long>(wait)) +
           " s…";
}

} // namespace assistantArtwork

namespace assistantRelief {

std::vector<ChatAttachment> references(const std::vector<ChatAttachment>& attachments,
                                       const std::optional<std::string>& name, bool supported) {
    if (!supported) return {};
    std::vector<ChatAttachment> pictures;
    for (const ChatAttachment& a : attachments)
        if (a.kind == ChatAttachment::Kind::image) pictures.push_back(a);
    // A name that matches no picture falls through to the full list; with duplicate names the
    // first match wins.
    if (!name) return pictures;
    for (const ChatAttachment& p : pictures)
        if (characters::equalIgnoringCase(p.name, *name)) return {p};
    return pictures;
}

namespace {
std::string percent(double range) { return std::to_string(static_cast<long long>(std::round(range * 100))); }
} // namespace

std::optional<std::pair<std::string, bool>> rangeNote(std::optional<double> range) {
    if (!range) return std::nullopt;
    const std::string p = percent(*range);
    // The test uses the unrounded value, so 0.096 is shown as 10% and still warns.
    if (*range < 0.1)
        return std::pair<std::string, bool>{
            "The depth map has almost no light-to-dark variation (" + p +
                "% of black to white), so the relief would be nearly flat. Ask again, or say what should stand up "
                "and what should sit low.",
            true};
    return std::pair<std::string, bool>{
        "Heights use " + p + "% of black to white; they are stretched to the full depth when the relief is placed.",
        false};
}

std::string toolResult(std::string_view prompt, std::optional<double> range) {
    std::string out = "generated a depth map for “" + std::string(assistantText::firstCharacters(prompt, 60)) + "”";
    if (range) out += " (heights use " + percent(*range) + "% of black to white)";
    out += "; it is shown under your reply with a Smooth the surface slider and a “Use this relief…” button that "
           "opens the Import 3D Model sheet, where the user confirms the size and depth. It is not on the material "
           "yet.";
    return out;
}

std::string fileName(std::string_view prompt) {
    const std::string trimmed = characters::trimmedWhitespace(text::repairedUtf8(prompt));
    std::string name(assistantText::firstCharacters(trimmed, 40));
    // Going byte by byte cannot split a character, because multi-byte UTF-8 sequences use only
    // bytes from 0x80 up.
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) c = '-';
    }
    return "AI relief - " + name + ".png";
}

double storedSmoothing(const SettingsStore& defaults) {
    const auto n = defaults.number(smoothingKey);
    // A finite negative value is passed on as stored; smoothedMap treats it as no blur.
    return n && std::isfinite(*n) ? *n : defaultSmoothing;
}

} // namespace assistantRelief

} // namespace quarn
