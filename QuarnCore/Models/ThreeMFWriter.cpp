/*
 * Builds a complete 3MF package in memory from a list of mesh objects. The package has three
 * entries: the content types, the relationship that leads to the model part, and the model XML.
 * The XML is generated by one template run twice, first into a counting sink and then into a
 * buffer of the counted size, so both runs have to produce the same text. Names and titles are
 * escaped on the way in, and coordinates are written as they are, in millimetres.
 */
#include "QuarnCore/Models/ThreeMFWriter.h"

#include <charconv>
#include <cstring>
#include <cmath>

#include "QuarnCore/Models/ZipArchive.h"
#include "QuarnCore/Models/detail/ByteSink.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn::ThreeMFWriter {

namespace {

// The characters XML 1.0 permits. The others, such as U+0000, U+001B, surrogates and U+FFFE, can't
// be written even as character references, so the caller has to drop them.
bool allowedInXML(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// two extension defaults cover the other entries of the package, which therefore need no override
// of their own.
const std::string& contentTypes() {
    static const std::string text =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"") +
        "http://schemas.openxmlformats.org/package/2006/content-types" +
        "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"model\" ContentType=\"" +
        std::string(modelContentType) + "\"/></Types>\n";
    return text;
}

// The target is absolute within the package. Apart from the leading slash it has to match the
// entry name under which the model is added, or readers won't find the model.
const std::string& rels() {
    static const std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") +
                                    "http://schemas.openxmlformats.org/package/2006/relationships" +
                                    "\"><Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" Type=\"" +
                                    std::string(modelRelationship) + "\"/></Relationships>\n";
    return text;
}

// Goes through the same formatter as the model's coordinates, so both give the same text for the
// same value.
std::string number(float value) {
    detail::ByteSink sink(16);
    detail::putNumber(sink, value);
    const auto bytes = std::move(sink).take();
    return {bytes.begin(), bytes.end()};
}

// Makes text fit for XML content and for quoted attributes. The repair comes first because the
// loop trusts lead bytes and reads the continuation bytes without checking that they are there.
std::string escape(std::string_view text) {
    const std::string valid = detail::repairUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto b = static_cast<unsigned char>(valid[i]);
        // The lead byte gives the length, and its low bits start the code point. For the bytes C3
        // A9, n is 2 and cp starts as 3; adding the six bits 29 gives (3 << 6) | 0x29 = 0xE9.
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
            // The original bytes are copied, so nothing is encoded again. A character XML forbids
            // simply disappears from the output.
            if (allowedInXML(cp)) out.append(valid, i, n);
        }
        i += n;
    }
    return out;
}

namespace {

template <typename Sink>
void writeModel(Sink& out, const std::vector<Object>& objects, std::string_view title, std::string_view application) {
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // The unit is fixed and nothing here scales, so the meshes must already be in millimetres.
    out.put("<model unit=\"millimeter\" xml:lang=\"en-US\" xmlns=\"");
    out.put(coreNamespace);
    out.put("\">\n<metadata name=\"Title\">");
    out.put(escape(title));
    out.put("</metadata>\n<metadata name=\"Application\">");
    out.put(escape(application));
    out.put("</metadata>\n<resources>\n");
    constexpr std::string_view close = "\"/>\n";
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const MeshSolid& mesh = objects[k].mesh;
        out.put("<object id=\"");
        // Ids start at 1 because 3MF requires them to be positive. The build list below derives
        // them in the same way, and the two must stay in step.
        out.putInt(k + 1);
        out.put("\" name=\"");
        out.put(escape(objects[k].name));
        out.put("\" type=\"model\">\n<mesh>\n<vertices>\n");
        // An incomplete last vertex is left out: 10 floats are cut to 9, which is three vertices.
        const std::size_t floats = mesh.vertices.size() - mesh.vertices.size() % 3;
        for (std::size_t i = 0; i < floats; i += 3) {
            out.put("<vertex x=\"");
            detail::putNumber(out, mesh.vertices[i]);
            out.put("\" y=\"");
            detail::putNumber(out, mesh.vertices[i + 1]);
            out.put("\" z=\"");
            detail::putNumber(out, mesh.vertices[i + 2]);
            out.put(close);
        }
        out.put("</vertices>\n<triangles>\n");
        const std::size_t ints = mesh.indices.size() - mesh.indices.size() % 3;
        for (std::size_t i = 0; i < ints; i += 3) {
            out.put("<triangle v1=\"");
            // 3MF counts vertices from zero within the same object, so the indices go out
            // unshifted, unlike the ids.
            out.putInt(mesh.indices[i]);
            out.put("\" v2=\"");
            out.putInt(mesh.indices[i + 1]);
            out.put("\" v3=\"");
            out.putInt(mesh.indices[i + 2]);
            out.put(close);
        }
        out.put("</triangles>\n</mesh>\n</object>\n");
    }
    out.put("</resources>\n<build>\n");
    // Each object is placed once without a transform, so it keeps its own coordinates.
    for (std::size_t k = 0; k < objects.size(); ++k) {
        out.put("<item objectid=\"");
        out.putInt(k + 1);
        out.put(close);
    }
    out.put("</build>\n</model>\n");
}

} // namespace

std::vector<std::uint8_t> modelXML(const std::vector<Object>& objects, std::string_view title,
                                   std::string_view application) {
    // Counting first costs a second pass of formatting but lets the buffer be sized up front,
    // which avoids regrowing it for a large mesh.
    detail::CountingSink count;
    writeModel(count, objects, title, application);
    detail::ByteSink out(count.size());
    writeModel(out, objects, title, application);
    return std::move(out).take();
}


std::vector<std::uint8_t> data(const std::vector<Object>& objects, std::string_view title,
                               std::string_view application) {
    ZipWriter zip;
    // A view without a copy. The strings passed to it are static, so they outlive the calls.
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    zip.add("[Content_Types].xml", bytes(contentTypes()), true);
    zip.add("_rels/.rels", bytes(rels()), true);
    zip.add("3D/3dmodel.model", modelXML(objects, title, application), true);
    return zip.finish();
}

} // namespace quarn::ThreeMFWriter
