#pragma once

// Files the reading program's tests hand it: PNGs written row by row with
// libpng, so a test never holds a huge picture whole, and PDFs of one page
// whose cross-reference numbers a test may write as it likes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <string>
#include <vector>

#include <png.h>

namespace quarn::testing {

// The reading programs (tavren-reader) this process runs, by /proc.
inline std::vector<pid_t> readersOfThisProcess() {
    std::vector<pid_t> found;
    std::error_code failed;
    for (std::filesystem::directory_iterator it("/proc", failed), end; !failed && it != end; it.increment(failed)) {
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("(tavren-reader)") == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid()) found.push_back(pid_t(std::stol(it->path().filename().string())));
    }
    return found;
}

// The resident bytes of those programs, summed.
inline std::int64_t readersResidentBytes() {
    std::int64_t sum = 0;
    for (const pid_t program : readersOfThisProcess()) {
        std::ifstream statm("/proc/" + std::to_string(program) + "/statm");
        std::int64_t size = 0, resident = 0;
        if (statm >> size >> resident) sum += resident * ::sysconf(_SC_PAGESIZE);
    }
    return sum;
}

struct StreamedPng {
    std::uint32_t width = 1, height = 1;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    int compression = 1;
    std::size_t textPadding = 0; // bytes of a text chunk before the pixels
};

// A PNG of white (opaque where it has alpha) rows.
inline std::vector<std::uint8_t> streamedPng(const StreamedPng& how) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* into = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            into->insert(into->end(), data, data + n);
        },
        nullptr);
    png_set_compression_level(png, how.compression);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, how.width, how.height, how.bitDepth, how.colourType,
                 how.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::string text(how.textPadding, 'x');
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>("Comment");
    chunk.text = text.data();
    chunk.text_length = text.size();
    if (how.textPadding > 0) png_set_text(png, info, &chunk, 1);
    png_write_info(png, info);
    const int passes = how.interlaced ? png_set_interlace_handling(png) : 1;
    const std::size_t channels = how.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    std::vector<png_byte> row(std::size_t(how.width) * channels * std::size_t(how.bitDepth / 8), 0xFF);
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < how.height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PDF of `objects` (numbered from 1, the first the catalog) whose
// cross-reference subsection header and trailer are given whole, so a number
// can sit behind a comment.
inline std::vector<std::uint8_t> pdfOf(const std::vector<std::string>& objects, const std::string& subsection,
                                       const std::string& trailer) {
    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n" + subsection + "\n0000000000 65535 f \n";
    for (const std::size_t at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        file += line;
    }
    file += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<std::uint8_t>(file.begin(), file.end());
}

// A PDF of `objects` whose objects are found through a cross-reference
// stream of entries `widths` bytes wide, with `dictionary` (its /Index, or
// something of its /Size or /W written another way) added to the stream's
// dictionary; its entries are `rows` when given.
inline std::vector<std::uint8_t> pdfWithXrefStream(const std::vector<std::string>& objects, const std::string& dictionary,
                                                   const std::string& widths = "1 4 1",
                                                   const std::string* rows = nullptr) {
    std::string file = "%PDF-1.5\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    std::string entries;
    const auto entry = [&entries](int type, std::size_t offset, int generation) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8) entries += char((offset >> shift) & 0xff);
        entries += char(generation);
    };
    entry(0, 0, 255);
    for (const std::size_t at : offsets) entry(1, at, 0);
    entry(1, xref, 0);
    if (rows) entries = *rows;
    const std::string size = dictionary.find("/Size") == std::string::npos ? " /Size " + std::to_string(objects.size() + 2) : "";
    const std::string w = dictionary.find("/W") == std::string::npos ? " /W [" + widths + "]" : "";
    file += std::to_string(objects.size() + 1) + " 0 obj\n<< /Type /XRef" + size + w + " /Root 1 0 R /Length " +
            std::to_string(entries.size()) + " " + dictionary + " >>\nstream\n" + entries + "\nendstream\nendobj\n";
    file += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<std::uint8_t>(file.begin(), file.end());
}

// The five objects of one page whose content stream is `content` with
// `streamDictionary` added to its dictionary, in Helvetica.
inline std::vector<std::string> pageWithContent(const std::string& streamDictionary, const std::string& content) {
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + streamDictionary + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
}

// A one-page PDF drawing `text`.
inline std::vector<std::uint8_t> pdfSaying(const std::string& text) {
    return pdfOf(pageWithContent("", "BT /F1 12 Tf 20 100 Td (" + text + ") Tj ET"), "0 6", "<< /Size 6 /Root 1 0 R >>");
}

} // namespace quarn::testing
