/*
 * Works out, from a HEIF file's boxes and its HEVC sequence parameter sets, what decoding the
 * primary picture and its alpha would cost, without decoding anything. The bytes are first split
 * into boxes, which are views into the caller's memory; Reading then turns the boxes inside `meta`
 * into tables of items, references and properties keyed by item id. From the primary item it
 * follows those tables to the coded streams, checks the size each codes against the size declared,
 * and adds up the cost. A failure at any step gives up the whole reading, so a partial sum never
 * reaches the caller. Counting the items is a separate, shorter walk over the same boxes.
 */
#include "QuarnPlatform/Images/HeifCoding.h"

#include <algorithm>
#include <map>
#include <vector>

namespace quarn {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Packs four characters big-endian, as a box type reads from the file: "meta" gives 0x6D657461.
// The array of 5 is the four and the closing null. Each goes through uint8_t first, so that a
// negative char does not spread its sign over the other bytes.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Big-endian fields read in order; any read past the end fails the reader for good.
class Fields {
public:
    explicit Fields(Bytes b) : b_(b) {}
    bool ok() const { return ok_; }
    // Gives 0 after a failure too, so a loop on left() ends either way and has to be followed by a
    // look at ok().
    std::size_t left() const { return ok_ ? b_.size() - at_ : 0; }
    std::size_t at() const { return at_; }
    // Callers pass 0 to 8 bytes, as the result holds 64 bits. Reading 0 bytes succeeds and gives
    // 0, which is how fields a box leaves out are read. The bytes 01 02 read as 258.
    std::uint64_t read(int bytes) {
        // `at_` never passes the size, so the subtraction cannot wrap, whereas `at_ + bytes`
        // compared with the size could for a large count.
        if (!ok_ || bytes < 0 || std::size_t(bytes) > b_.size() - at_) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int k = 0; k < bytes; ++k) v = v << 8 | b_[at_++];
        return v;
    }
    // A view, not a copy: it lasts as long as the bytes the reader was given.
    Bytes take(std::size_t n) {
        if (!ok_ || n > b_.size() - at_) {
            ok_ = false;
            return {};
        }
        const Bytes out = b_.subspan(at_, n);
        at_ += n;
        return out;
    }

private:
    Bytes b_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct Box {
    std::uint32_t type = 0;
    Bytes body;
};

// The boxes of `b` in order; nothing when one runs past it.
std::optional<std::vector<Box>> boxesOf(Bytes b) {
    std::vector<Box> out;
    Fields f(b);
    while (f.left() > 0) {
        const std::size_t start = f.at();
        // A box opens with a 4-byte size, which counts the header, and a 4-byte type. Size 1 means
        // the real size follows in 8 bytes; size 0 means the box runs to the end of its parent. A
        // size of 20 leaves 12 bytes of body after the usual 8 of header.
        std::uint64_t size = f.read(4);
        const auto type = std::uint32_t(f.read(4));
        if (size == 1) size = f.read(8);
        else if (size == 0) size = b.size() - start;
        const std::size_t header = f.at() - start;
        // The size is compared with the header before the header is taken from it: a size of 5
        // would otherwise wrap to a huge body length.
        if (!f.ok() || size < header || size - header > f.left()) return std::nullopt;
        out.push_back({type, f.take(std::size_t(size - header))});
    }
    return out;
}

// The one box of `type` among `boxes`: none when absent, a failure when twice.
std::optional<const Box*> single(const std::vector<Box>& boxes, std::uint32_t type) {
    // The result has three states: no value for a type found twice, a null pointer for one absent,
    // else a pointer into `boxes`, which must outlive it. Callers therefore test both the optional
    // and the pointer.
    const Box* found = nullptr;
    for (const Box& b : boxes)
        if (b.type == type) {
            if (found) return std::nullopt;
            found = &b;
        }
    return found;
}

// Bits of an RBSP, its emulation-prevention bytes taken out.
class Bits {
public:
    explicit Bits(Bytes nal) {
        int zeros = 0;
        for (std::uint8_t c : nal) {
            // A 3 after two zero bytes was put in by the encoder so that the payload never looks
            // like a start code: 00 00 03 01 stands for 00 00 01. Left in, it would shift every
            // field after it.
            if (zeros >= 2 && c == 3) {
                zeros = 0;
                continue;
            }
            zeros = c == 0 ? zeros + 1 : 0;
            rbsp_.push_back(c);
        }
    }
    bool ok() const { return ok_; }
    std::uint32_t u(int n) {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) v = v << 1 | bit();
        return v;
    }
    // Exp-Golomb: as many zeros as bits follow the first 1. 00101 has two zeros, so (4 - 1) plus
    // the bits 01 gives 4. More than 31 zeros fail, which keeps the shift and the 32-bit u() in
    // range.
    std::uint64_t ue() {
        int zeros = 0;
        while (ok_ && bit() == 0)
            if (++zeros > 31) ok_ = false;
        if (!ok_) return 0;
        return (std::uint64_t{1} << zeros) - 1 + u(zeros);
    }
    void skip(int n) {
        for (int k = 0; k < n; ++k) bit();
    }

private:
    std::uint32_t bit() {
        // Past the end the bits read as 0 and the failure sticks, so a caller may read a run of
        // fields and check ok() once before using them.
        if (at_ >= rbsp_.size() * 8) {
            ok_ = false;
            return 0;
        }
        const std::uint32_t b = rbsp_[at_ / 8] >> (7 - at_ % 8) & 1;
        ++at_;
        return b;
    }
    std::vector<std::uint8_t> rbsp_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct CodedSize {
    std::int64_t width = 0, height = 0;             // as coded
    std::int64_t shownWidth = 0, shownHeight = 0;   // within the conformance window
    bool operator==(const CodedSize&) const = default;
};

// The size a sequence parameter set codes (the NAL's two header bytes first),
// which its first few dozen bytes hold.
std::optional<CodedSize> spsSize(Bytes nal) {
    Bits b(nal.first(std::min<std::size_t>(nal.size(), 256)));
    // The NAL header's 16 bits, then the 4-bit id of the video parameter set.
    b.skip(16 + 4);
    const int subLayers = int(b.u(3));
    // The nesting flag, then the general profile (88 bits) and level (8 bits).
    b.skip(1 + 96);
    std::vector<std::pair<bool, bool>> present(static_cast<std::size_t>(subLayers));
    // Two flags for each sub-layer tell whether its profile and its level follow. The flags are
    // padded as if for 8 sub-layers: with 2 there are 4 bits of flags and 12 of padding. All flags
    // come before the first profile, hence the two passes.
    for (auto& p : present) p = {b.u(1) != 0, b.u(1) != 0};
    if (subLayers > 0) b.skip(2 * (8 - subLayers));
    for (const auto& [profile, level] : present) b.skip((profile ? 88 : 0) + (level ? 8 : 0));
    b.ue(); // its id
    const auto chroma = b.ue();
    // The flag is in the stream only for 4:4:4 (chroma 3); reading it for another chroma would put
    // the size one bit off.
    const bool separatePlanes = chroma == 3 && b.u(1) != 0;
    CodedSize s;
    s.width = std::int64_t(b.ue());
    s.height = std::int64_t(b.ue());
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
    if (b.u(1)) {
        left = b.ue();
        right = b.ue();
        top = b.ue();
        bottom = b.ue();
    }
    // The reads above are only now known to be good. The limit of 65535 a side also keeps width
    // times height under 2^32, so that sums over a file's decodes stay far within 64 bits.
    if (!b.ok() || chroma > 3 || s.width < 1 || s.height < 1 || s.width > 65535 || s.height > 65535) return std::nullopt;
    // The window's margins count chroma samples, not pixels. In 4:2:0 a coded height of 1088 with
    // a bottom margin of 4 shows 1088 - 4 × 2 = 1080 rows.
    const std::int64_t unitX = (chroma == 1 || chroma == 2) && !separatePlanes ? 2 : 1;
    const std::int64_t unitY = chroma == 1 && !separatePlanes ? 2 : 1;
    // Bounds the margins before they are multiplied; the check after it refuses a window that the
    // doubling leaves empty.
    if (left + right >= std::uint64_t(s.width) || top + bottom >= std::uint64_t(s.height)) return std::nullopt;
    s.shownWidth = s.width - std::int64_t(left + right) * unitX;
    s.shownHeight = s.height - std::int64_t(top + bottom) * unitY;
    if (s.shownWidth < 1 || s.shownHeight < 1) return std::nullopt;
    return s;
}

// Filled in by several boxes, each adding its part under the same id. `construction` tells what
// the extents count from: 0 the file, 1 the body of `idat`. `located` tells an item given a
// location without extents from one given none.
struct Item {
    std::uint32_t type = 0;
    int construction = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents; // offset (base added), length
    std::vector<std::uint32_t> properties;                          // indices into ipco, 1-based
    bool located = false;
};

// Meant for one run(): the tables start empty, and entries already there count as duplicates. The
// file's bytes have to stay in place while it runs.
class Reading {
public:
    explicit Reading(Bytes file) : file_(file) {}

