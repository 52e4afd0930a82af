/*
 * Turns the picture operators of an EPS page into 8-bit gray pictures and writes those out as
 * upright PNG rasters. Color space and filter operators run first and leave their results in the
 * graphics state and on the operand stack. The picture operator then gathers its parameters, finds
 * the data behind it in the file, has it decoded and moves the lexer past it. Decoded bytes go
 * through the JPEG path or through plane regrouping and gray conversion, and end as a Picture that
 * carries its own placement. Moving past the data matters even for a picture that can't be read,
 * or its bytes would be scanned as program text.
 */
#include <algorithm>
#include <cmath>

#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn::EPSImporter {

namespace {

// Integers from operands: finite and below 1e9 in magnitude, else 0.
std::int64_t pictureInt(double v) {
    // Casting an out-of-range or NaN double to an integer is undefined, so these are caught first.
    // The 1e9 bound also lets callers narrow the result to int. Fractions are cut toward zero: 7.9
    // gives 7.
    if (!std::isfinite(v) || std::abs(v) >= 1e9) return 0;
    return static_cast<std::int64_t>(v);
}

bool namesInclude(const Proc& p, std::string_view name) {
    return std::find(p.names.begin(), p.names.end(), name) != p.names.end();
}

// Keys are tried in the order given, so a full name wins over its short form. With numberOnly, a
// key holding something else is passed over and the next is tried. The result points into d, so d
// must outlive it.
const Operand* dictEntry(const OperandDict& d, std::initializer_list<std::string_view> keys, bool numberOnly) {
    for (std::string_view k : keys)
        if (const auto it = d.find(k); it != d.end() && (!numberOnly || it->second.kind == Operand::Kind::number))
            return &it->second;
    return nullptr;
}

} // namespace

ImportNote picturesSkipped(int count) {
    return ImportNote::notImported(std::to_string(count) + (count == 1 ? " picture" : " pictures"),
                                   "stored in a way Tavren can't read");
}

// The order a, b, c, d, tx, ty is the one placement() reads back.
Operand Scanner::array(const Transform2D& t) {
    OperandArray a;
    for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) a.push_back(Operand::makeNumber(v));
    return Operand::makeArray(std::move(a));
}

// Accepts a bare name or an array that starts with one, such as [/Indexed ...]. Other operands are
// still popped and give 0, the same as an unknown name.
void Scanner::setColorSpace() {
    std::optional<std::string> name;
    if (!stack.empty()) {
        const Operand top = pop();
        if (top.kind == Operand::Kind::literal) name = top.text();
        else if (top.kind == Operand::Kind::array && !top.array().empty() && top.array().front().kind == Operand::Kind::literal)
            name = top.array().front().text();
    }
    // Positive values are samples per pixel. Zero is unknown and counts as one component in the
    // dictionary form of image(). There -1 makes the picture unreadable, while -2 means one
    // component whose samples are ink amounts and must be flipped to become gray.
    int c = 0;
    if (name == "DeviceGray" || name == "CalGray") c = 1;
    else if (name == "DeviceRGB" || name == "CalRGB") c = 3;
    else if (name == "DeviceCMYK") c = 4;
    else if (name == "Indexed" || name == "DeviceN" || name == "Pattern") c = -1;
    else if (name == "Separation") c = -2;
    gs.colorComponents = c;
}

// Pops the filter name, an optional parameter dictionary and the source, then pushes a file
// operand with this stage added at the end. Chained calls therefore list stages in decoding order:
// ASCII85Decode followed by FlateDecode gives exactly that list, and image() looks at its last
// entry to spot JPEG data.
void Scanner::filter() {
    if (stack.empty() || stack.back().kind != Operand::Kind::literal) return clearStack();
    EPSFilters::Filter f{EPSFilters::canonical(pop().text()), 1, 1};
    if (!stack.empty() && stack.back().kind == Operand::Kind::dict) {
        const Operand params = pop();
        // A missing or non-numeric entry gives 1, the same default as in Filter.
        const auto param = [&](std::string_view key) {
            const Operand* o = dictEntry(params.dict(), {key}, true);
            return o ? static_cast<int>(pictureInt(o->number())) : 1;
        };
        f.predictor = param("Predictor");
        f.earlyChange = param("EarlyChange");
    }
    if (stack.empty()) return;
    const Operand src = pop();
    PSFile file;
    if (src.kind == Operand::Kind::file) file = src.file();
    file.filters.push_back(std::move(f));
    push(Operand::makeFile(std::move(file)));
}

