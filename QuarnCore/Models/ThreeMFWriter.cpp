#include "QuarnCore/Models/ThreeMFWriter.h"

#include <charconv>
#include <cstring>
#include <cmath>

#include "QuarnCore/Models/ZipArchive.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn::ThreeMFWriter {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view s) {
    if (s.empty()) return;
    const std::size_t at = out.size();
    out.resize(at + s.size());
    std::memcpy(out.data() + at, s.data(), s.size());
}

template <typename Int>
void appendInt(std::vector<std::uint8_t>& out, Int v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.insert(out.end(), buf, end);
}

bool allowedInXML(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

const std::string& contentTypes() {
    static const std::string text =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"") +
        "http://schemas.openxmlformats.org/package/2006/content-types" +
        "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"model\" ContentType=\"" +
        std::string(modelContentType) + "\"/></Types>\n";
    return text;
}

const std::string& rels() {
    static const std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") +
                                    "http://schemas.openxmlformats.org/package/2006/relationships" +
                                    "\"><Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" Type=\"" +
                                    std::string(modelRelationship) + "\"/></Relationships>\n";
    return text;
}

void appendNumber(std::vector<std::uint8_t>& out, float value) {
    // nearbyint rounds ties to even in the default rounding mode.
    const double k = std::nearbyint(static_cast<double>(value) * 1000.0);
    if (!std::isfinite(k) || std::abs(k) >= 9e18 || k == 0) {
        out.push_back('0');
        return;
    }
    auto n = static_cast<std::int64_t>(k);
    if (n < 0) {
        out.push_back('-');
        n = -n;
    }
    appendInt(out, n / 1000);
    if (auto rest = static_cast<int>(n % 1000); rest != 0) {
        char digits[4] = {'.', static_cast<char>('0' + rest / 100), static_cast<char>('0' + rest / 10 % 10),
                          static_cast<char>('0' + rest % 10)};
        int len = 4;
        while (digits[len - 1] == '0') --len;
        out.insert(out.end(), digits, digits + len);
    }
}

std::string number(float value) {
    std::vector<std::uint8_t> out;
    appendNumber(out, value);
    return {out.begin(), out.end()};
}

std::string escape(std::string_view text) {
    const std::string valid = detail::repairUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto b = static_cast<unsigned char>(valid[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (allowedInXML(cp)) out.append(valid, i, n);
        }
        i += n;
    }
    return out;
}

std::vector<std::uint8_t> modelXML(const std::vector<Object>& objects, std::string_view title,
                                   std::string_view application) {
    std::size_t reserve = 512;
    for (const auto& o : objects)
        reserve += 36 * static_cast<std::size_t>(o.mesh.vertexCount()) + 44 * static_cast<std::size_t>(o.mesh.triangleCount());
    std::vector<std::uint8_t> out;
    out.reserve(reserve);
    append(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    append(out, "<model unit=\"millimeter\" xml:lang=\"en-US\" xmlns=\"");
    append(out, coreNamespace);
    append(out, "\">\n<metadata name=\"Title\">");
    append(out, escape(title));
    append(out, "</metadata>\n<metadata name=\"Application\">");
    append(out, escape(application));
    append(out, "</metadata>\n<resources>\n");
    constexpr std::string_view close = "\"/>\n";
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const MeshSolid& mesh = objects[k].mesh;
        append(out, "<object id=\"");
        appendInt(out, k + 1);
        append(out, "\" name=\"");
        append(out, escape(objects[k].name));
        append(out, "\" type=\"model\">\n<mesh>\n<vertices>\n");
        const std::size_t floats = mesh.vertices.size() - mesh.vertices.size() % 3;
        for (std::size_t i = 0; i < floats; i += 3) {
            append(out, "<vertex x=\"");
            appendNumber(out, mesh.vertices[i]);
            append(out, "\" y=\"");
            appendNumber(out, mesh.vertices[i + 1]);
            append(out, "\" z=\"");
            appendNumber(out, mesh.vertices[i + 2]);
            append(out, close);
        }
        append(out, "</vertices>\n<triangles>\n");
        const std::size_t ints = mesh.indices.size() - mesh.indices.size() % 3;
        for (std::size_t i = 0; i < ints; i += 3) {
            append(out, "<triangle v1=\"");
            appendInt(out, mesh.indices[i]);
            append(out, "\" v2=\"");
            appendInt(out, mesh.indices[i + 1]);
            append(out, "\" v3=\"");
            appendInt(out, mesh.indices[i + 2]);
            append(out, close);
        }
        append(out, "</triangles>\n</mesh>\n</object>\n");
    }
    append(out, "</resources>\n<build>\n");
    for (std::size_t k = 0; k < objects.size(); ++k) {
        append(out, "<item objectid=\"");
        appendInt(out, k + 1);
        append(out, close);
    }
    append(out, "</build>\n</model>\n");
    return out;
}

std::vector<std::uint8_t> data(const std::vector<Object>& objects, std::string_view title,
                               std::string_view application) {
    ZipWriter zip;
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    zip.add("[Content_Types].xml", bytes(contentTypes()), true);
    zip.add("_rels/.rels", bytes(rels()), true);
    zip.add("3D/3dmodel.model", modelXML(objects, title, application), true);
    return zip.finish();
}

} // namespace quarn::ThreeMFWriter
