#include "QuarnPlatform/Pdf/PdfText.h"

#include <chrono>
#include <climits>
#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace quarn::pdfText {

namespace {

// Poppler reports damaged files on stderr; a chat attachment's damage is the
// user's message, not a log line.
void quiet(const std::string&, void*) {}

} // namespace

std::optional<Extracted> extract(std::span<const std::uint8_t> data, const Limits& limits) {
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    static const bool silenced = [] {
        poppler::set_debug_error_function(quiet, nullptr);
        return true;
    }();
    (void)silenced;
    // Poppler reads the buffer in place and keeps no pointer past the document.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size())));
    if (!document) return std::nullopt;
    Extracted out;
    if (document->is_locked()) return out;
    const auto start = std::chrono::steady_clock::now();
    const int pages = document->pages();
    for (int i = 0; i < pages; ++i) {
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i >= limits.maxPages || out.text.size() > limits.maxTextBytes || (i > 0 && spent > limits.maxSeconds)) {
            out.cut = true;
            break;
        }
        const std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        out.text.append(utf8.begin(), utf8.end());
        out.text += '\f';
    }
    return out;
}

} // namespace quarn::pdfText