// Finds the file, hex flag, chunk size and number of sources behind a data operand. Procedures are
// not run; only the names inside them are looked at.
Scanner::Source Scanner::source(const std::optional<Operand>& operand) {
    Source out;
    if (!operand) return out;
    const auto fromProc = [&](const Proc& p, Source& s) {
        std::optional<PSFile> file;
        if (namesInclude(p, "currentfile")) file = PSFile{true, {}};
        // A variable that holds a file replaces a plain currentfile, since it may carry filters.
        // If several names match, the last one wins.
        for (const std::string& n : p.names)
            if (const auto it = vars.find(n); it != vars.end() && it->second.kind == Operand::Kind::file) file = it->second.file();
        if (!file) return;
        const bool hex = namesInclude(p, "readhexstring");
        // An unfiltered file in a procedure counts as picture data only when the procedure also
        // reads from it with readstring or readhexstring. A filtered file needs neither.
        if (file->filters.empty() && !hex && !namesInclude(p, "readstring")) return;
        s.file = std::move(file);
        s.hex = hex;
    };
    switch (operand->kind) {
    case Operand::Kind::file: out.file = operand->file(); break;
    case Operand::Kind::proc: fromProc(operand->proc(), out); break;
    case Operand::Kind::array: {
        // Only procedures and nested arrays count as sources here. An array of plain file operands
        // stays at 1, which is why image() sets the number itself for multiple sources.
        int count = 0;
        for (const Operand& o : operand->array())
            if (o.kind == Operand::Kind::proc || o.kind == Operand::Kind::array) ++count;
        out.sources = std::max(1, count);
        // Walked with an explicit stack: nested arrays may run as deep as the nesting cap.
        std::vector<std::pair<const OperandArray*, std::size_t>> todo{{&operand->array(), 0}};
        bool haveFile = false;
        // The walk runs depth first in written order and ends early once both a file and a chunk
        // size are known; the first of each is kept.
        while (!todo.empty() && !(haveFile && out.chunk)) {
            auto& [items, index] = todo.back();
            if (index >= items->size()) {
                todo.pop_back();
                continue;
            }
            const OperandArray* list = items;
            const Operand& o = (*list)[index++];
            if (o.kind == Operand::Kind::array) {
                todo.emplace_back(&o.array(), 0);
            } else if (!haveFile && o.kind == Operand::Kind::file) {
                out.file = o.file();
                out.hex = false;
                haveFile = true;
            } else if (!haveFile && o.kind == Operand::Kind::proc) {
                Source s;
                fromProc(o.proc(), s);
                if (s.file) {
                    out.file = s.file;
                    out.hex = s.hex;
                    haveFile = true;
                }
            } else if (!out.chunk && o.kind == Operand::Kind::number && index < list->size() &&
                       (*list)[index].kind == Operand::Kind::name && (*list)[index].text() == "string") {
                // A number right before the name string, as in "128 string", is the buffer size,
                // hence the bytes each source delivers per turn. planes() needs it to separate the
                // components.
                out.chunk = pictureInt(o.number());
            }
        }
        break;
    }
    default: break;
    }
    return out;
}

// Skips at most one whitespace character after the operator, with CR LF counted as one. More must
// not be skipped, because binary data may itself begin with such a byte: after LF LF, the second
// LF is data.
std::size_t Scanner::dataStart() const {
    std::size_t pos = lexer.pos;
    if (pos >= b.size()) return pos;
    const std::uint8_t c = b[pos];
    if (c >= 33) return pos;
    if (c == 0 || c == 9 || c == 10 || c == 12 || c == 32) return pos + 1;
    if (c == 13) return pos + 1 < b.size() && b[pos + 1] == 10 ? pos + 2 : pos + 1;
    return pos;
}

