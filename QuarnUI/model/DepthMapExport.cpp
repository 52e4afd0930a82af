// Saving a placed model as a grey depth-map picture.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

const std::string depthMapAlertTitle = "Save Depth Map";

// "lion.stl" → "lion"; a name that is only an extension stays as it is.
std::string withoutExtension(const std::string& name) {
    // The last dot counts only when it comes after the last slash: in "v1.2/lion" the dot is part
    // of the folder, so the name comes back whole.
    const auto dot = name.rfind('.');
    const auto slash = name.find_last_of('/');
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

// Returns a view into the caller's text, which must outlive it. The casts matter because
// std::isspace is undefined for negative char values, which bytes beyond ASCII can be.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

} // namespace

void AppModel::setShowDepthMapExport(bool shown) {
    if (showDepthMapExport_ == shown) return;
    showDepthMapExport_ = shown;
    notify(Topic::Sheets);
}

void AppModel::openDepthMapExport(const std::optional<Uuid>& modelID) {
    // The model is looked for in three steps: the one asked for, then the selected one, then the
    // only one in the project. An ID that matches no model falls through to the next step, and
    // with nothing found the sheet stays as it was.
    std::optional<Uuid> chosen;
    if (modelID)
        for (const PlacedModel& m : *document().project().models)
            if (m.id == *modelID) chosen = m.id;
    if (!chosen)
        if (const auto selected = document().project().selectedModel(editing().selection())) chosen = selected->id;
    if (!chosen && document().project().models->size() == 1) chosen = document().project().models->front().id;
    if (!chosen) return;
    // Set directly and not through setShowDepthMapExport, which would stay silent if the sheet
    // were already shown, although the model may be another one.
    depthMapModelID_ = chosen;
    showDepthMapExport_ = true;
    notify(Topic::Sheets);
}

void AppModel::saveDepthMap(const Uuid& modelID, const DepthMapImage::Options& options) {
    const PlacedModel* model = nullptr;
    for (const PlacedModel& m : *document().project().models)
        if (m.id == modelID) model = &m;
    if (!model) return;

    // The picture is made before the file panel opens, so the user is not asked for a name when
    // there is nothing to save. An exception, no result and an empty result all lead to the same
    // alert.
    std::optional<std::vector<std::uint8_t>> png;
    try {
        png = document().project().depthMapPNG(modelID, options);
    } catch (const std::exception&) {
        png.reset();
    }
    if (!png || png->empty()) {
        messages().setAlert(Messages::AlertMessage{Uuid::random(), depthMapAlertTitle,
                                                   "The depth map couldn't be made. Try a lower DPI.",
                                                   std::nullopt});
        return;
    }

    std::string base = withoutExtension(model->name);
    if (base.empty()) base = "Model";
    const auto chosen = dialogs_.saveFile(DialogService::FilePanel{
        depthMapAlertTitle, {"png"}, base + " depth map.png", "A grayscale picture of the model seen from above."});
    if (!chosen) return;

    // The panel was answered for the name as typed. If "lion.jpg" becomes "lion.png", that other
    // file may exist too, so the user is asked again about the final name.
    std::filesystem::path file(*chosen);
    file.replace_extension(".png");
    if (!confirmReplacing(file.string(), *chosen)) return;
    try {
        // Atomic, so a failed write never leaves half a picture over an older one.
        fileio::writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    } catch (const std::exception& e) {
        messages().setAlert(
            Messages::AlertMessage{Uuid::random(), depthMapAlertTitle, e.what(), std::nullopt});
        return;
    }
    // Reached only after a successful write; a cancelled panel or an error leaves the sheet open
    // for another try.
    setShowDepthMapExport(false);
}

bool AppModel::confirmReplacing(const std::string& target, const std::string& confirmed) {
    std::error_code error;
    // An unchanged path needs no second question. The error_code overload keeps exists from
    // throwing, and a failed check counts as no file there.
    if (std::filesystem::path(target) == std::filesystem::path(confirmed) || !std::filesystem::exists(target, error))
        return true;
    const std::string name = std::filesystem::path(target).filename().string();
    // The answer is an index into the button list, so "Replace" must stay first for the comparison
    // with 0 to hold.
    return dialogs_.confirm("“" + name + "” already exists. Do you want to replace it?",
                            "A file with the same name already exists. Replacing it will overwrite its current "
                            "contents.",
                            {{"Replace", DialogService::Role::destructive}, {"Cancel", DialogService::Role::cancel}}) ==
           0;
}

