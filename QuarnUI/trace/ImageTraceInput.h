#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace quarn {

// A picture offered by the clipboard or a drop: a local file for the sheet to
// read, or the bytes of a picture (PNG when made here) with the name shown.
struct ImageTraceInput {
    enum class Kind { file, bitmap };
    Kind kind = Kind::bitmap;
    std::string path;               // file: a local path
    std::vector<std::uint8_t> data; // bitmap: PNG bytes
    std::string name;               // bitmap: "Pasted image" or "Dropped image"

    bool operator==(const ImageTraceInput&) const = default;

    static ImageTraceInput file(std::string path) { return {Kind::file, std::move(path), {}, {}}; }
    static ImageTraceInput bitmap(std::vector<std::uint8_t> data, std::string name) {
        return {Kind::bitmap, {}, std::move(data), std::move(name)};
    }

    // Remote URLs are never fetched: only local files count.
    static std::optional<ImageTraceInput> pasted(const QMimeData& mime);
    // Formats are tried in the offer's order; the first image format decides.
    static std::optional<ImageTraceInput> dropped(const QMimeData& mime);
    // Whether a drop offers a local file or a picture at all; others are refused.
    static bool acceptsDrop(const QMimeData& mime);
    // Any picture the decoders read, as PNG; nothing when it cannot be read.
    static std::optional<std::vector<std::uint8_t>> png(const std::vector<std::uint8_t>& bytes);
};

} // namespace quarn