// The picture matrix leads from user space to samples, so its inverse is joined with the current
// transform to place samples on the page. For [100 0 0 -50 0 50] the determinant is -5000 and the
// inverse is [0.01 0 0 -0.02 0 1]: row 0 lands at y = 1 and row 50 at y = 0.
std::optional<Transform2D> Scanner::placement(const std::vector<double>& m) const {
    if (m.size() != 6) return std::nullopt;
    const double a = m[0], bb = m[1], c = m[2], d = m[3], tx = m[4], ty = m[5];
    const double det = a * d - bb * c;
    // Written as a negated comparison so that a NaN determinant is refused along with a near-zero
    // one.
    if (!(std::abs(det) > 1e-18)) return std::nullopt;
    const Transform2D inverse(d / det, -bb / det, -c / det, a / det, (c * ty - d * tx) / det, (bb * tx - a * ty) / det);
    return gs.ctm.concatenating(inverse);
}

// Gives one gray byte per pixel, 0 being black. Reads are not bounds-checked here: the caller must
// have checked the data length, the bit depth (1, 2, 4, 8 or 16) and the component count (1, 3 or
// 4). Planar data holds all rows of the first component, then all of the next.
Bytes Scanner::grayPixels(ByteView data, std::int64_t width, std::int64_t height, int bpc, int comps, bool planar,
                          const std::optional<std::vector<double>>& decode, bool separation) {
    const int maxv = (1 << bpc) - 1;
    std::array<bool, 4> invert{};
    // Only the direction of each Decode pair is used: [1 0] flips the component, and a missing
    // pair leaves it as it is.
    for (std::size_t k = 0; k < 4; ++k)
        invert[k] = decode && decode->size() > 2 * k + 1 && (*decode)[2 * k] > (*decode)[2 * k + 1];
    // Separation samples measure ink, so full ink (255) must become black (0). A reversed Decode
    // pair cancels this flip.
    if (separation) invert[0] = !invert[0];
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const auto bits = static_cast<std::size_t>(bpc), nc = static_cast<std::size_t>(comps);
    Bytes out(w * h, 255);
    // Rows are padded to whole bytes. Ten 1-bit pixels of three components take 30 bits, so 4
    // bytes interleaved, but 2 bytes per row in each plane.
    const std::size_t interleavedRow = (w * bits * nc + 7) / 8;
    const std::size_t planeRow = (w * bits + 7) / 8;
    const auto sample = [&](std::size_t rowStart, std::size_t index) -> int {
        // The first byte of a 16-bit sample is the high one, and it alone is kept.
        if (bpc == 16) return data[rowStart + index * 2];
        if (bpc == 8) return data[rowStart + index];
        const std::size_t bitPos = index * bits;
        // Samples are packed from the high bit down. With 2 bits and index 5, bitPos is 10, so
        // byte 1 is shifted right by 4 and masked with 3; a value of 2 then scales to (510 + 1) /
        // 3 = 170.
        const int s = (data[rowStart + bitPos / 8] >> (8 - bpc - static_cast<int>(bitPos % 8))) & maxv;
        return (s * 255 + maxv / 2) / maxv;
    };
    std::array<int, 4> v{};
    for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < w; ++c) {
            for (std::size_t k = 0; k < nc; ++k) {
                const int s = planar ? sample(k * planeRow * h + r * planeRow, c) : sample(r * interleavedRow, nc * c + k);
                v[k] = invert[k] ? 255 - s : s;
            }
            int g = v[0];
            if (nc == 3) {
                // The weights add up to 1000, so white stays 255; the 500 rounds to nearest.
                g = (299 * v[0] + 587 * v[1] + 114 * v[2] + 500) / 1000;
            } else if (nc == 4) {
                // Black is added to each ink and the sum capped at 255 before turning it into
                // light. Full magenta and yellow without black give red 255, green 0 and blue 0,
                // hence gray 76.
                const int red = 255 - std::min(255, v[0] + v[3]);
                const int green = 255 - std::min(255, v[1] + v[3]);
                const int blue = 255 - std::min(255, v[2] + v[3]);
                g = (299 * red + 587 * green + 114 * blue + 500) / 1000;
            }
            out[r * w + c] = static_cast<std::uint8_t>(g);
        }
    return out;
}