    std::optional<HeifCoding> run() {
        const auto top = boxesOf(file_);
        if (!top) return std::nullopt;
        const auto meta = single(*top, fourcc("meta"));
        if (!meta || !*meta || (*meta)->body.size() < 4) return std::nullopt;
        // `meta` is a full box: 4 bytes of version and flags come before its children.
        const auto children = boxesOf((*meta)->body.subspan(4));
        if (!children) return std::nullopt;
        for (const std::uint32_t type :
             {fourcc("pitm"), fourcc("iinf"), fourcc("iloc"), fourcc("iref"), fourcc("iprp"), fourcc("idat")}) {
            const auto b = single(*children, type);
            if (!b) return std::nullopt;
            // These pointers lead into `children`, a local of run(), so box() may be used only
            // while run() is under way. Null stands for an absent box, which is allowed for `iref`
            // and `idat` alone.
            boxes_[type] = *b;
        }
        if (!box("pitm") || !box("iinf") || !box("iloc") || !box("iprp")) return std::nullopt;
        // The order matters: readInfo() takes an id already in the table for a duplicate, while
        // readLocations() and readProperties() add ids not yet there. Run after either, it would
        // refuse good files.
        if (!readPrimary() || !readInfo() || !readLocations() || !readReferences() || !readProperties())
            return std::nullopt;

        const auto primary = items_.find(primary_);
        if (primary == items_.end()) return std::nullopt;
        HeifCoding out;
        const auto declared = declaredSize(primary->second);
        if (!declared) return std::nullopt;
        out.declaredWidth = declared->first;
        out.declaredHeight = declared->second;
        // libheif decodes the primary picture and, with it, its alpha picture
        // (charged like any auxiliary picture, a depth map too). An auxiliary
        // item of no picture type (metadata) is no decode.
        std::vector<std::uint32_t> pictures{primary_};
        // Only auxiliaries that point at the primary picture count; those of a thumbnail or a tile
        // do not. One of a picture type that charge() does not follow, such as `av01`, fails the
        // reading instead of being left out of the sum.
        for (const auto& [from, to] : auxiliaries_) {
            const auto aux = items_.find(from);
            if (to == primary_ && aux != items_.end() && isPictureType(aux->second.type)) pictures.push_back(from);
        }
        for (const std::uint32_t id : pictures)
            if (!charge(id, out)) return std::nullopt;
        return out;
    }

private:
    // The item types libheif decodes as pictures; of these only HEVC and its
    // grids are charged, the rest refused.
    static bool isPictureType(std::uint32_t t) {
        return t == fourcc("hvc1") || t == fourcc("grid") || t == fourcc("iden") || t == fourcc("iovl") ||
               t == fourcc("av01") || t == fourcc("jpeg") || t == fourcc("j2k1") || t == fourcc("vvc1") ||
               t == fourcc("unci");
    }

