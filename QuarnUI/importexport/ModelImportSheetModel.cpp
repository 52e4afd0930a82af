/*
 * Keeps a private copy of a pending import and turns the sheet's choices into a placed height map.
 * appear() takes the suggested size; a new side or inversion goes through reread(), which reads in
 * the background and applies the result on the application's thread, while units and background
 * are settled on the spot. Importing is refused until the re-read ends. import() places the map
 * and clears the pending import in Imports; cancel() only clears it.
 */
#include "QuarnUI/importexport/ModelImportSheetModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"

#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QThreadPool>
#include <fmt/format.h>

#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

ModelImportSheetModel::ModelImportSheetModel(Imports& imports, const Document& document, Messages& messages,
                                             ModelImport pending)
    : imports_(imports), document_(document), messages_(messages), pending_(std::move(pending)) {}

ModelImportSheetModel::~ModelImportSheetModel() { *alive_ = false; }

std::string ModelImportSheetModel::fileName() const {
    return std::filesystem::path(pending_.url).filename().string();
}

std::string ModelImportSheetModel::badge() const {
    return pending_.format ? std::string(modelformat::label(*pending_.format)) : std::string();
}

// Width over height in cells: 400 × 200 gives 2. An empty map counts as square, so height()
// doesn't divide by zero.
double ModelImportSheetModel::aspect() const {
    return pending_.map.height > 0 && pending_.map.width > 0
               ? static_cast<double>(pending_.map.width) / static_cast<double>(pending_.map.height)
               : 1;
}

void ModelImportSheetModel::appear() {
    const ModelSize size = imports_.suggestedModelSize(pending_);
    width = size.width;
    depth = size.depth;
}

void ModelImportSheetModel::setOrientation(HeightMap::Orientation orientation) {
    if (orientation == pending_.orientation) return;
    pending_.orientation = orientation;
    reread();
}

void ModelImportSheetModel::setInvert(bool invert) {
    if (invert == pending_.invert) return;
    pending_.invert = invert;
    reread();
}

// No re-read starts; only the suggested size is taken anew, which replaces a typed width and
// depth.
void ModelImportSheetModel::setFileUnits(Units units) {
    if (units == pending_.fileUnits) return;
    pending_.fileUnits = units;
    appear();
}

void ModelImportSheetModel::setLeaveOutBackground(bool on) {
    if (on == pending_.leaveOutBackground) return;
    pending_.leaveOutBackground = on;
    if (!isPicture()) return;
    HeightMap& map = pending_.map;
    // The mask moves between the map and savedMask, so switching off and on again needs no
    // re-read. It goes back only if it still has one entry for each cell of the map.
    if (!on && map.mask) {
        pending_.savedMask = std::move(*map.mask);
        map.mask.reset();
    } else if (on && !map.mask && pending_.savedMask &&
               pending_.savedMask->size() == static_cast<std::size_t>(map.width * map.height)) {
        map.mask = std::move(*pending_.savedMask);
        pending_.savedMask.reset();
    }
}

void ModelImportSheetModel::reread() {
    rereading_ = true;
    const ModelImport request = pending_;
    std::weak_ptr<bool> alive = alive_;
    backgroundPool().start([this, alive, request] {
        std::optional<ModelImport> read;
        std::string failure;
        // An exception may not leave the pool's task, so its text is carried to the application's
        // thread and shown there.
        try {
            read = Imports::rereadModelImport(request);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, read = std::move(read), failure] {
                // The sheet may have closed meanwhile, so this check must come before the first
                // use of a member.
                const auto live = alive.lock();
                if (!live || !*live) return;
                rereading_ = false;
                if (!read) {
                    messages_.setAlert(Messages::AlertMessage{
                        Uuid::random(), "Couldn't import the 3D model", failure, std::nullopt});
                } else {
                    // Only the map, and for a model the file size, is taken from the result.
                    // Choices changed during the read survive, so the mask is set aside by the
                    // present leaveOutBackground, not by the one sent.
                    pending_.map = read->map;
                    pending_.savedMask.reset();
                    if (isPicture() && !pending_.leaveOutBackground && pending_.map.mask) {
                        pending_.savedMask = std::move(*pending_.map.mask);
                        pending_.map.mask.reset();
                    }
                    // Another side can change the footprint, so a model gets a new suggested size;
                    // an inverted picture keeps the width and depth entered.
                    if (!isPicture()) {
                        pending_.fileSize = read->fileSize;
                        appear();
                    }
                }
                // Runs after a failure too, with rereading_ already false, so the sheet can drop
                // the busy note and enable Import.
                if (changed) changed();
            },
            Qt::QueuedConnection);
    });
}

std::vector<HeightMap::Orientation> ModelImportSheetModel::sideOrder() {
    return DisplayOrder::sorted(std::vector<HeightMap::Orientation>(HeightMap::allOrientations.begin(),
                                                                    HeightMap::allOrientations.end()),
                                [](HeightMap::Orientation o) { return std::string(HeightMap::label(o)); });
}

std::string ModelImportSheetModel::sizeLine() const {
    const auto size = pending_.fileSizeMM();
    if (!size) return {};
    std::string line =
        fmt::format("Model size in the file: {:.1f} × {:.1f} × {:.1f} mm", size->across, size->up, size->depth);
    if (pending_.fileUnits == Units::inches)
        line += fmt::format(" ({:.2f} × {:.2f} × {:.2f} in)", size->across / 25.4, size->up / 25.4, size->depth / 25.4);
    return line;
}

std::string ModelImportSheetModel::unitsCaption() const {
    return badge() + " files don't say what their numbers mean. Pick what the model was drawn in.";
}

std::string ModelImportSheetModel::backgroundCaption() const {
    // With the option off the mask may lie in savedMask, so a missing mask means no backdrop only
    // while the option is on.
    if (pending_.map.mask || !pending_.leaveOutBackground)
        return "The picture's darkest level is taken as backdrop, not part of the model: the frame follows the shape "
               "and nothing is carved outside it.";
    return "This picture has no backdrop to leave out (its darkest level covers under 1% or over 99% of it), so the "
           "model fills its rectangle.";
}

std::vector<std::string> ModelImportSheetModel::warnings() const {
    return pending_.warnings(document_.project().job, width, height(), depth);
}

void ModelImportSheetModel::import() {
    if (!canImport()) return;
    const HeightMap map = isPicture() ? pending_.map.fittedToFullRange() : pending_.map;
    // The minimum width holds for the height as well: a width of 10 mm at an aspect of 20 gives
    // 0.5 mm, which is placed as 1 mm.
    imports_.placeModel(map, fileName(), std::max(width, minimumWidth), std::max(width / aspect(), minimumWidth),
                                std::max(depth, minimumDepth), std::nullopt);
    imports_.setModelImport(std::nullopt);
}

void ModelImportSheetModel::cancel() { imports_.setModelImport(std::nullopt); }

} // namespace quarn
