/*
 * Turns tagged records in a byte stream into height maps with a size and position in millimetres.
 * Relief records are tried first; if they yield no component and the budget still holds, mesh
 * records are read through the same relief decoder and then copied once for each instance record
 * that places them. Decoding, grids and copies are charged to one shared budget before the memory
 * is used. When a charge fails, modelsOverBudget is set, and the scanning loops test that flag to
 * stop.
 */
#include "QuarnCRVPlugin/Core/CrvModels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/Core/ArchiveBytes.h"
#include "QuarnCRVPlugin/Core/LzmaDecoder.h"

namespace quarn::crv {

using ModelReader = CrvModelReader;

namespace {

constexpr std::string_view reliefTag = "rlfModelRelief";
constexpr std::string_view meshTag = "cmMeshModel";
constexpr std::string_view nodeTag = "cmModelNode";
constexpr std::string_view instanceTag = "cmInstanceNode";
constexpr std::string_view meshName = "3D model";
// A relief block's head: sizes and placement before the heights.
constexpr std::uint64_t blockHead = 64;
static_assert(CrvBudget::maxUnpackedPastRate == blockHead + 4 * std::uint64_t{HeightMap::maxStoredCells},
              "past the packing rate, a relief the project holds whole still reads");

ByteView asBytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

float blockFloat(ByteView bytes, std::size_t at) { return std::bit_cast<float>(u32(bytes, at)); }

// The smallest block-averaging step that brings the grid within the stored cap.
std::optional<std::int64_t> reducedSide(std::int64_t w, std::int64_t h) {
    if (w * h <= HeightMap::maxStoredCells)
        return std::nullopt;
    // The search starts at the rounded-down square root of the excess, because a smaller step
    // could not bring the grid under the cap. It ends at the latest when the step covers the
    // longer side and one cell is left.
    const std::int64_t big = std::max(w, h);
    for (auto f = static_cast<std::int64_t>(std::sqrt(double(w) * double(h) / double(HeightMap::maxStoredCells)));;
         ++f) {
        if (f < 2)
            continue;
        const std::int64_t side = (big + f - 1) / f;
        // The caller receives only the side and derives its step from it, so the cap is tested
        // with that derived step. It can be smaller than f: for a longer side of 10 and f = 6, the
        // side is 2 and the step is 5.
        const std::int64_t step = (big + side - 1) / side;
        if (((w + step - 1) / step) * ((h + step - 1) / step) <= HeightMap::maxStoredCells)
            return side;
    }
}

// The model recorded first among those whose identifier lies wholly in [from, to).
std::optional<std::size_t> firstModelIn(ByteView bytes, std::size_t from, std::size_t to,
                                        const std::map<ObjectKey, std::size_t>& firstOf) {
    std::optional<std::size_t> best;
    // Identifiers have no fixed position here, so each byte offset is tried. The lowest model
    // index wins, not the match nearest to the start.
    for (std::size_t p = from; p + 16 <= to; ++p) {
        ObjectKey key{};
        std::memcpy(key.data(), bytes.data() + p, 16);
        const auto it = firstOf.find(key);
        if (it != firstOf.end() && (!best || it->second < *best))
            best = it->second;
    }
    return best;
}

// The placement behind an instance tag. With a budget, the copy of the grid is
// charged before it is made; `overBudget` says when that failed.
std::optional<ModelReader::Component> place(std::size_t i, ByteView bytes, const std::vector<ModelReader::MeshModel>& models,
                                            const std::map<ObjectKey, std::size_t>& firstOf, double scale,
                                            CrvBudget* budget = nullptr, bool* overBudget = nullptr) {
    const std::size_t n = bytes.size();
    // Nine doubles starting 25 bytes in end at byte 97, so this check covers all the matrix reads
    // below.
    if (i > n || n - i < 97)
        return std::nullopt;
    double m[9];
    for (std::size_t k = 0; k < 9; ++k) {
        m[k] = f64(bytes, i + 25 + 8 * k);
        if (!std::isfinite(m[k]))
            return std::nullopt;
    }
    // The matrix is stored row by row, and only a plane affine one is accepted, with 0 0 1 as its
    // last row. m[2] and m[5] are then the shift in file units.
    if (m[6] != 0 || m[7] != 0 || m[8] != 1)
        return std::nullopt;
    static constexpr std::uint8_t wide[] = {0xFF, 0xFE, 0xFF};
    const std::size_t at = findBytes(bytes, wide, i + 169, std::min(i + 625, n));
    if (at == npos)
        return std::nullopt;
    const auto name = mfcString(bytes, at);
    // The 80 bytes required after the name also cover the float read at e + 25 further down.
    if (!name || n - name->end < 80)
        return std::nullopt;
    const std::size_t e = name->end;

    std::optional<std::size_t> chosen = firstModelIn(bytes, e, std::min(e + 200, n), firstOf);
    // With a single model there is nothing to confuse, so an instance without a known identifier
    // still gets it.
    if (!chosen && models.size() == 1)
        chosen = 0;
    if (!chosen)
        return std::nullopt;
    const ModelReader::Component& model = models[*chosen].relief;
    // The caller that passes a budget must pass overBudget too, since it is written without a null
    // check.
    if (budget && !budget->take(0, model.map.values.size())) {
        *overBudget = true;
        return std::nullopt;
    }

    const double xs[2] = {model.minX, model.minX + model.width};
    const double ys[2] = {model.minY, model.minY + model.height};
    double lox = INFINITY, loy = INFINITY, hix = -INFINITY, hiy = -INFINITY;
    // All four corners are transformed because a mirror or turn can swap which one is lowest. With
    // x from 0 to 10, m[0] = -1, m[1] = 0 and a shift of 10 mm, the corners land on 10 and 0, and
    // the box still runs from 0 to 10 with a positive width. The corners are already in
    // millimetres, so only the shift is multiplied by scale.
    for (double x : xs)
        for (double y : ys) {
            const double tx = m[0] * x + m[1] * y + m[2] * scale;
            const double ty = m[3] * x + m[4] * y + m[5] * scale;
            lox = std::min(lox, tx), hix = std::max(hix, tx);
            loy = std::min(loy, ty), hiy = std::max(hiy, ty);
        }

    ModelReader::Component out;
    out.name = name->text.empty() ? std::string(meshName) : name->text;
    out.minX = lox, out.minY = loy, out.width = hix - lox, out.height = hiy - loy;
    out.map = model.map;
    const auto w = static_cast<std::size_t>(out.map.width), h = static_cast<std::size_t>(out.map.height);
    auto& v = out.map.values;
    // The box above loses the direction of the axes, so mirroring has to be applied to the
    // samples. A half turn makes both m[0] and m[4] negative and runs both flips.
    if (m[0] < 0)
        for (std::size_t r = 0; r < h; ++r)
            std::reverse(v.begin() + static_cast<std::ptrdiff_t>(r * w), v.begin() + static_cast<std::ptrdiff_t>((r + 1) * w));
    if (m[4] < 0)
        for (std::size_t r = 0; r < h / 2; ++r)
            std::swap_ranges(v.begin() + static_cast<std::ptrdiff_t>(r * w), v.begin() + static_cast<std::ptrdiff_t>((r + 1) * w),
                             v.begin() + static_cast<std::ptrdiff_t>((h - 1 - r) * w));

    // The height factor comes from the recorded height when that gives a plausible ratio: with
    // scale 1, t = 5 and a model top of 10 mm, f is 0.5. Otherwise the square root of the matrix's
    // area factor is used, so a matrix that doubles x and y also doubles the heights. A NaN in t
    // fails the test and takes the second way.
    const double t = blockFloat(bytes, e + 25);
    double f = 0;
    const double byHeight = model.top > 0 ? scale * t / model.top : 0;
    if (model.top > 0 && std::isfinite(t) && t > 0 && byHeight >= 0.01 && byHeight <= 100)
        f = byHeight;
    else
        f = std::sqrt(std::abs(m[0] * m[4] - m[1] * m[3]));
    out.depth = model.depth * f;
    out.top = model.top * f;
    return out;
}

} // namespace

std::string ModelReader::componentName(std::span<const std::uint8_t> bytes, std::size_t a) {
    std::optional<std::string> found;
    a = std::min(a, bytes.size());
    // The scan runs forward and overwrites its result, which leaves the string nearest to the tag.
    // The whole string must end by a: 5 units need 10 bytes after the 4-byte head.
    for (std::size_t s = a > 200 ? a - 200 : 0; s + 4 < a; ++s) {
        if (bytes[s] != 0xFF || bytes[s + 1] != 0xFE || bytes[s + 2] != 0xFF)
            continue;
        const std::size_t units = bytes[s + 3];
        if (units == 0 || s + 4 + 2 * units > a)
            continue;
        const auto text = utf16leToUtf8(bytes.subspan(s + 4, 2 * units));
        // A string that does not decode replaces an earlier name with an empty one, so the default
        // name is returned rather than a name from further away.
        found = text ? *text : std::string();
    }
    return found && !found->empty() ? *found : std::string("3D component");
}

std::optional<ModelReader::Component> ModelReader::relief(std::size_t r, std::span<const std::uint8_t> bytes,
                                                          double scale, const std::string& name, CrvBudget& budget,
                                                          Flags& flags) {
    const std::size_t n = bytes.size();
    if (r > n || n - r < 21)
        return std::nullopt;
    const std::uint32_t m = u32(bytes, r + 4);
    const std::uint32_t c = u32(bytes, r + 17);
    // Sizes are checked before anything is decoded. Requiring m above 64 keeps m - blockHead from
    // wrapping below, and the test on c keeps the packed bytes inside the stream.
    if (m <= 64 || m > maxReliefBytes || u32(bytes, r + 8) != 5 || c == 0 || n - r - 21 < c)
        return std::nullopt;
    if (budget.cancelled())
        throw CancelledError();
    // The output is reserved whole before decoding: charge it first.
    if (!budget.take(m, 0)) {
        flags.modelsOverBudget = true;
        return std::nullopt;
    }
    const ByteView properties = bytes.subspan(r + 12, 5), packed = bytes.subspan(r + 21, c);
    // The grid's size is known from the block's head, before the block: a plain
    // grid packs some thousandfold, so 40 KB may claim 256 MB of heights.
    const LzmaOutput head = decodeLzma(packed, properties, blockHead, budget.cancel);
    if (head.endedEarly()) {
        flags.endedEarly.push_back(name);
        return std::nullopt;
    }
    const auto nx = static_cast<std::int32_t>(u32(head.bytes, 8));
    const auto ny = static_cast<std::int32_t>(u32(head.bytes, 12));
    if (nx < 2 || ny < 2)
        return std::nullopt;
    const std::uint64_t cells = std::uint64_t(nx) * std::uint64_t(ny);
    // The claimed grid must fit in the block, which keeps the height reads below in bounds. A grid
    // of 100 by 100 needs m to be at least 40,064. Dividing the block size avoids multiplying a
    // cell count taken from the file.
    if ((m - blockHead) / 4 < cells)
        return std::nullopt;
    // The inner min keeps the subtraction from wrapping if the cells used already exceed the
    // limit. The cells are only compared here; they are charged after the block has proved to hold
    // a usable relief.
    if (cells > budget.cellLimit - std::min(budget.heightCells, budget.cellLimit) || !budget.takeUnpacked(m, c)) {
        flags.modelsOverBudget = true;
        return std::nullopt;
    }
    const LzmaOutput decoded = decodeLzma(packed, properties, m, budget.cancel);
    // A stream that ran out is damaged: the model is left out, with the note.
    if (decoded.endedEarly()) {
        flags.endedEarly.push_back(name);
        return std::nullopt;
    }
    const ByteView block = decoded.bytes;

    auto valid = [](float v) { return std::isfinite(v) && v < 9'000'000.0f; };
    std::optional<float> lo;
    // The top starts at 0, so a grid wholly below zero is measured up to zero. Samples from -5 to
    // -2 give a range of 5, and the highest one becomes 0.6.
    float hi = 0;
    for (std::uint64_t k = 0; k < cells; ++k) {
        const float v = blockFloat(block, blockHead + 4 * k);
        if (!valid(v))
            continue;
        lo = lo ? std::min(*lo, v) : v;
        hi = std::max(hi, v);
    }
    // Without a valid sample or a positive range there is nothing to scale, and height() would
    // divide by zero.
    if (!lo || !(*lo < hi))
        return std::nullopt;
    // The full grid is charged, even when it is reduced below.
    if (!budget.take(0, cells)) {
        flags.modelsOverBudget = true;
        return std::nullopt;
    }
    const float range = hi - *lo;
    // Row j counts up from the bottom; the block stores the top row first.
    auto height = [&](std::int64_t j, std::int64_t x) {
        const float v = blockFloat(block, blockHead + 4 * (std::uint64_t(ny - 1 - j) * std::uint64_t(nx) + std::uint64_t(x)));
        return ((valid(v) ? v : 0.0f) - *lo) / range;
    };
    Component out;
    out.name = name;
    if (const auto side = reducedSide(nx, ny)) {
        // Averaged straight from the block, as ReliefDetail::downsample averages
        // a full map, so a big grid is never held twice.
        const std::int64_t f = (std::max<std::int64_t>(nx, ny) + *side - 1) / *side;
        const std::int64_t w = (nx + f - 1) / f, h = (ny + f - 1) / f;
        std::vector<float> values(static_cast<std::size_t>(w * h), 0.f);
        for (std::int64_t i = 0; i < h; ++i)
            for (std::int64_t jj = 0; jj < w; ++jj) {
                double sum = 0;
                std::int64_t n = 0;
                // Blocks at the far edges may be partial, so the sum is divided by the samples
                // actually counted. With 10 columns and f = 4 there are 3 blocks, and the last
                // covers columns 8 and 9 only.
                for (std::int64_t row = f * i; row < std::min<std::int64_t>(f * (i + 1), ny); ++row)
                    for (std::int64_t col = f * jj; col < std::min<std::int64_t>(f * (jj + 1), nx); ++col) {
                        sum += height(row, col);
                        ++n;
                    }
                values[static_cast<std::size_t>(i * w + jj)] = static_cast<float>(sum / double(n));
            }
        out.map = HeightMap(w, h, std::move(values));
        flags.reduced.push_back({name, nx, ny, out.map.width, out.map.height});
    } else {
        std::vector<float> values(cells);
        for (std::int64_t j = 0; j < ny; ++j) {
            float* row = values.data() + j * std::int64_t{nx};
            for (std::int64_t x = 0; x < nx; ++x)
                row[x] = height(j, x);
        }
        out.map = HeightMap(nx, ny, std::move(values));
    }
    // Position and size are in file units in the block's head; scale brings them to millimetres,
    // as it does the heights.
    out.minX = blockFloat(block, 40) * scale;
    out.minY = blockFloat(block, 44) * scale;
    out.width = blockFloat(block, 24) * scale;
    out.height = blockFloat(block, 28) * scale;
    out.depth = (double(hi) - double(*lo)) * scale;
    out.top = double(hi) * scale;
    return out;
}

std::optional<ModelReader::Component> ModelReader::instance(std::size_t at, std::span<const std::uint8_t> bytes,
                                                            const std::vector<MeshModel>& models, double scale) {
    std::map<ObjectKey, std::size_t> firstOf;
    // try_emplace keeps the first index when an identifier repeats. No budget is passed on here,
    // so the copied grid is not charged.
    for (std::size_t k = 0; k < models.size(); ++k)
        firstOf.try_emplace(models[k].id, k);
    return place(at, bytes, models, firstOf, scale);
}

ModelReader::Models ModelReader::components(std::span<const std::uint8_t> bytes, double scale, CrvBudget* budget) {
    CrvBudget local;
    CrvBudget& work = CrvBudget::givenOr(budget, local, bytes.size());
    Models out;
    const ByteView tag = asBytes(reliefTag);
    for (std::size_t h = findBytes(bytes, tag, 0); h != npos; h = findBytes(bytes, tag, h + tag.size())) {
        if (work.cancelled())
            throw CancelledError();
        auto component = relief(h + tag.size(), bytes, scale, componentName(bytes, h), work, out.flags);
        // The flag has to be tested as well as the result, because an absent component alone means
        // only that this record was skipped.
        if (out.flags.modelsOverBudget)
            break;
        if (component)
            out.components.push_back(std::move(*component));
    }
    if (out.components.empty() && !out.flags.modelsOverBudget) {
        // The same budget is passed on, so work already spent on failed reliefs still counts. Only
        // the endedEarly notes need carrying over: a reduced entry is added just before a relief
        // succeeds, and here none did.
        Models meshes = meshModels(bytes, scale, &work);
        // Reliefs left out as damaged keep their notes.
        meshes.flags.endedEarly.insert(meshes.flags.endedEarly.begin(), out.flags.endedEarly.begin(),
                                       out.flags.endedEarly.end());
        return meshes;
    }
    return out;
}

ModelReader::Models ModelReader::meshModels(std::span<const std::uint8_t> bytes, double scale, CrvBudget* budget) {
    CrvBudget local;
    CrvBudget& work = CrvBudget::givenOr(budget, local, bytes.size());
    Models out;
    // Node tag ends, found in one forward pass: each mesh pairs with the last
    // node that ends before it starts.
    std::vector<std::size_t> nodeEnds;
    const ByteView node = asBytes(nodeTag);
    for (std::size_t h = findBytes(bytes, node, 0); h != npos; h = findBytes(bytes, node, h + 1))
        nodeEnds.push_back(h + node.size());

    std::vector<MeshModel> models;
    const ByteView mesh = asBytes(meshTag);
    for (std::size_t h = findBytes(bytes, mesh, 0); h != npos; h = findBytes(bytes, mesh, h + mesh.size())) {
        if (work.cancelled())
            throw CancelledError();
        // nodeEnds is in ascending order from the forward scan, which the binary search relies on.
        // A node tag that ends exactly where the mesh tag starts still counts as before it.
        const auto after = std::upper_bound(nodeEnds.begin(), nodeEnds.end(), h);
        if (after == nodeEnds.begin())
            continue;
        const std::size_t nodeEnd = *(after - 1);
        // The identifier is the 16 bytes that start 4 bytes past the node tag, hence 20.
        if (bytes.size() - nodeEnd < 20)
            continue;
        auto model = relief(h + mesh.size(), bytes, scale, std::string(meshName), work, out.flags);
        if (out.flags.modelsOverBudget)
            break;
        if (!model)
            continue;
        MeshModel recorded;
        std::memcpy(recorded.id.data(), bytes.data() + nodeEnd + 4, 16);
        recorded.relief = std::move(*model);
        models.push_back(std::move(recorded));
    }
    if (models.empty())
        return out;

    std::map<ObjectKey, std::size_t> firstOf;
    for (std::size_t k = 0; k < models.size(); ++k)
        firstOf.try_emplace(models[k].id, k);
    const ByteView instanceBytes = asBytes(instanceTag);
    // Placement needs the complete model list, so it runs after the mesh scan. A model placed
    // twice gives two components, and one that no instance refers to gives none. place() sets the
    // flag that this condition tests.
    for (std::size_t h = findBytes(bytes, instanceBytes, 0); h != npos && !out.flags.modelsOverBudget;
         h = findBytes(bytes, instanceBytes, h + 1)) {
        if (work.cancelled())
            throw CancelledError();
        // Each placement holds its own copy of the grid.
        auto placed = place(h + instanceBytes.size(), bytes, models, firstOf, scale, &work, &out.flags.modelsOverBudget);
        if (placed)
            out.components.push_back(std::move(*placed));
    }
    return out;
}

} // namespace quarn::crv