    const Box* box(const char (&name)[5]) const {
        const auto it = boxes_.find(fourcc(name));
        return it == boxes_.end() ? nullptr : it->second;
    }

    bool readPrimary() {
        Fields f(box("pitm")->body);
        const auto version = f.read(1);
        f.read(3);
        primary_ = std::uint32_t(f.read(version == 0 ? 2 : 4));
        return f.ok();
    }

    bool readInfo() {
        Fields f(box("iinf")->body);
        const auto version = f.read(1);
        f.read(3);
        // The declared count is passed over; the boxes that follow are what is gone by.
        f.read(version == 0 ? 2 : 4);
        if (!f.ok()) return false;
        const auto entries = boxesOf(f.take(f.left()));
        if (!entries) return false;
        for (const Box& e : *entries) {
            if (e.type != fourcc("infe")) continue;
            Fields g(e.body);
            const auto v = g.read(1);
            g.read(3);
            // Entries before version 2 name no type: no picture libheif decodes.
            if (v < 2) continue;
            const auto id = std::uint32_t(g.read(v == 2 ? 2 : 4));
            // The protection index, not used here.
            g.read(2);
            const auto type = std::uint32_t(g.read(4));
            if (!g.ok() || items_.count(id)) return false;
            items_[id].type = type;
        }
        return true;
    }

