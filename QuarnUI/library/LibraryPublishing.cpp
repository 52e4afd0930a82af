/*
 * Publishes a My Library item to the signed-in server. The design file and a preview picture are
 * read or drawn first, and a failure there reports through `done` before the model is marked busy.
 * The submission then goes to the session, whose callbacks update the busy text, remember the
 * published design and pass on the result. Those callbacks can outlive the model, so each checks a
 * shared life marker before touching it.
 */
#include <fstream>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "QuarnUI/look/OutsideTextWidgets.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/library/LibraryModel.h"

namespace quarn {

namespace {

// Returns nothing if the file cannot be opened or reading breaks. An empty file gives an empty
// string instead, which is why the preview is also tested for emptiness.
std::optional<std::string> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

} // namespace

// Builds the upload's file name from title and format. "Oak Sign (v2)!" with "SVG" splits into
// "Oak", "Sign" and "v2" and gives "Oak-Sign-v2.svg". A hyphen in the title splits too and returns
// as the joiner, so runs of them shrink to one.
std::string LibraryModel::uploadName(const std::string& title, const std::string& format) {
    // Letters and numbers of any script stay, "-" and "_" too; every other character splits.
    std::vector<std::string> pieces(1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
    const auto length = static_cast<std::int32_t>(title.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t from = i;
        UChar32 c = 0;
        // Advances i past one whole character, so the loop has no step of its own. Malformed UTF-8
        // gives a negative c, which fails the test below and splits like punctuation.
        U8_NEXT(bytes, i, length, c);
        const bool kept = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (c == '_' || kept) {
            pieces.back().append(title, static_cast<std::size_t>(from), static_cast<std::size_t>(i - from));
        } else if (!pieces.back().empty()) {
            pieces.emplace_back();
        }
    }
    std::string name;
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        if (!name.empty()) name += '-';
        name += piece;
    }
    // A title made of nothing but punctuation leaves no pieces, and a bare extension would be no
    // usable name.
    if (name.empty()) {
        name = "design";
    } else {
        // The first 80 characters, never cutting one in half.
        std::int32_t at = 0, count = 0;
        const auto* kept = reinterpret_cast<const std::uint8_t*>(name.data());
        const auto size = static_cast<std::int32_t>(name.size());
        // Counts code points, not bytes: 80 two-byte letters keep all 160 bytes.
        while (at < size && count < 80) {
            U8_FWD_1(kept, at, size);
            ++count;
        }
        name.resize(static_cast<std::size_t>(at));
    }
    std::string lower = format;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return name + "." + lower;
}

void LibraryModel::share(const LibraryDesign& item, const std::string& title, const std::string& summary,
                         const std::string& category, const std::string& license,
                         const std::vector<std::string>& tags, CloudDone<CloudDesign> done) {
    // Holds `done` by reference, which works because it is called just within this function, not
    // from the callbacks.
    const auto fail = [&done](std::exception_ptr error) { done(CloudResult<CloudDesign>{std::nullopt, error}); };
    if (!server_ || !account_) return fail(std::make_exception_ptr(CloudError::notSignedIn()));
    const std::optional<std::filesystem::path> path = store_->fileURL(item);
    std::optional<std::string> file = path ? readBytes(*path) : std::nullopt;
    if (!file) return fail(std::make_exception_ptr(CatalogError::missingFile(item.file)));
    std::optional<std::string> preview = readBytes(store_->thumbnailURL(item));
    // A missing or empty thumbnail is replaced by one drawn from the design's own vectors. If that
    // fails too, sharing stops.
    if (!preview || preview->empty()) {
        preview.reset();
        if (const auto importer = importers_.importerForExtension(item.format)) {
            try {
                const ImportedVectors vectors = importer->importVectors(*file, item.title + "." + item.format);
                const auto png = services_.painter
                                     ? VectorThumbnail::png(vectors.paths, 160, 2, 0.08, *services_.painter)
                                     : VectorThumbnail::png(vectors.paths, 160, 2, 0.08);
                if (png) preview = std::string(png->begin(), png->end());
            } catch (...) {
                // The importer's own error says less than "no vectors" does here.
            }
        }
        if (!preview) return fail(std::make_exception_ptr(CatalogError::noVectors(item.title)));
    }
    setBusy("Sharing " + OutsideText::name(title).isolated().toStdString() + "…");
    CloudSubmission submission;
    submission.title = title;
    submission.summary = summary;
    submission.category = category;
    submission.license = license;
    submission.tags = tags;
    submission.filename = uploadName(title, item.format);
    submission.file = std::move(*file);
    submission.thumbnailPNG = std::move(*preview);
    submission.width = item.width;
    submission.height = item.height;
    // Lets callbacks find out whether the model still exists; a captured `this` alone could not
    // tell.
    const std::weak_ptr<bool> alive = alive_;
    TaskQueue* main = services_.main;
    // The session at the start of the upload is kept, since server_ may change before the result
    // arrives.
    const std::shared_ptr<CloudSession> session = server_;
    session->publish(
        std::move(submission),
        [this, alive, main](const std::string& step) {
            // Progress is passed to the main queue, and the life check runs there, right before
            // the model is used.
            main->post([this, alive, step] {
                if (!alive.expired()) setBusy(step);
            });
        },
        [this, alive, session, done](CloudResult<CloudDesign> r) {
            if (alive.expired()) return;
            // A design published to a server that is no longer current is not remembered, though
            // the caller still gets the result.
            if (r.value && server_ == session) remember({*r.value});
            // Cleared on success and failure alike, and before `done`, so the caller finds the
            // model idle.
            setBusy(std::nullopt);
            done(std::move(r));
        },
        onMain());
}

} // namespace quarn
