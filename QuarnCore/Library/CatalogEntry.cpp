/*
 * Turns catalog index JSON into entries and categories and back, resolves the paths entries name
 * into full addresses, and interprets license codes. Decoding reads the document top down: a bad
 * field in the index, a category or an entry ends the whole decode, while a bad bit only drops
 * itself. Lookups then work on the decoded lists, and resolving needs the address the index came
 * from, because relative paths hang off its folder. The helpers and license functions keep no
 * changing state.
 */
#include "QuarnCore/Library/CatalogEntry.h"

#include <algorithm>

#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Foundation/PercentEncoding.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

using json::Json;

// Sizes come in as millimetres, so 50.8 by 25.4 is shown as 2 by 1 in inches. The text is empty
// only when neither side is positive; the negated tests make NaN count as not positive too.
std::string CatalogEntry::sizeText(double width, double height, Units units) {
    if (!(width > 0) && !(height > 0)) return "";
    const bool inches = units == Units::inches;
    const int decimals = inches ? 2 : 0;
    const double scale = inches ? 25.4 : 1.0;
    return numbers::fixed(width / scale, decimals) + " × " + numbers::fixed(height / scale, decimals) +
           (inches ? " in" : " mm");
}

// ICU finds the word starts itself when given a null break iterator, and lowers the other letters:
// "CNC signs" becomes "Cnc Signs". The root locale keeps the result independent of the computer's
// language.
std::string capitalizedWords(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    s.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

namespace {

// A missing key gives an empty list, but a value that is present must be an array of strings.
std::vector<std::string> catalogStrings(const Json& object, const char* key) {
    std::vector<std::string> out;
    if (const Json* v = json::optional(object, key)) {
        json::requireArray(*v, key);
        for (const Json& s : *v) out.push_back(json::asString(s, key));
    }
    return out;
}

// Only the part after the last slash counts, so "v1.2/part" has no extension. A name such as
// ".svg" or "part." gives an empty one as well, and "a.tar.gz" gives "gz".
std::string pathExtension(std::string_view file) {
    const std::size_t slash = file.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? file : file.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return "";
    return std::string(last.substr(dot + 1));
}

} // namespace

std::string lowerCased(std::string_view text) {
    // ASCII lowers the same in every locale's root rules; most catalog text is ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Text beyond ASCII needs Unicode case mapping, which can change its length in bytes, so it
    // goes through ICU instead of being changed in place.
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

namespace {

CatalogEntry readEntry(const Json& o) {
    json::requireObject(o, "entries");
    CatalogEntry e;
    e.id = json::requireString(o, "id");
    e.title = json::requireString(o, "title");
    e.summary = json::optionalString(o, "summary").value_or("");
    e.creator = json::optionalString(o, "creator").value_or("");
    e.license = json::optionalString(o, "license").value_or("CC0-1.0");
    // Without a category of its own, an entry takes the part of its id before the first slash:
    // "signs/oak" falls under "signs". An id without a slash leaves the field at its default.
    if (auto c = json::optionalString(o, "category")) e.category = *c;
    else if (const std::size_t slash = e.id.find('/'); slash != std::string::npos) e.category = e.id.substr(0, slash);
    e.tags = catalogStrings(o, "tags");
    e.file = json::requireString(o, "file");
    // Stored in lower case whether stated or taken from the file name, so "part.SVG" without a
    // format gives "svg".
    e.format = lowerCased(json::optionalString(o, "format").value_or(pathExtension(e.file)));
    e.thumbnail = json::optionalString(o, "thumbnail");
    e.width = json::optionalDouble(o, "width").value_or(0);
    e.height = json::optionalDouble(o, "height").value_or(0);
    e.bytes = json::optionalInt(o, "bytes").value_or(0);
    e.featured = json::optionalBool(o, "featured").value_or(false);
    e.published = json::optionalString(o, "published");
    e.version = json::optionalInt(o, "version").value_or(1);
    e.hasToolpaths = json::optionalBool(o, "hasToolpaths").value_or(false);
    e.requiredImporters = catalogStrings(o, "requires");
    // Bits are read leniently, unlike tags: a value that is not an array is passed over, and a bit
    // that fails to read is left out while the entry stays.
    if (const Json* bits = json::optional(o, "bits"); bits && bits->is_array())
        for (const Json& b : *bits)
            if (auto bit = Lenient<CatalogBit>::read([&] { return CatalogBit::fromJson(b); }).value)
                e.bits.push_back(std::move(*bit));
    return e;
}

Json writeEntry(const CatalogEntry& e) {
    Json bits = Json::array();
    for (const CatalogBit& b : e.bits) bits.push_back(b.toJson());
    Json o{{"id", e.id},
           {"title", e.title},
           {"summary", e.summary},
           {"creator", e.creator},
           {"license", e.license},
           {"category", e.category},
           {"tags", e.tags},
           {"format", e.format},
           {"file", e.file},
           {"width", json::number(e.width)},
           {"height", json::number(e.height)},
           {"bytes", e.bytes},
           {"featured", e.featured},
           {"version", e.version},
           {"hasToolpaths", e.hasToolpaths},
           {"requires", e.requiredImporters},
           {"bits", std::move(bits)}};
    // Optional fields are written only when set, so an absent one reads back as absent and not as
    // an empty string.
    if (e.thumbnail) o["thumbnail"] = *e.thumbnail;
    if (e.published) o["published"] = *e.published;
    return o;
}

bool isLocalFileURL(std::string_view url) { return text::asciiLower(url.substr(0, 5)) == "file:"; }

// The scheme of an absolute URL ("scheme:" with RFC 3986's characters), else none.
std::optional<std::string> urlScheme(std::string_view p) {
    // The first colon ends a scheme only if everything before it is a legal scheme character. In
    // "files/a:b.svg" the slash comes first, so the text counts as a relative path.
    const std::size_t colon = p.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(p[0]))) return std::nullopt;
    for (char c : p.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    return text::asciiLower(p.substr(0, colon));
}

// Spaces and bytes outside ASCII's printable range percent-encoded; '%' kept.
std::string encodedPathText(std::string_view p) {
    // The predicate answers true for bytes to keep. Since '%' is kept, "a%20b" is not encoded
    // twice; '?' and '#' also stay, because the caller splits on them afterwards.
    return percentEncoded(p, [](unsigned char c) {
        return !(c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
                 c == '{' || c == '|' || c == '}');
    });
}

// "." segments removed (".." never reaches here).
std::string withoutDotSegments(const std::string& path) {
    std::string out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        const std::string seg = path.substr(i, next - i);
        const bool last = next == path.size();
        // Dropping a "." drops its slash with it: "/a/./b" becomes "/a/b", and "a/." becomes "a/".
        // Empty segments are kept, which preserves leading and trailing slashes.
        if (seg != ".") {
            out += seg;
            if (!last) out += '/';
        }
        i = next + 1;
    }
    return out;
}

} // namespace