    bool readLocations() {
        Fields f(box("iloc")->body);
        const auto version = f.read(1);
        f.read(3);
        // Four 4-bit widths: 0x4480 means offsets and lengths of 4 bytes and a base of 8. The last
        // is an index width in versions 1 and 2 only, and reserved in version 0.
        const auto sizes = f.read(2);
        const int offsetSize = int(sizes >> 12 & 15), lengthSize = int(sizes >> 8 & 15), baseSize = int(sizes >> 4 & 15);
        const int indexSize = version == 1 || version == 2 ? int(sizes & 15) : 0;
        for (const int s : {offsetSize, lengthSize, baseSize, indexSize})
            if (s != 0 && s != 4 && s != 8) return false;
        if (version > 2) return false;
        const auto count = f.read(version < 2 ? 2 : 4);
        // A count may claim billions of entries; the test of ok() ends the loop once the box runs
        // out.
        for (std::uint64_t i = 0; i < count && f.ok(); ++i) {
            const auto id = std::uint32_t(f.read(version < 2 ? 2 : 4));
            const int construction = version == 1 || version == 2 ? int(f.read(2) & 15) : 0;
            const auto reference = f.read(2);
            const auto base = f.read(baseSize);
            const auto extents = f.read(2);
            Item& item = items_[id];
            // Refuses a second location for an item, data kept in another file, and offsets that
            // count from another item's data.
            if (item.located || reference != 0 || construction > 1) return false;
            item.located = true;
            item.construction = construction;
            for (std::uint64_t k = 0; k < extents && f.ok(); ++k) {
                f.read(indexSize);
                // A field of width 0 reads as 0, so a box without lengths is refused below like a
                // length of 0. The offset is tested against the base so that their sum cannot wrap
                // round to a place inside the file.
                const auto offset = f.read(offsetSize);
                const auto length = f.read(lengthSize);
                // A length of 0 stands for "the rest", which this reading does not follow.
                if (length == 0 || offset > UINT64_MAX - base) return false;
                item.extents.push_back({base + offset, length});
            }
        }
        return f.ok();
    }

    bool readReferences() {
        const Box* iref = box("iref");
        if (!iref) return true;
        Fields f(iref->body);
        const auto version = f.read(1);
        f.read(3);
        if (!f.ok()) return false;
        const int idSize = version == 0 ? 2 : 4;
        const auto refs = boxesOf(f.take(f.left()));
        if (!refs) return false;
        for (const Box& r : *refs) {
            Fields g(r.body);
            const auto from = std::uint32_t(g.read(idSize));
            const auto count = g.read(2);
            std::vector<std::uint32_t> to;
            for (std::uint64_t k = 0; k < count && g.ok(); ++k) to.push_back(std::uint32_t(g.read(idSize)));
            if (!g.ok()) return false;
            // `dimg` leads from a grid to its tiles, and a second list for one grid would leave
            // its tiles in doubt. `auxl` leads from the auxiliary picture to the one it belongs
            // to. Other kinds, such as thumbnails, bear no cost here.
            if (r.type == fourcc("dimg")) {
                if (tiles_.count(from)) return false;
                tiles_[from] = std::move(to);
            } else if (r.type == fourcc("auxl")) {
                for (const std::uint32_t t : to) auxiliaries_.push_back({from, t});
            }
        }
        return true;
    }

