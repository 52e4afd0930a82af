/*
 * Turns the bytes of an EPS into millimetre outlines, placed pictures and notes for the user. A
 * Scanner first runs the PostScript and leaves shapes, pictures and counts of what it skipped;
 * importEPS then converts the shapes with outlinePath and gives each placed picture a frame from
 * framePath. Scanning and flattening draw on one output allowance, so the scan has to finish
 * before the points for outlines are worked out. Outlines come before pictures, because whether
 * there are any decides how pictures are handled. An import that ends with no paths throws.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "QuarnCore/Import/EPS/EPSVectorImporter.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Vectors/CurveFitterPaths.h"

namespace quarn {

namespace EPSImporter {

ImportNote textSkipped(int count) {
    return ImportNote::notImported(std::to_string(count) + (count == 1 ? " text item" : " text items"),
                                   "convert text to outlines in your drawing app before saving the EPS");
}

ImportNote proceduresSkipped(int count) {
    return ImportNote::notImported(
        std::to_string(count) + (count == 1 ? " shape drawn by a procedure" : " shapes drawn by procedures"),
        "the file's own drawing procedures can't be run here; export SVG or DXF from your drawing app to keep them");
}

namespace {

// None when the points it flattens to would pass what is left of the budget.
std::optional<VectorPath> outlinePath(const Shape& shape, std::size_t& pointsLeft, bool& exhausted) {
    // Scaling comes first, so the tolerances below (0.01 and 1e-6) are in millimetres.
    const PathCurve curve = shape.curve.transformed(Transform2D::scale(pointsToMM, pointsToMM));
    // A path of straight segments has one point more than it has segments: 3 lines give 4 points.
    // The size is worked out first, so an oversized curve is refused before a VectorPath is made
    // of it.
    const std::size_t points = curve.hasCurves() ? curve.flattenedSize(0.01) : curve.segments.size() + 1;
    // An outline that doesn't fit is left out without being charged, so a shorter one after it can
    // still be imported.
    if (points > pointsLeft) {
        exhausted = true;
        return std::nullopt;
    }
    // Charged before cleaning and fitting, so a path dropped further down still counts against the
    // budget.
    pointsLeft -= points;
    VectorPath path = curve.hasCurves() ? VectorPath(Uuid::random(), curve, shape.closed)
                                        : VectorPath(Uuid::random(), curve.knots(shape.closed), shape.closed);
    path = path.cleaned(1e-6);
    if (CurveFitter::looksSampled(path)) path = CurveFitter::fitted(path, 0.01, 40);
    if (path.points().size() < 2) return std::nullopt;
    // Geometry that overflows a double cannot be stored.
    if (!std::ranges::all_of(path.points(), [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
        return std::nullopt;
    return path;
}

VectorPath framePath(const Rect2& pointsBox) {
    const double s = pointsToMM;
    return VectorPath(Uuid::random(),
                      {{pointsBox.minX * s, pointsBox.minY * s},
                       {pointsBox.maxX * s, pointsBox.minY * s},
                       {pointsBox.maxX * s, pointsBox.maxY * s},
                       {pointsBox.minX * s, pointsBox.maxY * s}},
                      true);
}

} // namespace

Result importEPS(ByteView data, const std::string& name, std::size_t pointLimit) {
    Container box = container(data);
    std::optional<Bytes> preview = std::move(box.preview);
    Scanner scanner(std::move(box.postScript));
    const std::size_t outputLimit = importBudget::scaled(data.size(), outputPerByte, minimumOutput, importBudget::points);
    // For 100,000 bytes the allowance is 3,200,000 units and the scan may use 1,600,000, unless
    // the shared point budget is lower.
    scanner.outputLimit = outputLimit / 2;
    scanner.run();

    Result out;
    // The inner min keeps the unsigned subtraction from wrapping if the scan produced more than
    // the allowance.
    const std::size_t pointsGiven = std::min(pointLimit, outputLimit - std::min(outputLimit, scanner.produced));
    std::size_t pointsLeft = pointsGiven;
    bool exhausted = scanner.outputExhausted;
    for (const Shape& shape : scanner.shapes)
        if (auto path = outlinePath(shape, pointsLeft, exhausted)) out.paths.push_back(std::move(*path));
    // Counted before any frame is appended to the same vector, so frames never pass for outlines.
    out.outlineCount = static_cast<int>(out.paths.size());
    out.produced = scanner.produced + (pointsGiven - pointsLeft);

    const auto place = [&](const Rect2& pointsBox, Bytes png) {
        VectorPath frame = framePath(pointsBox);
        PlacedImage image;
        image.id = Uuid::random();
        image.frameID = frame.id;
        image.png = std::move(png);
        // The first picture takes the plain name and later ones get a number: "logo", then "logo
        // 2".
        image.name = out.images.empty() ? name : name + " " + std::to_string(out.images.size() + 1);
        out.paths.push_back(std::move(frame));
        out.images.push_back(std::move(image));
    };

    int failed = scanner.picturesFailed;
    const std::size_t found = static_cast<std::size_t>(scanner.picturesFailed) + scanner.pictures.size();
    // Failed pictures count too: next to outlines, 2 failed and 3 decoded make 5, and none is
    // placed. Without outlines the pictures are the content, so the cap doesn't apply.
    if (out.outlineCount > 0 && found >= static_cast<std::size_t>(maxPlacedPictures)) {
        out.notes.push_back(ImportNote::notImported(std::to_string(found) + " pictures",
                                                    "shading and effects your drawing app turned into pictures"));
    } else {
        for (const Picture& picture : scanner.pictures) {
            if (auto png = picture.pngData()) place(picture.bounds(), std::move(*png));
            else ++failed;
        }
        if (out.outlineCount == 0) {
            // The preview stands in only when the file gave neither an outline nor a placed
            // picture and at least one picture failed. It also needs a bounding box, which
            // supplies its position and size.
            if (out.images.empty() && failed >= 1 && preview) {
                if (const auto bbox = boundingBox(scanner.b)) {
                    std::optional<Bytes> png;
                    try {
                        png = GrayImage::decode(*preview, previewMaxSide).pngData();
                    } catch (const GrayImage::DecodeError&) {
                        // An unreadable preview is dropped: the skipped-picture note still says what happened.
                    }
                    if (png) {
                        place(*bbox, std::move(*png));
                        out.notes.push_back(ImportNote::note(
                            "The picture inside this EPS couldn't be read, so its preview picture was placed instead (less detail)."));
                        // The preview replaces what failed, so neither skipped-picture note below
                        // is written.
                        failed = 0;
                    }
                }
            }
            if (!out.images.empty())
                out.notes.push_back(ImportNote::check(
                    "This EPS holds a picture, not outlines. Engrave it with the laser, or trace it into vectors to cut it."));
        }
        // Splits the failures so that no picture is reported twice: with 3 failed, 1 of them too
        // large, 2 go to the general note and 1 to the size note.
        const int tooLarge = std::min(failed, scanner.picturesTooLarge);
        if (failed - tooLarge >= 1) out.notes.push_back(picturesSkipped(failed - tooLarge));
        if (tooLarge >= 1)
            out.notes.push_back(ImportNote::notImported(
                std::to_string(tooLarge) + (tooLarge == 1 ? " picture" : " pictures"), "more than 67,108,864 pixels"));
    }
    if (scanner.textCount >= 1) out.notes.push_back(textSkipped(scanner.textCount));
    if (scanner.drawingProcsSkipped >= 1) out.notes.push_back(proceduresSkipped(scanner.drawingProcsSkipped));
    if (exhausted) out.notes.push_back(ImportNote::note(std::string(pointBudgetNote)));
    // With no paths at all, the causes are tried in a fixed order: an oversized picture, then
    // skipped procedures, then text.
    if (out.paths.empty() && scanner.picturesTooLarge >= 1) throw failure(pictureTooLargeMessage, 2);
    if (out.paths.empty())
        throw failure(scanner.drawingProcsSkipped >= 1 ? onlyProceduresMessage
                      : scanner.textCount == 0        ? nothingFoundMessage
                                                      : onlyTextMessage,
                      2);
    if (out.outlineCount == 0 && !out.images.empty()) out.previewPNG = out.images.front().png.get();
    return out;
}

} // namespace EPSImporter

std::string EPSVectorImporter::pictureName(const std::string& filename) {
    std::string stem = std::filesystem::path(filename).replace_extension().string();
    return stem.empty() ? "EPS picture" : stem;
}

ImportedVectors EPSVectorImporter::importVectors(std::string_view bytes, const std::string& filename) const {
    EPSImporter::Result r = EPSImporter::importEPS(
        EPSImporter::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), pictureName(filename));
    ImportedVectors out;
    out.paths = std::move(r.paths);
    out.images = std::move(r.images);
    out.previewPNG = std::move(r.previewPNG);
    out.notes = std::move(r.notes);
    return out;
}

} // namespace quarn
