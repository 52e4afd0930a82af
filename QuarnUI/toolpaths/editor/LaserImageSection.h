#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnUI/trace/ImageTraceSheet.h"

namespace quarn {

class Project;

// The section "Picture" of a picture engraving: which placed picture the
// toolpath burns, its size, the pass-through line spacing and the nudge
// towards pass-through for a black-and-white picture.
class LaserImageSection : public QWidget {
    Q_OBJECT
public:
    // What decoding found: the pixel size, and whether every pixel is pure black or white.
    struct Source {
        std::int64_t width = 0, height = 0;
        bool bilevel = false;
        bool operator==(const Source&) const = default;
    };
    // Kept by the editor across rebuilds of its rows, keyed by the picture's id.
    struct Described {
        std::optional<Uuid> pictureID;
        std::optional<Source> source;
        bool running = false;
        // The editor that keeps this record; answers for a closed editor are dropped.
        QPointer<QObject> owner;
    };
    using Executor = std::function<void(std::function<void()>)>;

    // Image to Vectors opens over the editor from here.
    using Facets = ImageTraceSheet::Facets;

    LaserImageSection(Facets facets, ToolpathSpec& spec, Described& described, std::function<void()> changed,
                      Executor executor = {}, QWidget* parent = nullptr);

    // The first of the toolpath's vectors that frames a placed picture, with the frame's bounds.
    static std::optional<std::pair<PlacedImage, Rect2>> picture(const ToolpathSpec& spec, const Project& project);
    // Decodes (at most 8192 pixels a side) and describes; none when it does not decode.
    static std::optional<Source> describe(const PlacedImage& image);

private:
    void describeSource();

    Facets facets_;
    ToolpathSpec& spec_;
    Described& described_;
    std::function<void()> changed_;
    Executor executor_;
};

} // namespace quarn