// Regroups data in which the sources take turns, chunk bytes at a time, into one whole plane after
// another, the layout grayPixels() expects for planar input.
Bytes Scanner::planes(ByteView data, int comps, std::size_t compBytes, std::size_t chunk) {
    // A chunk of 0 would never advance pos, and the loop below would not end.
    chunk = std::max<std::size_t>(chunk, 1);
    const auto n = static_cast<std::size_t>(std::max(comps, 1));
    std::vector<Bytes> sources(n);
    std::size_t pos = 0, k = 0;
    const auto anyShort = [&] {
        return std::any_of(sources.begin(), sources.end(), [&](const Bytes& s) { return s.size() < compBytes; });
    };
    while (pos < data.size() && anyShort()) {
        const std::size_t take = std::min(chunk, data.size() - pos);
        sources[k].insert(sources[k].end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                          data.begin() + static_cast<std::ptrdiff_t>(pos + take));
        pos += take;
        k = (k + 1) % n;
    }
    Bytes out;
    out.reserve(n * compBytes);
    for (Bytes& s : sources) {
        // Cuts surplus bytes and fills a short plane with zeros, so each plane starts at an exact
        // multiple of compBytes.
        s.resize(compBytes, 0);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Collects the codec's rows into 8-bit gray. Fails unless the JPEG has exactly the size the
// operator announced and delivers all of its rows.
std::optional<Bytes> Scanner::jpegGray(ByteView data, std::int64_t width, std::int64_t height) {
    const auto codec = ImageCodec::current();
    // Rows are narrowed to 8 bits as they come: the picture is never held at
    // 16 bits beside its 8-bit copy.
    Bytes out;
    std::int64_t rows = 0;
    GrayRowSink sink;
    sink.begin = [&](std::int64_t w, std::int64_t h, bool) {
        // The finished buffer is later indexed by the announced width and height, so a different
        // size in the JPEG has to be refused.
        if (w != width || h != height) return false;
        out.assign(static_cast<std::size_t>(w * h), 255);
        return true;
    };
    sink.row = [&](std::int64_t y, std::span<const std::uint16_t> grey, std::span<const std::uint16_t>) {
        // Rows must come in order from 0 without gaps; together with the count check after
        // decoding, this leaves no row unfilled.
        if (y != rows || y >= height || grey.size() != static_cast<std::size_t>(width)) return false;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y * width);
        // Scales 65535 to 255 with rounding; 32768 becomes 128.
        for (std::size_t x = 0; x < grey.size(); ++x) row[x] = static_cast<std::uint8_t>((grey[x] * 255 + 32767) / 65535);
        ++rows;
        return true;
    };
    // The codec refuses a picture larger than the announced size from its header.
    if (!codec->decodeRows(data, width * height, sink) || rows != height) return std::nullopt;
    return out;
}

// Reads the operands in dictionary form or as a plain list, popped from the top down. Once they
// are read, a problem usually just clears readable instead of returning, because the lexer must
// still get past the data.
void Scanner::image(Op op) {
    std::int64_t width = 0, height = 0;
    int bits = 8, comps = 1;
    bool mask = false, invert = false, readable = true;
    std::optional<std::vector<double>> decode, matrix;
    Source src;

    if (!stack.empty() && stack.back().kind == Operand::Kind::dict) {
        const Operand dictOperand = pop();
        const OperandDict& d = dictOperand.dict();
        const auto num = [&](std::string_view full, std::string_view brief) -> std::optional<double> {
            const Operand* o = dictEntry(d, {full, brief}, true);
            return o ? std::optional<double>(o->number()) : std::nullopt;
        };
        const auto any = [&](std::string_view full, std::string_view brief) { return dictEntry(d, {full, brief}, false); };
        if (const auto type = num("ImageType", "T"); type && *type != 1) readable = false;
        width = pictureInt(num("Width", "W").value_or(0));
        height = pictureInt(num("Height", "H").value_or(0));
        bits = static_cast<int>(pictureInt(num("BitsPerComponent", "BC").value_or(op == Op::imagemask ? 1 : 8)));
        if (const Operand* o = any("Decode", "D")) decode = o->numbers();
        if (const Operand* o = any("ImageMatrix", "M")) matrix = o->numbers();
        // A numeric O entry decides over the operator: 1 makes a mask, any other number an
        // ordinary picture.
        if (const Operand* o = dictEntry(d, {"O"}, true)) mask = o->number() == 1;
        else mask = op == Op::imagemask;
        const Operand* ds = any("DataSource", "DS");
        const Operand* md = any("MultipleDataSources", "MD");
        if (md && md->kind == Operand::Kind::boolean && md->boolean()) {
            if (ds && ds->kind == Operand::Kind::array) {
                src = source(*ds);
                // Counts all entries, as source() leaves file operands out of its count.
                src.sources = std::max<int>(1, static_cast<int>(ds->array().size()));
            }
        } else if (ds) {
            src = source(*ds);
        }
        if (mask) {
            comps = 1;
            bits = 1;
            if (decode) {
                const double d0 = decode->size() > 0 ? (*decode)[0] : 0, d1 = decode->size() > 1 ? (*decode)[1] : 1;
                invert = d0 > d1;
            }
        } else if (decode && decode->size() >= 2) {
            // Decode holds one pair per component, so 8 numbers mean 4 components. This takes
            // precedence over the current color space.
            comps = static_cast<int>(decode->size() / 2);
        } else {
            comps = std::max(gs.colorComponents, 1);
        }
        if (!mask && gs.colorComponents == -1) readable = false;
    } else {
        if (op == Op::colorimage) {
            const auto n = numbers(1);
            if (!n) return;
            const auto ncomp = static_cast<int>(pictureInt((*n)[0]));
            if (stack.empty() || stack.back().kind != Operand::Kind::boolean) return clearStack();
            const bool multi = pop().boolean();
            if (multi) {
                const std::size_t want = static_cast<std::size_t>(std::max(1, ncomp));
                const std::size_t taken = std::min(want, stack.size());
                std::optional<Operand> first;
                // The separate sources lie side by side on the stack, and the deepest was pushed
                // first. It stands for all of them and must be copied before the pops.
                if (taken > 0) first = stack[stack.size() - taken];
                for (std::size_t i = 0; i < taken; ++i) pop();
                src = source(first);
                src.sources = static_cast<int>(std::max<std::size_t>(taken, 1));
            } else {
                std::optional<Operand> one;
                if (!stack.empty()) one = pop();
                src = source(one);
            }
            comps = ncomp;
        } else {
            std::optional<Operand> one;
            if (!stack.empty()) one = pop();
            src = source(one);
        }
        if (!stack.empty()) matrix = pop().numbers();
        if (op == Op::imagemask) {
            // A true polarity means that 1 bits are painted; invert then turns them to 0, black,
            // in the last step.
            invert = !stack.empty() && stack.back().kind == Operand::Kind::boolean && stack.back().boolean();
            if (!stack.empty()) pop();
            const auto n = numbers(2);
            if (!n) {
                ++picturesFailed;
                return clearStack();
            }
            width = pictureInt((*n)[0]);
            height = pictureInt((*n)[1]);
            bits = 1;
            comps = 1;
            mask = true;
        } else {
            const auto n = numbers(3);
            if (!n) {
                ++picturesFailed;
                return clearStack();
            }
            width = pictureInt((*n)[0]);
            height = pictureInt((*n)[1]);
            bits = static_cast<int>(pictureInt((*n)[2]));
            if (op == Op::image) comps = 1;
        }
    }
    clearStack();

    const bool bitsOK = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    if (!bitsOK || !(comps == 1 || comps == 3 || comps == 4) || !matrix || matrix->size() != 6) readable = false;
    if (width < 1 || width > maxSide || height < 1 || height > maxSide) {
        // Zeroing both keeps the size arithmetic below small and makes length 0.
        width = height = 0;
        readable = false;
    }
    // Without data in the file itself there is nothing to pass over, so the lexer stays where it
    // is.
    if (!src.file || !src.file->currentFile) {
        ++picturesFailed;
        return;
    }
    // 64-bit throughout: width and height are at most 100,000 each.
    const std::int64_t lengthBits = bitsOK ? bits : 8;
    const std::int64_t ncomp = comps == 3 ? 3 : comps == 4 ? 4 : 1;
    const std::int64_t rowBytes = (width * lengthBits + 7) / 8;
    // Separate sources pad each component's row on its own, interleaved data the joined row. For
    // 10 by 2 pixels of 1 bit and 3 components that is 2 * 2 * 3 = 12 bytes against 4 * 2 = 8.
    const std::int64_t length = src.sources > 1 ? rowBytes * height * ncomp : (width * lengthBits * ncomp + 7) / 8 * height;
    // Refused before anything is allocated for it; its data is still passed over.
    const bool tooMany = width * height > maxSamples;
    const std::size_t start = dataStart();
    const auto rawCount = static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
    EPSFilters::ReadResult got;
    // Unpacked data shows its end only once unpacked, and at the cap that took
    // a second and hundreds of megabytes: a picture too large is refused
    // undecoded, and unless a data block says where it ends the page stops there.
    const bool packed = std::any_of(src.file->filters.begin(), src.file->filters.end(), [](const EPSFilters::Filter& f) {
        return f.name == "FlateDecode" || f.name == "LZWDecode" || f.name == "RunLengthDecode";
    });
    if (tooMany) ++picturesTooLarge;
    // Plain binary data ends at a computable place, so nothing needs decoding, provided the file
    // holds that many bytes.
    if (tooMany && src.file->filters.empty() && !src.hex) {
        if (start <= b.size() && b.size() - start >= rawCount) got.end = start + rawCount;
    } else if (tooMany && packed) {
        got.end = blockEnd;
    } else {
        got = EPSFilters::read(b, start, src.file->filters, rawCount, src.hex);
    }
    if (got.end) {
        // The later end wins, so whatever remains of the data block after the picture is skipped
        // too. The block end is then cleared, as it belongs to this picture alone.
        lexer.pos = blockEnd ? std::max(*got.end, *blockEnd) : *got.end;
        blockEnd.reset();
    } else if (blockEnd) {
        lexer.pos = *blockEnd;
        blockEnd.reset();
    } else {
        // With no known end, going on would mean reading picture bytes as operators.
        stopped = true;
    }
    std::optional<Transform2D> place;
    if (matrix) place = placement(*matrix);
    if (!readable || tooMany || length < 1 || length > static_cast<std::int64_t>(EPSFilters::maxOutput) || !got.data ||
        !place) {
        ++picturesFailed;
        return;
    }
    Bytes gray;
    const std::vector<EPSFilters::Filter>& filters = src.file->filters;
    // The filter stage passes JPEG data through undecoded, so it is decoded here, and its
    // compressed size can't be compared with length.
    if (!filters.empty() && filters.back().name == "DCTDecode") {
        auto jpeg = jpegGray(*got.data, width, height);
        if (!jpeg) {
            ++picturesFailed;
            return;
        }
        gray = std::move(*jpeg);
    } else {
        // This check is what lets grayPixels() index the data without testing bounds.
        if (got.data->size() < static_cast<std::size_t>(length)) {
            ++picturesFailed;
            return;
        }
        ByteView data = *got.data;
        // Declared outside the block below because data becomes a view of it and is still used
        // afterwards.
        Bytes laidOut;
        if (src.sources > 1) {
            const auto compBytes = static_cast<std::size_t>(rowBytes * height);
            laidOut = planes(data, static_cast<int>(ncomp), compBytes,
                             src.chunk ? static_cast<std::size_t>(std::max<std::int64_t>(*src.chunk, 1))
                                       : static_cast<std::size_t>(rowBytes));
            data = laidOut;
        }
        // A mask gets no Decode here, since its direction is already in invert and would otherwise
        // be applied twice.
        gray = grayPixels(data, width, height, bits, static_cast<int>(ncomp), src.sources > 1, mask ? std::nullopt : decode,
                          gs.colorComponents == -2 && !mask);
    }
    // Painted samples become black and the others white, whatever the current color.
    if (mask)
        for (std::uint8_t& v : gray) v = ((v != 0) != invert) ? 255 : 0;
    pictures.push_back(Picture{width, height, std::move(gray), *place});
}

// All four corners are needed, as the transform may rotate, skew or mirror the picture.
Rect2 Picture::bounds() const {
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    Rect2 r = Rect2::empty;
    for (const Vec2 p : {Vec2{0, 0}, Vec2{w, 0}, Vec2{w, h}, Vec2{0, h}}) r = r.including(transform.apply(p));
    return r;
}

// Resamples the picture into an upright raster over its bounding box, taking the nearest sample
// for each pixel. Fails for an empty picture or a transform that can't be inverted.
std::optional<Bytes> Picture::pngData() const {
    if (width < 1 || height < 1) return std::nullopt;
    const Rect2 box = bounds();
    const Transform2D& t = transform;
    const double det = t.determinant();
    if (!(box.width() > 0) || !(box.height() > 0) || !(std::abs(det) > 1e-18)) return std::nullopt;
    // Relative to the largest coefficient, so tiny rounding errors in a rotation don't hide an
    // axis-aligned picture at any scale.
    const double tol = 1e-9 * std::max({std::abs(t.a), std::abs(t.b), std::abs(t.c), std::abs(t.d)});
    std::int64_t cols = 0, rows = 0;
    // Unrotated or mirrored pictures keep their own pixel counts; quarter turns below swap them.
    if (std::abs(t.b) <= tol && std::abs(t.c) <= tol) {
        cols = width;
        rows = height;
    } else if (std::abs(t.a) <= tol && std::abs(t.d) <= tol) {
        cols = height;
        rows = width;
    } else {
        // The root of the determinant is the mean page size of a sample, which keeps the
        // resolution about the same. A 100 by 100 picture scaled by 2 and turned 45 degrees has a
        // box about 282.8 wide and a unit of 2, so 141 columns.
        const double unit = std::sqrt(std::abs(det));
        cols = std::max<std::int64_t>(1, std::llround(std::min(box.width() / unit, 1e9)));
        rows = std::max<std::int64_t>(1, std::llround(std::min(box.height() / unit, 1e9)));
    }
    if (const std::int64_t larger = std::max(cols, rows); larger > maxRasterSide) {
        // Both sides shrink by one factor to keep the proportions, and neither drops below 1.
        const double s = static_cast<double>(maxRasterSide) / static_cast<double>(larger);
        cols = std::max<std::int64_t>(1, std::llround(static_cast<double>(cols) * s));
        rows = std::max<std::int64_t>(1, std::llround(static_cast<double>(rows) * s));
    }
    const Transform2D inv(t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
                          (t.b * t.tx - t.a * t.ty) / det);
    // Starts out white, so the corners around a rotated picture stay white.
    std::vector<float> pixels(static_cast<std::size_t>(cols * rows), 1.0f);
    const double dx = box.width() / static_cast<double>(cols), dy = box.height() / static_cast<double>(rows);
    for (std::int64_t i = 0; i < rows; ++i) {
        // The page's y axis points up while raster rows run down, so row 0 starts at maxY. The
        // half steps sample pixel centers, away from the edges between samples.
        const double y = box.maxY - (static_cast<double>(i) + 0.5) * dy;
        for (std::int64_t j = 0; j < cols; ++j) {
            const Vec2 s = inv.apply({box.minX + (static_cast<double>(j) + 0.5) * dx, y});
            // Floor rather than a cast: -0.3 must become -1 and fall outside, not be cut to column
            // 0. The range is tested while the values are still doubles, before they are converted
            // to an index.
            const double col = std::floor(s.x), row = std::floor(s.y);
            if (col >= 0 && row >= 0 && col < static_cast<double>(width) && row < static_cast<double>(height))
                pixels[static_cast<std::size_t>(i * cols + j)] =
                    static_cast<float>(gray[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)]) / 255.0f;
        }
    }
    return GrayImage(cols, rows, std::move(pixels)).pngData();
}

} // namespace quarn::EPSImporter
