#include "QuarnPlatform/Pdf/PdfText.h"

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

std::optional<std::string> extract(std::span<const std::uint8_t> data) {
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
    if (document->is_locked()) return std::string();
    std::string text;
    for (int i = 0; i < document->pages(); ++i) {
        const std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        text.append(utf8.begin(), utf8.end());
        text += '\f';
    }
    return text;
}

} // namespace quarn::pdfText
