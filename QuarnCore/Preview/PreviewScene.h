#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Preview/PreviewMesh.h"
#include "QuarnCore/Project/JobSetup.h"

// The fixed parts of the 3D preview scene as plain numbers: the frame that
// maps the job's millimetres into the scene's metres (y up), the camera, the
// spoilboard and the dimension drawing. The renderer turns them into GPU work.
namespace quarn::PreviewScene {

using Vec3 = std::array<float, 3>;

inline constexpr Vec3 woodSide{0.78f, 0.62f, 0.42f};
inline constexpr Vec3 spoilboardColor{0.6f, 0.56f, 0.48f};

// Where a job point (mm, z up, 0 at the top) lands in the scene (m, y up).
Vec3 jobToScene(const JobSetup& job, double x, double y, double z);
// The larger of width and height in metres.
float sceneSize(const JobSetup& job);

struct Camera {
    float fieldOfViewY = 50; // degrees
    float nearPlane = 0;     // m
    float farPlane = 0;      // m
    float distance = 0;      // m from the origin
    Vec3 position{};         // looks at the origin, up (0, 1, 0)
};
// Aspect is width / height; below 0.2 it counts as 0.2.
Camera makeCamera(const JobSetup& job, float aspect);

struct DirectionalLight {
    Vec3 position{}; // shines from here towards the origin
    float intensity = 0;
};
std::array<DirectionalLight, 2> lights(const JobSetup& job);

// mm beyond each edge of the material.
double spoilboardMargin(const JobSetup& job);
MeshDescriptor spoilboardDescriptor(const JobSetup& job);

} // namespace quarn::PreviewScene

namespace quarn::PreviewDimensions {

enum class Tone { grey, red, blue };
enum class Align { start, centre, end };

// A thin box of the drawing, in the job frame (mm).
struct Box {
    std::array<double, 3> centre{};
    std::array<double, 3> size{};
    Tone tone = Tone::grey;
};
// A text placed by its bounds: `anchor` is where its `alignX`/`alignY` edge goes.
struct Label {
    std::string text;
    std::array<double, 3> anchor{};
    Align alignX = Align::start;
    Align alignY = Align::start;
    Tone tone = Tone::grey;
    double fontSize = 0; // mm
    bool bold = false;
};
struct Drawing {
    std::vector<Box> boxes;
    std::vector<Label> labels;
};

double fontSize(double longerSide);
double lineWidth(double longerSide);
// Tick spacing in mm for a longer side and mm per display unit.
double tickSpacing(double longerSide, double unit);
// Tick positions along an axis of `length` with its zero at `zero`.
std::vector<double> ticks(double length, double zero, double spacing);
// A coordinate in mm as display-unit text without trailing zeros.
std::string format(double mm, double unit);
// The rulers, and the selection's size when there is a selection.
Drawing make(const JobSetup& job, const std::optional<Rect2>& selection);
// The selection to measure: none when empty or inverted.
std::optional<Rect2> measuredSelection(const Rect2& bounds);

} // namespace quarn::PreviewDimensions
