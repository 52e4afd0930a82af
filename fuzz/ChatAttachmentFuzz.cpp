#include "FuzzTarget.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnUI/assistant/ChatAttachmentLoader.h"

// Bytes as a dropped picture, HEIC photo, PDF or text file (the first byte
// picks the name): a result always, an attachment only within its limits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        quarn::installInProcessReading();
        return true;
    }();
    (void)installed;
    if (size == 0) return 0;
    static const char* const names[] = {"in.png", "in.heic", "in.pdf", "in.txt"};
    const std::string name = names[data[0] % 4];
    const quarn::ChatAttachment::Bytes bytes(data + 1, data + size);
    const auto result = quarn::ChatAttachmentLoader::load(bytes, name);
    if (const auto* a = std::get_if<quarn::ChatAttachment>(&result)) {
        if (a->name != name) std::abort();
        if (a->isImage() && a->byteCount() > std::size_t(quarn::ChatAttachmentLimits::maxImageBytes)) std::abort();
        if (a->pdfText && a->pdfText->size() > 262'144 + 64) std::abort();
    }
    return 0;
}