// Gives none when the model, its frame path, its height map or the picture is missing; the callers
// then leave the sheets alone.
std::optional<TraceSeed> AppModel::depthMapTraceSeed(const Uuid& modelID) const {
    const auto model = std::find_if(document().project().models->begin(), document().project().models->end(),
                                    [&](const PlacedModel& m) { return m.id == modelID; });
    if (model == document().project().models->end()) return std::nullopt;
    const VectorPath* frame = document().project().path(model->frameID);
    if (!frame) return std::nullopt;
    HeightMap map;
    try {
        map = model->heightMap();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const Rect2 box = frame->bounds();
    // The picture is sized by the frame's bounds, and the same box goes into the seed, so the
    // traced result can be laid over the model.
    const auto png = DepthMapImage::pngData(map, box.maxX - box.minX, box.maxY - box.minY, model->depth,
                                            {DepthMapImage::BitDepth::eight, std::nullopt, false});
    if (!png) return std::nullopt;
    const std::optional<double> level = ReliefTrace::defaultLevel(map, model->depth);
    std::string base = withoutExtension(model->name);
    if (base.empty()) base = "Model";
    TraceSeed seed;
    seed.png = *png;
    seed.name = base + " depth map";
    seed.frame = box;
    seed.frameName = "the model";
    seed.traceLightAreas = true;
    // The level is turned into a share of the depth: a level of 3 in a model 6 deep gives 0.5. The
    // lower bound keeps a depth of zero from dividing by zero, and without a level the seed keeps
    // its own default.
    if (level) seed.threshold = *level / std::max(model->depth, 0.000000001);
    return seed;
}

void AppModel::setImageTraceSeed(std::optional<TraceSeed> seed) {
    imageTraceSeed_ = std::move(seed);
    notify(Topic::Sheets);
}

void AppModel::setQueuedImageTraceSeed(std::optional<TraceSeed> seed) {
    queuedImageTraceSeed_ = std::move(seed);
    notify(Topic::Sheets);
}

void AppModel::traceDepthMapAsImage(const std::optional<Uuid>& modelID, bool fromSheet) {
    std::optional<Uuid> id = modelID;
    // The selected or only model is used just when no ID is given. An ID that matches no model
    // yields no seed, and nothing happens.
    if (!id)
        if (const auto selected = document().project().selectedModel(editing().selection())) id = selected->id;
    if (!id && document().project().models->size() == 1) id = document().project().models->front().id;
    if (!id) return;
    std::optional<TraceSeed> seed = depthMapTraceSeed(*id);
    if (!seed) return;
    if (fromSheet) {
        // The presenter hands the seed on once the detail sheet has closed.
        setQueuedImageTraceSeed(std::move(seed));
        view().setSheetShown(ViewRequests::Sheet::traceDetail, false);
    } else {
        // The seed is set before the sheet is shown, so the sheet finds it there when it opens.
        setImageTraceSeed(std::move(seed));
        view().setSheetShown(ViewRequests::Sheet::imageTrace, true);
    }
}

// Reads a comma-separated list such as "8, dpi=300, invert", ignoring case and blanks around each
// word. Unknown words are skipped, and of two depths the later one wins: "8,16" gives sixteen
// bits.
DepthMapImage::Options AppModel::depthMapOptions(std::string_view words) {
    DepthMapImage::Options options{DepthMapImage::BitDepth::sixteen, std::nullopt, false};
    std::size_t start = 0;
    // A missing comma counts as one at the end. For "8,invert" start goes 0, 2, 9, and 9 is past
    // the size of 8, which ends the loop.
    while (start <= words.size()) {
        const std::size_t comma = std::min(words.find(',', start), words.size());
        const std::string piece = text::asciiLower(trimBlanks(words.substr(start, comma - start)));
        start = comma + 1;
        if (piece.empty()) continue;
        if (piece == "8") options.bitDepth = DepthMapImage::BitDepth::eight;
        else if (piece == "16") options.bitDepth = DepthMapImage::BitDepth::sixteen;
        else if (piece == "invert") options.invert = true;
        else if (piece.rfind("dpi=", 0) == 0) {
            const std::string_view rest = std::string_view(piece).substr(4);
            double dpi = 0;
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), dpi);
            // The number must use up the whole rest: "dpi=300x" and "dpi=" leave the resolution
            // unset.
            if (ec == std::errc() && end == rest.data() + rest.size() && !rest.empty()) options.dpi = dpi;
        }
    }
    return options;
}

} // namespace quarn
