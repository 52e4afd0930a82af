// The laser material test: a grid of squares burned at rising power and
// speed, with row and column labels, added and removed as one step each.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QuarnCore/Laser/LaserTestAround.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

namespace {

// The layout in millimeters, shared by the drawing, the labels and the footprint. With labels the
// grid starts at x 25 and the row labels end at 23, leaving 2 between them; without labels it
// starts at 5.
constexpr double gridBottom = 5;
constexpr double labelledLeft = 25;
constexpr double plainLeft = 5;
constexpr double rowLabelRight = 23;
constexpr double rowLabelCap = 3;
constexpr double smallCap = 2.4;
constexpr double labelSpace = 2;

// The result is cut at 63 characters, so this suits short number labels only.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Drawn at the origin. Callers measure the outlines and move them into place, so no text metrics
// are assumed.
std::vector<PathCurve> labelText(const std::string& text, bool bold, double cap) {
    return TextGeometry::outlines(text, "Helvetica", bold, false, cap, TextAlignment::left, {0, 0});
}

// Stays empty when there are no curves, which is how callers notice text that gave no outlines and
// leave it out.
Rect2 boundsOf(const std::vector<PathCurve>& curves) {
    Rect2 box = Rect2::empty;
    for (const PathCurve& c : curves) box = box.unionWith(c.bounds());
    return box;
}

// Returns moved copies and leaves the originals as they were.
std::vector<PathCurve> moved(const std::vector<PathCurve>& curves, const Transform2D& t) {
    std::vector<PathCurve> out;
    out.reserve(curves.size());
    for (const PathCurve& c : curves) out.push_back(c.transformed(t));
    return out;
}

// Takes the first laser in library order, or with a name the first laser called exactly that. A
// tool of that name that isn't a laser is passed over.
std::optional<Tool> firstLaser(const std::vector<Tool>& tools, const char* named = nullptr) {
    for (const Tool& t : tools)
        if (t.isLaser() && (!named || t.name == named)) return t;
    return std::nullopt;
}

// The row and column labels and the two captions, placed about the grid.
std::vector<PathCurve> labelCurves(const MaterialTestSettings& settings, const std::vector<double>& powers,
                                   const std::vector<double>& speeds) {
    // Each cell is counted with the gap after it, and the last gap is taken off again. With 5
    // speeds, cells of 8 and gaps of 2, the pitch is 10 and the right edge is 25 + 50 - 2 = 73.
    const double pitch = settings.cell + settings.gap;
    const double gridRight = labelledLeft + static_cast<double>(speeds.size()) * pitch - settings.gap;
    const double gridTop = gridBottom + static_cast<double>(powers.size()) * pitch - settings.gap;
    std::vector<PathCurve> curves;
    // Follows the leftmost edge of the row labels, so that the Power caption ends up clear of the
    // widest one. It starts at the grid's edge in case no label has outlines.
    double columnLeft = labelledLeft;
    for (std::size_t i = 0; i < powers.size(); ++i) {
        const auto text = labelText(formatted("%.0f%%", powers[i] * 100), true, rowLabelCap);
        const Rect2 box = boundsOf(text);
        if (box.isEmpty()) continue;
        const double middle = gridBottom + static_cast<double>(i) * pitch + settings.cell / 2;
        // Aligns the right edges at 23 and centers each label on its row. In row 0, with cells of
        // 8, the middle is at 5 + 4 = 9.
        const auto placed = moved(text, Transform2D::translation(rowLabelRight - box.maxX,
                                                                 middle - (box.minY + box.maxY) / 2));
        columnLeft = std::min(columnLeft, boundsOf(placed).minX);
        curves.insert(curves.end(), placed.begin(), placed.end());
    }
    columnLeft -= labelSpace;
    // Plays the same part upwards: the tallest speed label decides how high the Speed caption
    // sits.
    double labelTop = gridTop;
    for (std::size_t j = 0; j < speeds.size(); ++j) {
        const auto text = labelText(formatted("%.0f", speeds[j]), true, smallCap);
        const Rect2 box = boundsOf(text);
        if (box.isEmpty()) continue;
        const double centre = labelledLeft + static_cast<double>(j) * pitch + settings.cell / 2;
        // Subtracting the text's own center and lower edge cancels any offset in the outlines, so
        // the label is centered over its column and sits 2 above the grid.
        const auto placed = moved(text, Transform2D::translation(centre - (box.minX + box.maxX) / 2,
                                                                 gridTop + labelSpace - box.minY));
        labelTop = std::max(labelTop, boundsOf(placed).maxY);
        curves.insert(curves.end(), placed.begin(), placed.end());
    }
    if (const auto text = labelText("Speed (mm/min)", false, smallCap); !boundsOf(text).isEmpty()) {
        const Rect2 box = boundsOf(text);
        const auto placed = moved(text, Transform2D::translation((labelledLeft + gridRight) / 2 -
                                                                     (box.minX + box.maxX) / 2,
                                                                 labelTop + labelSpace - box.minY));
        curves.insert(curves.end(), placed.begin(), placed.end());
    }
    // Turned before it is measured, because the placement needs the box of the rotated text, not
    // of the level one.
    if (const auto text = moved(labelText("Power", false, smallCap), Transform2D::rotation(M_PI / 2));
        !boundsOf(text).isEmpty()) {
        const Rect2 box = boundsOf(text);
        const auto placed = moved(text, Transform2D::translation(columnLeft - box.maxX,
                                                                 (gridBottom + gridTop) / 2 -
                                                                     (box.minY + box.maxY) / 2));
        curves.insert(curves.end(), placed.begin(), placed.end());
    }
    return curves;
}

} // namespace

