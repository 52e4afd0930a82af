// Barcodes on the design: drawing their bars and caption, and adding them.
#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

std::vector<VectorPath> Texts::barcodePaths(const BarcodeSettings& settings, const std::string& content,
                                               Vec2 center, const Uuid& group) {
    const BarcodeSymbol symbol = BarcodeSymbol::encode(settings.kind, content, settings.ecc);
    std::vector<VectorPath> out = Barcode::paths(symbol, settings, center, group);
    if (barcodeKind::isLinear(settings.kind) && settings.humanReadable) {
        const double h = Barcode::size(symbol, settings).second;
        // The caption is a fifth of the bar height but at least 1: bars of 20 give 4, bars of 3
        // give 1 instead of 0.6.
        const double k = std::max(1.0, 0.2 * settings.barHeight);
        // Past the symbol's low edge come a gap of half k and then k for the letters. With
        // center.y 50, h 20 and k 4 the origin is at 50 - 10 - 2 - 4 = 34.
        const Vec2 origin{center.x, center.y - h / 2 - k / 2 - k};
        const std::vector<PathCurve> caption =
            TextGeometry::outlines(Barcode::humanReadableText(settings.kind, content), "Helvetica", false, false, k,
                                   TextAlignment::center, origin);
        // The letters take the bars' group, so caption and symbol belong together.
        for (VectorPath& p : TextGeometry::letterPaths(caption, group)) out.push_back(std::move(p));
    }
    return out;
}

std::optional<std::string> Texts::addBarcode(const BarcodeSettings& settings) {
    const std::string content =
        TextFields::substitute(settings.content, model_.fields().fieldValues(document_.project()));
    const Uuid group = Uuid::random();
    const Vec2 center{document_.project().job.width / 2, document_.project().job.height / 2};
    std::vector<VectorPath> paths;
    // Drawn before the project is touched: a failure returns its message and leaves the design as
    // it was.
    try {
        paths = barcodePaths(settings, content, center, group);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    if (paths.empty()) return std::string("Nothing to draw.");
    // Bars and block go in through one mutate call, so neither is left without the other. The
    // block keeps the settings with their unsubstituted content beside the text that was drawn.
    document_.mutate("Add " + std::string(barcodeKind::label(settings.kind)), [&](Project& p) {
        for (const VectorPath& v : paths) p.paths.push_back(v);
        std::vector<BarcodeBlock> list = p.barcodes();
        list.push_back(BarcodeBlock{group, settings, content, center});
        p.setBarcodes(list);
    });
    Project::IDSet ids;
    for (const VectorPath& v : paths) ids.insert(v.id);
    model_.editing().setSelection(std::move(ids));
    // No message means the barcode was added.
    return std::nullopt;
}

} // namespace quarn