CatalogEntry CatalogEntry::fromJson(const nlohmann::json& object) { return readEntry(object); }

CatalogIndex CatalogIndex::decode(std::string_view bytes) {
    Json doc;
    try {
        // Only parsing is translated here; field errors further down leave with the type their
        // helpers throw.
        doc = quarn::json::parse(bytes);
    } catch (const Json::exception& e) {
        throw DecodingError::dataCorrupted("", e.what());
    }
    // Valid JSON can still be an array or a bare number, so the shape is checked before any key is
    // read. An empty object is accepted and gives an index named "Catalog" with no entries.
    json::requireObject(doc, "index");
    CatalogIndex index;
    index.formatVersion = json::optionalInt(doc, "formatVersion").value_or(1);
    index.name = json::optionalString(doc, "name").value_or("Catalog");
    index.summary = json::optionalString(doc, "summary").value_or("");
    index.updated = json::optionalString(doc, "updated");
    index.homepage = json::optionalString(doc, "homepage");
    if (const Json* cats = json::optional(doc, "categories")) {
        json::requireArray(*cats, "categories");
        for (const Json& c : *cats) {
            json::requireObject(c, "categories");
            index.categories.push_back(
                {json::requireString(c, "id"), json::requireString(c, "name"), json::optionalString(c, "symbol")});
        }
    }
    if (const Json* entries = json::optional(doc, "entries")) {
        json::requireArray(*entries, "entries");
        for (const Json& e : *entries) index.entries.push_back(readEntry(e));
    }
    return index;
}

std::string CatalogIndex::encoded() const {
    Json cats = Json::array();
    for (const CatalogCategory& c : categories) {
        Json o{{"id", c.id}, {"name", c.name}};
        if (c.symbol) o["symbol"] = *c.symbol;
        cats.push_back(std::move(o));
    }
    Json list = Json::array();
    for (const CatalogEntry& e : entries) list.push_back(writeEntry(e));
    Json doc{{"formatVersion", formatVersion},
             {"name", name},
             {"summary", summary},
             {"categories", std::move(cats)},
             {"entries", std::move(list)}};
    if (updated) doc["updated"] = *updated;
    if (homepage) doc["homepage"] = *homepage;
    try {
        // The dump throws on strings that are not valid UTF-8, which reaches the caller as
        // EncodingError.
        return doc.dump(2) + "\n";
    } catch (const Json::exception& e) {
        throw EncodingError(e.what());
    }
}