// Derives a test from an existing toolpath, with power and speed ranges built around the values
// its tool has now.
MaterialTestSettings MaterialTestSettings::around(const ToolpathSpec& spec, std::optional<double> topSpeed) {
    MaterialTestSettings s;
    // Any kind other than laser-cut, images included, is tested as engraving.
    s.mode = spec.kind.rawValue == "laser-cut" ? Mode::cut : Mode::engrave;
    const LaserTestAround::Range power = LaserTestAround::powerRange(spec.tool.laserPower);
    s.minPower = power.low;
    s.maxPower = power.high;
    double feed = spec.tool.feedRate;
    // A feed that is zero, negative, infinite or not a number can't anchor a range. The top speed
    // takes its place if it is positive, otherwise 1000.
    if (!(std::isfinite(feed) && feed > 0)) feed = topSpeed && *topSpeed > 0 ? *topSpeed : 1000;
    const LaserTestAround::Range speed = LaserTestAround::speedRange(feed, topSpeed);
    s.minSpeed = speed.low;
    s.maxSpeed = speed.high;
    // Kept so that addMaterialTest can reuse the toolpath's tool and parameters and mark the
    // squares as belonging to it.
    s.source = spec;
    return s;
}

// Spreads count values evenly with both ends included: from 0.2 to 1.0 in 5 steps gives 0.2, 0.4,
// 0.6, 0.8 and 1.0. A count of one, zero or less gives just the first value, which also keeps the
// division by count - 1 away from zero.
std::vector<double> MaterialTestSettings::steps(double first, double last, std::int64_t count) {
    if (count <= 1) return {first};
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        out.push_back(static_cast<double>(i) * (last - first) / static_cast<double>(count - 1) + first);
    return out;
}

// Repeats the grid arithmetic of addMaterialTest without building any paths. Both must keep using
// the same steps, pitch and left edge, or the size check there would measure another grid.
Rect2 MaterialTestSettings::footprint() const {
    const std::vector<double> powers = steps(minPower, maxPower, powerSteps);
    const std::vector<double> speeds = steps(minSpeed, maxSpeed, speedSteps);
    const double pitch = cell + gap;
    const double left = labels ? labelledLeft : plainLeft;
    Rect2 box(left, gridBottom, left + static_cast<double>(speeds.size()) * pitch - gap,
              gridBottom + static_cast<double>(powers.size()) * pitch - gap);
    // Labels reach beyond the grid to the left and above, so they are laid out in full to be
    // measured.
    if (labels) box = box.unionWith(boundsOf(labelCurves(*this, powers, speeds)));
    return box;
}