    bool readProperties() {
        const auto children = boxesOf(box("iprp")->body);
        if (!children) return false;
        const auto ipco = single(*children, fourcc("ipco"));
        const auto ipma = single(*children, fourcc("ipma"));
        if (!ipco || !*ipco || !ipma || !*ipma) return false;
        const auto properties = boxesOf((*ipco)->body);
        if (!properties) return false;
        properties_ = *properties;
        Fields f((*ipma)->body);
        const auto version = f.read(1);
        const auto flags = f.read(3);
        const auto entries = f.read(4);
        for (std::uint64_t i = 0; i < entries && f.ok(); ++i) {
            const auto id = std::uint32_t(f.read(version < 1 ? 2 : 4));
            const auto count = f.read(1);
            Item& item = items_[id];
            // An item's associations are expected in one entry; a second entry is refused once the
            // first has given it a property.
            if (!item.properties.empty()) return false;
            for (std::uint64_t k = 0; k < count && f.ok(); ++k) {
                const auto v = f.read(flags & 1 ? 2 : 1);
                // The top bit marks a property as essential and is masked off: 0x83 is property 3.
                // Index 0 means none. Refusing indices past the list here is what lets property()
                // subtract 1 and look up without a check.
                const auto index = std::uint32_t(flags & 1 ? v & 0x7FFF : v & 0x7F);
                if (index > properties_.size()) return false;
                if (index > 0) item.properties.push_back(index);
            }
        }
        return f.ok();
    }

    // The one property of `type` an item has: none when absent, a failure when twice.
    std::optional<const Box*> property(const Item& item, const char (&type)[5]) const {
        const Box* found = nullptr;
        for (const std::uint32_t index : item.properties) {
            const Box& p = properties_[index - 1];
            if (p.type != fourcc(type)) continue;
            // The same property associated twice is still one, told by its body's address; two
            // separate boxes of the type are a conflict.
            if (found && found->body.data() != p.body.data()) return std::nullopt;
            found = &p;
        }
        return found;
    }

    std::optional<std::pair<std::int64_t, std::int64_t>> declaredSize(const Item& item) const {
        const auto ispe = property(item, "ispe");
        if (!ispe || !*ispe) return std::nullopt;
        Fields f((*ispe)->body);
        // Version and flags.
        f.read(4);
        const auto w = std::int64_t(f.read(4)), h = std::int64_t(f.read(4));
        if (!f.ok() || w < 1 || h < 1) return std::nullopt;
        return std::pair{w, h};
    }

    // The item's bytes, its extents joined.
    std::optional<std::vector<std::uint8_t>> dataOf(const Item& item) const {
        if (!item.located) return std::nullopt;
        Bytes from = file_;
        if (item.construction == 1) {
            const Box* idat = box("idat");
            if (!idat) return std::nullopt;
            from = idat->body;
        }
        std::vector<std::uint8_t> out;
        for (const auto& [offset, length] : item.extents) {
            // The offset is tested first, so that the subtraction cannot wrap.
            if (offset > from.size() || length > from.size() - offset) return std::nullopt;
            out.insert(out.end(), from.begin() + std::ptrdiff_t(offset), from.begin() + std::ptrdiff_t(offset + length));
        }
        return out;
    }

    // Charges the decodes of picture `id`: its own, or one for each tile of its grid.
    bool charge(std::uint32_t id, HeifCoding& out) const {
        const auto it = items_.find(id);
        if (it == items_.end()) return false;
        const Item& item = it->second;
        // A plain picture is not a tile, so it is charged its own pixels however few.
        if (item.type == fourcc("hvc1")) return chargeStream(item, false, out);
        if (item.type != fourcc("grid")) return false;
        const auto grid = dataOf(item);
        if (!grid) return false;
        Fields f(*grid);
        f.read(1);
        const auto flags = f.read(1);
        // Stored less one: bytes 1 and 2 mean 2 rows of 3 columns, so 6 tiles are expected. The
        // output size after them takes 2 bytes a side, or 4 when the flag is set.
        const auto rows = f.read(1) + 1, columns = f.read(1) + 1;
        f.read(flags & 1 ? 8 : 4);
        const auto tiles = tiles_.find(id);
        if (!f.ok() || tiles == tiles_.end() || tiles->second.size() != rows * columns) return false;
        // `out.decodes` already holds the pictures charged before, so the cap is on the primary
        // and alpha together: 600 tiles each are refused here, before any of the second grid's
        // streams are read.
        if (out.decodes + std::int64_t(tiles->second.size()) > maxHeifDecodes) return false;
        // Tiles have to be HEVC themselves; a grid within a grid is refused, so this never
        // recurses.
        for (const std::uint32_t tile : tiles->second) {
            const auto t = items_.find(tile);
            if (t == items_.end() || t->second.type != fourcc("hvc1") ||
                !chargeStream(t->second, tiles->second.size() > 1, out))
                return false;
        }
        return true;
    }

