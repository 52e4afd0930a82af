#pragma once

// Writes the records of CRV streams field by field, from the byte tables of
// their layout, for the readers' tests. Nothing of the program that writes CRV
// files is used or read.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::crv::testing {

struct RecordWriter {
    std::vector<std::uint8_t> data;

    RecordWriter& bytes(std::initializer_list<std::uint8_t> b);
    RecordWriter& bytes(std::string_view raw);
    RecordWriter& ascii(std::string_view text) { return bytes(text); }
    RecordWriter& zeros(std::size_t n);
    RecordWriter& u16(std::uint16_t v);
    RecordWriter& u32(std::uint32_t v);
    RecordWriter& f64(double v);
    // A wide archive string: FF FE FF, the length in UTF-16 units (8-bit, or FF
    // then 16-bit), the UTF-16LE text. `text` is UTF-8.
    RecordWriter& wide(std::string_view text, bool forceLongLength = false);
};

} // namespace quarn::crv::testing