// The pointer leads into the entries vector, so it holds only while this index lives and that
// vector is not changed. With duplicate ids the first one wins.
const CatalogEntry* CatalogIndex::entry(std::string_view id) const {
    for (const CatalogEntry& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

std::string CatalogIndex::categoryName(std::string_view id) const {
    for (const CatalogCategory& c : categories)
        if (c.id == id) return c.name;
    return capitalizedWords(id);
}

// Declared categories come first in their own order, then those only entries mention, in order of
// first appearance. With "signs" declared and entries in "signs", "toys" and "toys", a single
// "Toys" is added, without a symbol.
std::vector<CatalogCategory> CatalogIndex::allCategories() const {
    std::vector<CatalogCategory> out = categories;
    std::set<std::string, std::less<>> seen;
    for (const CatalogCategory& c : categories) seen.insert(c.id);
    for (const CatalogEntry& e : entries)
        if (!e.category.empty() && seen.insert(e.category).second)
            out.push_back({e.category, capitalizedWords(e.category), std::nullopt});
    return out;
}

std::optional<std::string> CatalogIndex::url(std::string_view path, std::string_view indexURL) {
    const bool local = isLocalFileURL(indexURL);
    if (const auto scheme = urlScheme(path)) {
        // An https index never hands on a plain http file, so it cannot be swapped in transit.
        if (*scheme == "http" && text::asciiLower(indexURL.substr(0, 6)) == "https:") return std::nullopt;
        // An index read from disk may name any scheme; one from the web may name only web
        // addresses, so a "file:" path in it is refused below.
        if (*scheme == "http" || *scheme == "https" || local) return std::string(path);
        return std::nullopt;
    }
    std::string_view p = path;
    // One leading slash is dropped, so "/files/a.svg" means the index's folder and not the root of
    // the host.
    if (!p.empty() && p.front() == '/') p.remove_prefix(1);
    if (p.empty() || p.find("..") != std::string_view::npos) return std::nullopt;
    // "%2E%2E" turns back into ".." once the URL becomes a path.
    if (text::asciiLower(p).find("%2e") != std::string::npos) return std::nullopt;
    const std::string_view base = indexURL.substr(0, indexURL.rfind('/') + 1);
    if (local) return std::string(base) + encodedPathText(p);
    // A relative reference resolved against a web base: an absolute path
    // replaces the base's path, any other is merged with its folder.
    const auto web = WebUrl::parse(indexURL);
    if (!web || web->host.empty()) return std::nullopt;
    const std::string ref = encodedPathText(p);
    WebUrl out = *web;
    // The copy starts with the index's own query and fragment, which must not carry over to the
    // file.
    out.query.reset();
    out.fragment.reset();
    std::string target = ref;
    // The fragment is cut before the query because a '?' after '#' belongs to the fragment:
    // "a.svg?x#y?z" gives query "x" and fragment "y?z".
    if (const std::size_t hash = target.find('#'); hash != std::string::npos) {
        out.fragment = target.substr(hash + 1);
        target.erase(hash);
    }
    if (const std::size_t q = target.find('?'); q != std::string::npos) {
        out.query = target.substr(q + 1);
        target.erase(q);
    }
    // One slash is already gone, so this is reached only by paths that began with two.
    if (target.starts_with("/")) {
        out.path = withoutDotSegments(target);
    } else {
        // For an index at "/cat/index.json" the folder is "/cat/", so "files/a b.svg" becomes
        // "/cat/files/a%20b.svg".
        const std::string dir = web->path.substr(0, web->path.rfind('/') + 1);
        out.path = withoutDotSegments((dir.empty() ? "/" : dir) + target);
    }
    return out.text();
}

namespace CatalogLicense {

namespace {
struct KnownLicense {
    std::vector<std::string_view> codes;
    std::string_view name;
};
// Codes must be in upper case here, since lookups raise the asked code and then compare exactly.
// The table is built once, on first use.
const std::vector<KnownLicense>& knownLicenses() {
    static const std::vector<KnownLicense> table{
        {{"CC0-1.0", "CC0"}, "Public domain (CC0)"},
        {{"CC-BY-4.0", "CC-BY"}, "Creative Commons Attribution"},
        {{"CC-BY-SA-4.0", "CC-BY-SA"}, "Creative Commons Attribution-ShareAlike"},
        {{"CC-BY-NC-4.0", "CC-BY-NC"}, "Creative Commons Non-Commercial"},
        {{"CC-BY-NC-SA-4.0", "CC-BY-NC-SA"}, "Creative Commons Non-Commercial ShareAlike"},
        {{"MIT"}, "MIT"},
        {{"PERSONAL", "ALL-RIGHTS-RESERVED", "PROPRIETARY"}, "Personal use only"},
    };
    return table;
}
} // namespace

// Case is ignored when matching, but an unknown code comes back exactly as it was given.
std::string name(std::string_view code) {
    const std::string upper = text::asciiUpper(code);
    for (const KnownLicense& l : knownLicenses())
        for (std::string_view c : l.codes)
            if (c == upper) return std::string(l.name);
    return std::string(code);
}

// Finding "NC" anywhere covers the non-commercial codes with and without a version; the
// personal-use codes have to match in full. Any other code counts as allowed.
bool allowsCommercialUse(std::string_view code) {
    const std::string upper = text::asciiUpper(code);
    return upper.find("NC") == std::string::npos && upper != "PERSONAL" && upper != "ALL-RIGHTS-RESERVED" &&
           upper != "PROPRIETARY";
}

// "BY" anywhere in the code decides, so "cc-by-sa" needs attribution and "CC0-1.0" does not.
bool requiresAttribution(std::string_view code) { return text::asciiUpper(code).find("BY") != std::string::npos; }

} // namespace CatalogLicense

} // namespace quarn