    // The stream libheif hands libde265 for one HEVC item: the configuration's
    // NAL units, then the item's own. A tile costs at least a decode's setup.
    bool chargeStream(const Item& item, bool tile, HeifCoding& out) const {
        const auto config = property(item, "hvcC");
        const auto declared = declaredSize(item);
        const auto data = dataOf(item);
        if (!config || !*config || !declared || !data) return false;
        // Views into the configuration box and into `data`, the local copy of the item's bytes;
        // they must not outlive this call.
        std::vector<Bytes> nals;
        Fields f((*config)->body);
        // The fixed part of the configuration: profile, level and the like. The low 2 bits of the
        // next byte give the NAL length width less one, so 3 means 4 bytes.
        f.take(21);
        // libheif reads the item's NAL units with 4-byte lengths.
        if ((f.read(1) & 3) != 3) return false;
        const auto arrays = f.read(1);
        for (std::uint64_t a = 0; a < arrays && f.ok(); ++a) {
            // The array's NAL type, passed over because each NAL's own header is looked at below.
            f.read(1);
            const auto count = f.read(2);
            for (std::uint64_t k = 0; k < count && f.ok(); ++k) nals.push_back(f.take(std::size_t(f.read(2))));
        }
        if (!f.ok()) return false;
        Fields d(*data);
        while (d.left() > 0) nals.push_back(d.take(std::size_t(d.read(4))));
        if (!d.ok()) return false;
        std::optional<CodedSize> size;
        for (const Bytes nal : nals) {
            // The type is the 6 bits after the first: a first byte of 0x42 gives 33, a sequence
            // parameter set. These are looked for in the item's data too, since one there could
            // code another size than the configuration does.
            if (nal.size() < 2 || (nal[0] >> 1 & 0x3F) != 33) continue;
            const auto s = spsSize(nal);
            if (!s || (size && !(*s == *size))) return false;
            size = s;
        }
        // The declared size is compared with the cropped one, but the cost below goes by the full
        // coded one, which the decoder has to hold.
        if (!size || size->shownWidth != declared->first || size->shownHeight != declared->second) return false;
        if (++out.decodes > maxHeifDecodes) return false;
        const std::int64_t pixels = size->width * size->height;
        out.codedPixels += pixels;
        // A 32 × 32 tile adds 1024 to the coded pixels but 65536 to the charge; a 512 × 512 tile
        // adds 262144 to both.
        out.charge += tile ? std::max(pixels, pixelsOfADecode) : pixels;
        return true;
    }

    Bytes file_;
    // By type; null where the file has no such box.
    std::map<std::uint32_t, const Box*> boxes_;
    std::uint32_t primary_ = 0;
    std::map<std::uint32_t, Item> items_;
    // A grid's id to its tiles' ids, in the order listed. An id listed twice is charged twice.
    std::map<std::uint32_t, std::vector<std::uint32_t>> tiles_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> auxiliaries_; // from, to
    // In file order, as associations refer to them by position, counted from 1.
    std::vector<Box> properties_;
};

} // namespace

std::optional<HeifCoding> readHeifCoding(std::span<const std::uint8_t> data) { return Reading(data).run(); }

// Does without Reading, so that a count comes out even for files whose coding readHeifCoding()
// refuses. No `iinf`, or two, gives nothing.
std::optional<std::int64_t> heifItemCount(std::span<const std::uint8_t> data) {
    const auto top = boxesOf(data);
    if (!top) return std::nullopt;
    const auto meta = single(*top, fourcc("meta"));
    if (!meta || !*meta || (*meta)->body.size() < 4) return std::nullopt;
    const auto children = boxesOf((*meta)->body.subspan(4));
    if (!children) return std::nullopt;
    const auto info = single(*children, fourcc("iinf"));
    if (!info || !*info) return std::nullopt;
    Fields f((*info)->body);
    const auto version = f.read(1);
    f.read(3);
    const auto declared = static_cast<std::int64_t>(f.read(version == 0 ? 2 : 4));
    if (!f.ok()) return std::nullopt;
    // Boxes of every type are counted, not just `infe`: 3 declared and 5 present give 5, 9
    // declared and 5 present give 9.
    const auto entries = boxesOf(f.take(f.left()));
    if (!entries) return std::nullopt;
    // libheif goes by the boxes there are, and may make room for the count declared.
    return std::max(declared, static_cast<std::int64_t>(entries->size()));
}

} // namespace quarn
