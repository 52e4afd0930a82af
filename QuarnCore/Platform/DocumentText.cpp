/*
 * Holds the one document reader the whole process shares, starting with one that refuses every PDF
 * as readerMissing.
 */
#include "QuarnCore/Platform/DocumentText.h"

#include <mutex>

namespace quarn {

namespace {

class NoDocumentText final : public DocumentText {
public:
    ReadResult<DocumentTextRead> pdfText(std::span<const std::uint8_t>, const DocumentTextLimits&) const override {
        return PictureRefusal::readerMissing;
    }
};

std::mutex installedMutex;
std::shared_ptr<const DocumentText>& installed() {
    static std::shared_ptr<const DocumentText> reader = std::make_shared<NoDocumentText>();
    return reader;
}

} // namespace

std::shared_ptr<const DocumentText> DocumentText::current() {
    // The shared pointer is copied under the lock, so a caller keeps its reader alive even if
    // install() replaces it meanwhile.
    std::lock_guard lock(installedMutex);
    return installed();
}

void DocumentText::install(std::shared_ptr<const DocumentText> reader) {
    std::lock_guard lock(installedMutex);
    // Null brings the refusing reader back, so current() never returns null.
    installed() = reader ? std::move(reader) : std::make_shared<NoDocumentText>();
}

} // namespace quarn
