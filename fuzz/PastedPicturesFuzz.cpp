#include "FuzzTarget.h"

#include <algorithm>
#include <memory>
#include <string>

#include <QByteArray>
#include <QMimeData>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/trace/ImageTraceInput.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnUI/trace/ImageTraceSheetModel.h"

// Pictures pasted or dropped for tracing or placing: the bytes offered under
// a picture type the first byte picks, as the trace sheet takes them from the
// clipboard or a drop (turned into PNG) and decodes them, and as a paste
// places them (decoded as they came). Nothing decoded passes its side.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    static const bool installed = [] {
        installInProcessReading();
        return true;
    }();
    (void)installed;
    if (size == 0) return 0;
    static const char* const types[] = {"image/png", "image/jpeg", "image/tiff", "image/webp",
                                        "image/gif", "image/bmp",  "image/heic", "image/x-unknown"};
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    QMimeData mime;
    mime.setData(types[data[0] % 8], QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    auto decodes = [](const std::vector<std::uint8_t>& picture, std::int64_t side) {
        try {
            const GrayImage image = GrayImage::decode(picture, side);
            if (std::max(image.width, image.height) > side) __builtin_trap();
        } catch (const Error&) {
        }
    };
    (void)ImageTraceInput::acceptsDrop(mime);
    for (const auto& input : {ImageTraceInput::pasted(mime), ImageTraceInput::dropped(mime)})
        if (input && input->kind == ImageTraceInput::Kind::bitmap) decodes(input->data, ImageTraceSheetModel::maxSide);
    decodes(bytes, Editing::placedPictureMaxSide);
    return 0;
}
