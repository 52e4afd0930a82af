#include "QuarnCore/Import/SVG/XmlLegacyEncodings.h"

#include <array>
#include <cstdint>
#include <memory>

#include <expat.h>
#include <unicode/ucnv.h>

namespace quarn {

namespace {

// One converter per document; expat hands it back to `convert` and `release`.
struct LegacyDecoder {
    UConverter* converter = nullptr;
    std::array<int, 256> length{}; // bytes of a character by its first byte

    ~LegacyDecoder() {
        if (converter) ucnv_close(converter);
    }

    // The one character `bytes` spell in full, or -1.
    int scalar(const char* bytes, int count) const {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        const char* at = bytes;
        const UChar32 c = ucnv_getNextUChar(converter, &at, bytes + count, &status);
        if (U_FAILURE(status) || at != bytes + count || c < 0 || c > 0x10FFFF) return -1;
        return c;
    }

    // How many bytes a character starting with `lead` takes, found by trying
    // likely trail bytes; 0 when no sequence of up to four bytes converts.
    int sequenceLength(unsigned char lead) const {
        std::array<char, 4> s{static_cast<char>(lead)};
        for (int trail = 0x21; trail <= 0xFE; ++trail) {
            s[1] = static_cast<char>(trail);
            if (scalar(s.data(), 2) >= 0) return 2;
        }
        static constexpr std::array<unsigned char, 6> probes{0x30, 0x39, 0x81, 0xA1, 0xB0, 0xFE};
        for (int count = 3; count <= 4; ++count)
            for (unsigned char a : probes)
                for (unsigned char b : probes)
                    for (unsigned char c : probes) {
                        s[1] = static_cast<char>(a);
                        s[2] = static_cast<char>(b);
                        s[3] = static_cast<char>(c);
                        if (scalar(s.data(), count) >= 0) return count;
                        if (count == 3) break; // the last byte is not used
                    }
        return 0;
    }
};

int XMLCALL convertLegacy(void* data, const char* bytes) {
    const auto* decoder = static_cast<const LegacyDecoder*>(data);
    return decoder->scalar(bytes, decoder->length[static_cast<unsigned char>(*bytes)]);
}

void XMLCALL releaseLegacy(void* data) { delete static_cast<LegacyDecoder*>(data); }

int XMLCALL describeLegacyEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    auto decoder = std::make_unique<LegacyDecoder>();
    UErrorCode status = U_ZERO_ERROR;
    decoder->converter = ucnv_open(name, &status);
    if (U_FAILURE(status) || !decoder->converter) return XML_STATUS_ERROR;
    // Encodings with shift states or wide units (UTF-7, ISO-2022, UTF-32)
    // cannot be described byte by byte.
    const UConverterType type = ucnv_getType(decoder->converter);
    if (ucnv_getMinCharSize(decoder->converter) != 1 || type == UCNV_ISO_2022 || type == UCNV_UTF7 ||
        type == UCNV_IMAP_MAILBOX || type == UCNV_HZ || type == UCNV_SCSU || type == UCNV_BOCU1)
        return XML_STATUS_ERROR;
    ucnv_setToUCallBack(decoder->converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return XML_STATUS_ERROR;
    const bool multiByte = ucnv_getMaxCharSize(decoder->converter) > 1;
    bool needsConvert = false;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const int c = decoder->scalar(&byte, 1);
        decoder->length[static_cast<std::size_t>(b)] = 1;
        // Expat takes single bytes only up to U+FFFF.
        if (c >= 0 && c <= 0xFFFF) {
            info->map[b] = c;
        } else if (const int n = multiByte && c < 0 ? decoder->sequenceLength(static_cast<unsigned char>(b)) : 0;
                   n > 1) {
            info->map[b] = -n;
            decoder->length[static_cast<std::size_t>(b)] = n;
            needsConvert = true;
        } else {
            info->map[b] = -1;
        }
    }
    if (needsConvert) {
        info->data = decoder.release();
        info->convert = convertLegacy;
        info->release = releaseLegacy;
    } else {
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
    }
    return XML_STATUS_OK;
}

} // namespace

void acceptLegacyEncodings(XML_ParserStruct* parser) {
    XML_SetUnknownEncodingHandler(parser, describeLegacyEncoding, nullptr);
}

} // namespace quarn
