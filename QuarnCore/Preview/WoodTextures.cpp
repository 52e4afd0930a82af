/*
 * Leads from a species and cut to a photo file, then to its decoded pixels, and for the 2D design
 * on to a finished mirrored tile. Photos are cached by path and tiles by species, cut and grain,
 * both in one process-wide store behind a single mutex. The lock is held only for short lookups
 * and stores; searching folders, decoding and scaling run outside it. A miss at any stage returns
 * none and stores nothing.
 */
#include "QuarnCore/Preview/WoodTextures.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Project/JobSetup.h"

namespace quarn::WoodTextures {

namespace {

struct Shared {
    std::mutex lock;
    std::vector<std::filesystem::path> folders;
    std::map<std::filesystem::path, std::shared_ptr<const WoodTexture>> cache;
    std::map<std::string, CanvasTile> tiles;
    std::atomic<int> decodes{0};
};

// Built on first use, and C++ makes that first construction thread-safe.
Shared& shared() {
    static Shared s;
    return s;
}

std::shared_ptr<const WoodTexture> load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Counted before decoding, so a file that opens but fails to decode counts too, while one that
    // cannot be opened does not.
    ++shared().decodes;
    auto decoded = ImageCodec::current()->decodeColor(bytes, maxPhotoPixels);
    if (!decoded || decoded->width < 1 || decoded->height < 1) return nullptr;
    auto t = std::make_shared<WoodTexture>();
    t->width = static_cast<int>(decoded->width);
    t->height = static_cast<int>(decoded->height);
    t->pixels = std::move(decoded->rgba);
    // The photo is drawn over opaque white: its own alpha carries nothing.
    for (std::size_t k = 3; k < t->pixels.size(); k += 4) t->pixels[k] = 255;
    t->mmAcross = 265;
    return t;
}

} // namespace

void setFolders(std::vector<std::filesystem::path> folders) {
    std::lock_guard guard(shared().lock);
    shared().folders = std::move(folders);
}

std::vector<std::filesystem::path> folders() {
    std::lock_guard guard(shared().lock);
    return shared().folders;
}

std::optional<std::filesystem::path> url(WoodSpecies species, SawCut cut) {
    const auto dirs = folders();
    // Names are the outer loop: an exact-cut photo in the last folder wins over a general one in
    // the first.
    for (const std::string& name : WoodTexture::candidateNames(species, cut))
        for (const auto& dir : dirs) {
            // The error_code overload does not throw, so a folder that cannot be read just counts
            // as having no photo.
            std::error_code ec;
            const auto file = dir / (name + ".jpg");
            if (std::filesystem::is_regular_file(file, ec)) return file;
        }
    return std::nullopt;
}

std::optional<WoodTexture> texture(WoodSpecies species, SawCut cut, GrainDirection grain) {
    // url() takes the same non-recursive mutex through folders(), so calling it while holding the
    // lock would deadlock.
    const auto file = url(species, cut);
    if (!file) return std::nullopt;
    std::shared_ptr<const WoodTexture> found;
    {
        std::lock_guard guard(shared().lock);
        if (const auto it = shared().cache.find(*file); it != shared().cache.end()) found = it->second;
    }
    if (!found) {
        // Decoded without the lock: two threads may both load, the later store wins.
        found = load(*file);
        if (!found) return std::nullopt;
        std::lock_guard guard(shared().lock);
        shared().cache[*file] = found;
    }
    // A full copy, pixels included, so that the grain can be set without touching the cached
    // photo, which has no grain of its own.
    WoodTexture t = *found;
    t.grain = grain;
    return t;
}

std::optional<CanvasTile> canvasTile(const JobSetup& job) {
    const SawCut cut = job.effectiveCut();
    const std::string key = std::string(job.species.rawValue()) + "-" + std::string(cut.rawValue()) + "-" +
                            (job.grainDirection == GrainDirection::y ? "y" : "x");
    {
        std::lock_guard guard(shared().lock);
        if (const auto it = shared().tiles.find(key); it != shared().tiles.end()) return it->second;
    }
    const std::optional<WoodTexture> wood = texture(job.species, cut, job.grainDirection);
    if (!wood) return std::nullopt;
    auto image = wood->tileImage(canvasTileMaxSide);
    if (!image) return std::nullopt;
    CanvasTile tile;
    tile.image = std::make_shared<const WoodTexture::TileImage>(std::move(*image));
    // One repeat is the photo plus its mirror image, hence twice the width. A 3000 × 2000 photo
    // gives 530 mm by about 353.3 mm.
    const double a = 2 * wood->mmAcross, b = a * wood->height / wood->width;
    // Swapped for grain along y, to match the turned image from tileImage().
    tile.periodX = job.grainDirection == GrainDirection::y ? b : a;
    tile.periodY = job.grainDirection == GrainDirection::y ? a : b;
    const StockLighting::Rgb average = wood->averageColor();
    // The weights add up to 1, so white gives 1 and black 0; they are applied to the sRGB values
    // as stored.
    tile.luminance = 0.2126 * average.r + 0.7152 * average.g + 0.0722 * average.b;
    std::lock_guard guard(shared().lock);
    shared().tiles[key] = tile;
    return tile;
}

int decodeCount() { return shared().decodes.load(); }

} // namespace quarn::WoodTextures
