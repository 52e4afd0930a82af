// 3D model files and grey depth pictures read off the main thread into a
// pending import, sized for the job and placed as height-map reliefs.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <fmt/format.h>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Models/ModelFootprint.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// The first read and every reread use this same side, for models and pictures alike, so turning or
// inverting an import does not change how finely it is sampled.
constexpr std::int64_t modelGridSide = 1000;
// Tolerance for the size comparisons in warnings(): a width of 300.0000004 on 300 wide material
// comes from rounding and must not raise a warning.
constexpr double lengthSlack = 0.000001;

std::string unitName(Units units) { return units == Units::millimeters ? "mm" : "in"; }

// Each call makes a fresh id, which placeModel() then uses to tie a model to its frame, so a loop
// must be built once and then passed on.
VectorPath closedLoop(const std::vector<Vec2>& points) { return VectorPath(Uuid::random(), points, true); }

} // namespace

// Empty for pictures, since only the model branch of a read fills fileSize. A model 2 across in
// inches gives 2 × 25.4 = 50.8.
std::optional<HeightMap::Size3> ModelImport::fileSizeMM() const {
    if (!fileSize) return std::nullopt;
    const double k = fileUnits == Units::inches ? 25.4 : 1;
    return HeightMap::Size3{fileSize->across * k, fileSize->up * k, fileSize->depth * k};
}

// The width, height and depth passed in are the size chosen for carving, while fileSizeMM() is the
// size the file states. Both are compared with the job, and several warnings can come back
// together, in the order of the checks.
std::vector<std::string> ModelImport::warnings(const JobSetup& job, double width, double height, double depth) const {
    std::vector<std::string> out;
    const Units units = job.units;
    const std::string u = unitName(units);
    const double W = job.width, H = job.height, T = job.thickness;
    if (const auto file = fileSizeMM()) {
        if (file->across > W + lengthSlack || file->up > H + lengthSlack)
            out.push_back("The model in the file is " + units.format(file->across) + " × " + units.format(file->up) +
                          " " + u + ", bigger than the " + units.format(W) + " × " + units.format(H) + " " + u +
                          " material; it is scaled down to fit.");
        // Given only when the chosen depth already fits. With 18 thick material and a model 30
        // tall, a chosen depth of 9 gives this text, while 20 leaves the matter to the next check.
        if (file->depth > T + lengthSlack && depth <= T + lengthSlack)
            out.push_back("The model in the file is " + units.format(file->depth) + " " + u +
                          " tall, more than the material's " + units.format(T) + " " + u +
                          "; the depth is reduced to suit.");
    }
    // At most one of these two depth warnings appears. On 18 thick material a depth of 9 passes,
    // 10 gives the second and 19 the first.
    if (depth > T + lengthSlack)
        out.push_back("Deeper than the material (" + units.format(T) + " " + u + " thick).");
    else if (depth > 0.5 * T + lengthSlack)
        out.push_back("Deeper than half the material; little will be left under the carving.");
    if (width > W + lengthSlack || height > H + lengthSlack)
        out.push_back("Wider than the material; the frame will run off the edge.");
    // An empty format marks a picture. Levels from 0.40 to 0.47 span 0.07, which is under 0.1 and
    // is reported as 7%; a map without a range gives no warning.
    if (!format)
        if (const auto range = map.heightRange(); range && range->hi - range->lo < 0.1) {
            const auto percent = static_cast<std::int64_t>(std::llround((range->hi - range->lo) * 100));
            out.push_back(fmt::format(
                "The picture's light and dark levels differ very little ({}% of black to white), so the relief is "
                "nearly flat and the little variation there is gets stretched over the whole depth. A picture with "
                "stronger light-to-dark differences carves better.",
                percent));
        }
    return out;
}

// Replaces whatever import was pending; nullopt ends it. Listeners to the Sheets topic are told
// either way.
void Imports::setModelImport(std::optional<ModelImport> pending) {
    modelImport_ = std::move(pending);
    notify(ModelChanges::Topic::Sheets);
}