// Builds all squares, labels and toolpaths first, then adds them to the document in one change,
// selects them and starts computing.
bool Toolpaths::addMaterialTest(const MaterialTestSettings& settings) {
    using Mode = MaterialTestSettings::Mode;
    const std::vector<Tool>& library = model_.stores().toolLibrary().tools();
    // The source toolpath's tool comes first, then the first laser in the library, then the first
    // built-in one, so a library without lasers still gives a test.
    const Tool squareBit = settings.source ? settings.source->tool
                                           : firstLaser(library).value_or(Tool::laserDefaults().front());
    const std::string modeKind(MaterialTestSettings::kind(settings.mode));
    // Left empty when the source is of another kind than the squares, as its parameters would not
    // fit them. An image toolpath tested by engraving is the one exception. Empty means that the
    // strategy's defaults stay.
    std::optional<ParameterValues> squareParameters;
    if (settings.source && (settings.source->kind.rawValue == modeKind ||
                            (settings.source->kind.rawValue == "laser-image" && settings.mode == Mode::engrave)))
        squareParameters = LaserTestAround::squareParameters(*settings.source);
    const std::optional<std::string> sourceText =
        settings.source ? std::optional<std::string>(settings.source->id.string()) : std::nullopt;
    const auto strategy = model_.plugins().toolpaths().strategy(ToolpathKind(modeKind));
    // Leaves before anything in the project has been touched.
    if (!strategy) return true;

    // Squares and label letters share this one group.
    const Uuid group = Uuid::random();
    const std::vector<double> powers = MaterialTestSettings::steps(settings.minPower, settings.maxPower,
                                                                   settings.powerSteps);
    const std::vector<double> speeds = MaterialTestSettings::steps(settings.minSpeed, settings.maxSpeed,
                                                                   settings.speedSteps);
    const double pitch = settings.cell + settings.gap;
    const double left = settings.labels ? labelledLeft : plainLeft;
    std::vector<VectorPath> paths;
    std::vector<ToolpathSpec> specs;
    // Power picks the row and speed the column, so power changes along y and speed along x.
    // Squares are stored row by row: with 3 speeds, row 1, column 2 is the sixth.
    for (std::size_t i = 0; i < powers.size(); ++i)
        for (std::size_t j = 0; j < speeds.size(); ++j) {
            const double x = left + static_cast<double>(j) * pitch;
            const double y = gridBottom + static_cast<double>(i) * pitch;
            VectorPath square(Uuid::random(),
                              {{x, y}, {x + settings.cell, y}, {x + settings.cell, y + settings.cell},
                               {x, y + settings.cell}},
                              true);
            square.groupID = group;
            char name[96];
            std::snprintf(name, sizeof name, "Test %.0f%% %.0f mm/min", powers[i] * 100, speeds[j]);
            // Each square gets its own copy of the tool, which carries the power and speed under
            // test. The library's tool is not altered.
            Tool bit = squareBit;
            bit.name = name;
            bit.laserPower = powers[i];
            bit.feedRate = speeds[j];
            bit.plungeRate = speeds[j];
            // Uses the square's ID, so this has to come before the square is moved into the list.
            ToolpathSpec spec = strategy->defaultSpec(name, bit, {square.id}, model_.document().project().job);
            // Replaces the whole parameter set, so it must precede the marker set next, which
            // would otherwise be lost.
            if (squareParameters) spec.parameters = *squareParameters;
            // Records the toolpath that the test was made from. A test without a source carries no
            // marker.
            if (sourceText) spec.parameters.set(LaserTestAround::testOfKey, *sourceText);
            paths.push_back(std::move(square));
            specs.push_back(std::move(spec));
        }

    if (settings.labels) {
        const std::vector<PathCurve> curves = labelCurves(settings, powers, speeds);
        const std::vector<VectorPath> letters = TextGeometry::letterPaths(curves, group);
        // Labels take their power and speed from an engraving laser and not from the tested tool,
        // so they don't vary with the test. Without a laser of that name the first built-in one is
        // used.
        Tool labelBit = firstLaser(library, "Laser Engrave").value_or(Tool::laserDefaults().front());
        labelBit.name = "Test labels";
        // Filled in by hand, as the strategy fetched above belongs to the squares' kind and the
        // labels are a fill.
        ToolpathSpec labels;
        labels.id = Uuid::random();
        labels.name = "Test labels";
        labels.kind = ToolpathKind("laser-fill");
        labels.tool = labelBit;
        for (const VectorPath& p : letters) labels.pathIDs.push_back(p.id);
        labels.tabs = TabSettings{false, 4, 6.35, 3.175};
        if (sourceText) labels.parameters.set(LaserTestAround::labelsOfKey, *sourceText);
        paths.insert(paths.end(), letters.begin(), letters.end());
        specs.push_back(std::move(labels));
    }

    // A single mutate call, so that one undo takes away squares, labels and toolpaths together.
    model_.document().mutate("Add material test", [&](Project& p) {
        for (const VectorPath& path : paths) p.paths.push_back(path);
        for (const ToolpathSpec& spec : specs) p.toolpaths.mutate().push_back(spec);
    });
    // Selection and computing both go by ID, so they wait until the document holds the new paths
    // and toolpaths.
    IDSet selected;
    for (const VectorPath& p : paths) selected.insert(p.id);
    model_.editing().setSelection(std::move(selected));
    model_.view().setSidebarTab(SidebarTab::toolpaths);
    for (const ToolpathSpec& spec : specs) model_.generation().compute(spec.id);

    // What was added, labels and all, measured against the material.
    const Rect2 added = settings.footprint();
    const JobSetup& job = model_.document().project().job;
    // The small tolerance keeps rounding from raising an alert: an edge at 100.0000000001 still
    // fits a width of 100. Too large a test is only reported, and what was added stays.
    if (added.maxX > job.width + 1e-9 || added.maxY > job.height + 1e-9) {
        char message[256];
        std::snprintf(message, sizeof message,
                      "The grid is about %.0f \u00d7 %.0f mm, bigger than the material. Make the job larger in Job "
                      "Setup, or use fewer steps.",
                      added.width(), added.height());
        model_.messages().setAlert(
            Messages::AlertMessage{Uuid::random(), "Material test added", message, std::nullopt});
    }
    return true;
}

// Removes the test made from the given toolpath, then tidies the selection, which may still name
// deleted paths.
void Toolpaths::removeMaterialTest(const Uuid& sourceID) {
    model_.document().mutate(LaserTestAround::labels::removeUndo, [&](Project& p) { LaserTestAround::remove(sourceID, p); });
    // A new set is built from the IDs whose paths still exist, so anything else the user had
    // selected stays selected.
    IDSet kept;
    for (const Uuid& id : model_.editing().selection())
        if (model_.document().project().path(id)) kept.insert(id);
    model_.editing().setSelection(std::move(kept));
}

} // namespace quarn