// Called on a pool thread by loadModelImport(), so it works only from its arguments and reports
// failure by throwing. The file is read from disk only when no bytes were handed in.
ModelImport Imports::readModelImport(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> data) {
    ModelImport out;
    out.url = path;
    if (!data) {
        std::string error;
        std::int64_t oversize = 0;
        auto bytes = Editing::readFileUpTo(path, maxModelFileBytes, error, oversize);
        // Tested before the general failure so the message can state the size, in decimal
        // megabytes: 250,000,000 bytes reads as 250 MB.
        if (oversize > 0)
            throw Error(fmt::format("The file is too large to import ({} MB).",
                                    std::llround(static_cast<double>(oversize) / 1e6)));
        if (!bytes) throw Error(error);
        data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    }
    // The bytes stay with the import so that rereadModelImport() can convert them again without
    // going back to the disk.
    out.data = data;
    // The path decides first. The content is examined only when the path names neither a model
    // format nor a picture; if that finds nothing too, the bytes are decoded as a picture.
    std::optional<ModelFormat> format = modelformat::detect(path);
    if (!format && !Editing::isPicturePath(path)) format = modelformat::detect(*data, std::nullopt);
    out.format = format;
    if (format) {
        HeightMap::Conversion converted = HeightMap::fromModel(*data, *format, HeightMap::Orientation::top, modelGridSide);
        out.map = std::move(converted.map);
        out.fileSize = converted.size;
    } else {
        const GrayImage image = GrayImage::decode(*data, modelGridSide);
        // The first flag is the inversion, off on a first read; rereadModelImport() passes the
        // import's own choice in its place.
        out.map = HeightMap::fromImage(image, false, true);
    }
    return out;
}

// Rebuilds the map from the kept bytes after the orientation or inversion was changed. It works on
// its own copy, so when it throws, the caller's import is unchanged.
ModelImport Imports::rereadModelImport(ModelImport pending) {
    if (!pending.data) throw Error("The model's file is no longer at hand.");
    if (pending.format) {
        HeightMap::Conversion converted =
            HeightMap::fromModel(*pending.data, *pending.format, pending.orientation, modelGridSide);
        pending.map = std::move(converted.map);
        // The size is taken again along with the map, because both come from a conversion in the
        // chosen orientation.
        pending.fileSize = converted.size;
    } else {
        const GrayImage image = GrayImage::decode(*pending.data, modelGridSide);
        pending.map = HeightMap::fromImage(image, pending.invert, true);
    }
    // The saved mask was held alongside the map that has just been replaced, so it must not be
    // carried over to the new one.
    pending.savedMask.reset();
    return pending;
}

// Reads on the pool and answers on the application's thread. While the model lives, done runs
// after success and failure alike, with nullopt for a failure that has already been shown as an
// alert.
void Imports::loadModelImport(const std::string& path, std::optional<std::vector<std::uint8_t>> data,
                              bool showingBadge, std::function<void(std::optional<ModelImport>)> done) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (showingBadge) {
        modelLoading_ = name;
        notify(ModelChanges::Topic::View);
    }
    // A null pointer tells the worker to read the path itself. Sharing the bytes lets the task and
    // the import hold them without copying.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes =
        data ? std::make_shared<const std::vector<std::uint8_t>>(std::move(*data)) : nullptr;
    QPointer<AppModel> self(&model_);
    backgroundPool().start([self, path, bytes, showingBadge, done = std::move(done)] {
        std::optional<ModelImport> result;
        std::string failure;
        // The exception cannot travel to the main thread by itself, so its text is carried over in
        // failure.
        try {
            result = readModelImport(path, bytes);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Posted to the application object because the model may be destroyed while the file is
        // being read; self is tested only once the call runs there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, showingBadge, result = std::move(result), failure, done] {
                if (!self) return;
                if (!result)
                    self->messages().setAlert(Messages::AlertMessage{
                        Uuid::random(), "Couldn't import the 3D model", failure, std::nullopt});
                // The badge goes on failure too, and before done runs, so whatever done opens does
                // not appear beside it.
                if (showingBadge) {
                    self->imports().modelLoading_.reset();
                    self->imports().notify(ModelChanges::Topic::View);
                }
                if (done) done(result);
            },
            Qt::QueuedConnection);
    });
}

void Imports::prepareModelImport(const std::string& path) {
    QPointer<AppModel> self(&model_);
    loadModelImport(path, std::nullopt, true, [self, path](std::optional<ModelImport> pending) {
        // A failed read has already raised its alert, so there is nothing left to do here.
        if (!self || !pending) return;
        self->imports().cloudFilesImported(path, Editing::isPicturePath(path) ? CloudFileKind::picture : CloudFileKind::model, {});
        self->imports().setModelImport(std::move(pending));
    });
}

// Keeps the map's proportions within 80% of the material. On a 300 × 200 × 18 job, a picture of
// 1000 × 500 cells starts 180 wide and 90 high, with a depth of min(9, 6) = 6.
ModelSize Imports::suggestedModelSize(const ModelImport& pending) const {
    const double W = model_.document().project().job.width, H = model_.document().project().job.height, T = model_.document().project().job.thickness;
    const double aspect = pending.map.height > 0
                              ? static_cast<double>(pending.map.width) / static_cast<double>(pending.map.height)
                              : 1;
    const auto file = pending.fileSizeMM();
    // A size hint comes first, then the file's own width, then 60% of the material's width.
    const double first = pending.sizeHint ? pending.sizeHint->width : file ? file->across : 0.6 * W;
    ModelSize size;
    size.width = std::min(0.8 * W, first);
    size.height = size.width / aspect;
    // This step can only shrink the width, so the earlier width limit still holds. With 200 high
    // material, a square model of 240 × 240 becomes 160 × 160.
    if (size.height > 0.8 * H) {
        size.height = 0.8 * H;
        size.width = aspect * 0.8 * H;
    }
    if (!file) {
        size.depth = std::min(0.5 * T, 6.0);
    } else {
        // The depth shrinks in step with the width: 200 across and 20 deep, placed 100 wide, gives
        // 10, which 18 thick material limits to 9. The lower bound of 0.5 yields to half the
        // thickness on very thin stock.
        const double d = file->depth * size.width / std::max(file->across, 0.000001);
        size.depth = std::min(0.5 * T, std::max(d, 0.5));
    }
    return size;
}

// Turns a map into one or more placed models with closed frames, adds them in one edit and selects
// them. Returns the first model, or nullopt when no piece could be encoded.
std::optional<PlacedModel> Imports::placeModel(const HeightMap& map, const std::string& name, double width,
                                               double height, double depth, std::optional<Vec2> center) {
    const Vec2 c = center.value_or(Vec2{model_.document().project().job.width / 2, model_.document().project().job.height / 2});
    // The whole map is the fallback when there is no mask or the split yields no pieces.
    std::vector<HeightMap::Piece> pieces{HeightMap::Piece{map, 0, 0}};
    if (map.mask)
        if (auto split = map.footprintPieces(0.002); split && !split->empty()) pieces = std::move(*split);
    // Y grows upward here while map rows count down from the top. A centre of (100, 50) with size
    // 80 × 40 gives left 60 and top 70.
    const double left = c.x - width / 2, top = c.y + height / 2;
    const double cellW = width / static_cast<double>(std::max<std::int64_t>(map.width, 1));
    const double cellH = height / static_cast<double>(std::max<std::int64_t>(map.height, 1));

    std::vector<VectorPath> frames;
    std::vector<PlacedModel> models;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const HeightMap::Piece& piece = pieces[i];
        const auto png = piece.map.pngData();
        if (!png) continue;
        // With cells 1 high and top at 70, a piece starting at row 10 and 20 rows high spans y
        // from 40 to 60.
        const Rect2 rect(left + static_cast<double>(piece.x0) * cellW,
                         top - static_cast<double>(piece.y0 + piece.map.height) * cellH,
                         left + static_cast<double>(piece.x0 + piece.map.width) * cellW,
                         top - static_cast<double>(piece.y0) * cellH);
        std::optional<ModelFootprint::Outline> outline;
        if (piece.map.mask) outline = ModelFootprint::outline(*piece.map.mask, piece.map.width, piece.map.height, rect);
        VectorPath frame = outline ? closedLoop(outline->outer)
                                   : closedLoop({{rect.minX, rect.minY}, {rect.maxX, rect.minY},
                                                 {rect.maxX, rect.maxY}, {rect.minX, rect.maxY}});
        std::vector<VectorPath> holes;
        if (outline)
            for (const auto& hole : outline->holes) holes.push_back(closedLoop(hole));
        // The shared group ties the holes to their outline; the model itself refers to the outer
        // frame alone.
        if (!holes.empty()) {
            const Uuid group = Uuid::random();
            frame.groupID = group;
            for (VectorPath& h : holes) h.groupID = group;
        }
        // Numbers follow the piece's position, so a piece skipped above leaves a gap in them.
        const std::string modelName = pieces.size() == 1 ? name : fmt::format("{} ({})", name, i + 1);
        // Must come before the frame is moved into the list below, since the model takes the
        // frame's id.
        models.emplace_back(Uuid::random(), frame.id, *png, depth, modelName, true, std::nullopt,
                            piece.map.maskPNGData());
        frames.push_back(std::move(frame));
        for (VectorPath& h : holes) frames.push_back(std::move(h));
    }
    // Leaves before the edit, so the document and the selection stay as they were.
    if (models.empty()) return std::nullopt;
    // Paths and models go in through one mutation, so no model is added apart from the frame it
    // refers to.
    model_.document().mutate("Import 3D model " + name, [&](Project& p) {
        for (const VectorPath& f : frames) p.paths.push_back(f);
        p.models.mutate().insert(p.models->end(), models.begin(), models.end());
    });
    // Selected only after the edit, when the paths exist in the project. Holes are selected too,
    // whereas the assistant gets just the models' own frames.
    Project::IDSet selected;
    for (const VectorPath& f : frames) selected.insert(f.id);
    model_.editing().setSelection(std::move(selected));
    model_.view().setSidebarTab(SidebarTab::toolpaths);
    model_.view().requestZoomToFit();
    std::vector<Uuid> frameIDs;
    for (const PlacedModel& m : models) frameIDs.push_back(m.frameID);
    model_.assistance().assistant().modelPlaced(frameIDs);
    return models.front();
}

} // namespace quarn
