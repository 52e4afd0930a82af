/*
 * Writes objects as OBJ text by running the same template twice: once into a counting sink to
 * learn the size, once into a buffer made for that size. Both runs must therefore emit the same
 * bytes. Each object gives an "o" line with its name brought onto one line, then its vertices,
 * then its faces shifted by the vertices of the objects before it.
 */
#include "QuarnCore/Models/OBJWriter.h"

#include <charconv>
#include <cstring>

#include "QuarnCore/Models/detail/ByteSink.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn::OBJWriter {

namespace {

// Length of a newline at s[i] (CR LF as one), or 0.
std::size_t newlineAt(std::string_view s, std::size_t i) {
    // Compared unsigned, since a plain char may be negative and would then not match 0xC2 or 0xE2.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
        return 3;
    return 0;
}

std::string oneLine(std::string_view name) {
    const std::string valid = detail::repairUtf8(name);
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= valid.size();) {
        // The end of the text counts as a newline, which flushes the last piece. An "A" and a "B"
        // with two line feeds between them give "A B", as the empty piece adds nothing.
        const std::size_t n = i < valid.size() ? newlineAt(valid, i) : 1;
        if (n == 0) {
            ++i;
            continue;
        }
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(valid, start, i - start);
        }
        i += n;
        start = i;
    }
    return out.empty() ? "object" : out;
}

} // namespace

namespace {

template <typename Sink>
void write(Sink& out, const std::vector<ThreeMFWriter::Object>& objects, std::string_view application) {
    out.put("# ");
    out.put(application);
    out.put(" ");
    out.put(version);
    out.put("\n");
    std::uint64_t base = 0;
    for (const auto& object : objects) {
        out.put("o ");
        out.put(oneLine(object.name));
        out.put("\n");
        const MeshSolid& mesh = object.mesh;
        // Values left over after the last full triple are not written.
        const std::size_t floats = mesh.vertices.size() - mesh.vertices.size() % 3;
        for (std::size_t i = 0; i < floats; i += 3) {
            out.put("v ");
            detail::putNumber(out, mesh.vertices[i]);
            out.put(' ');
            detail::putNumber(out, mesh.vertices[i + 1]);
            out.put(' ');
            detail::putNumber(out, mesh.vertices[i + 2]);
            out.put('\n');
        }
        const std::size_t ints = mesh.indices.size() - mesh.indices.size() % 3;
        for (std::size_t i = 0; i < ints; i += 3) {
            out.put("f ");
            // OBJ counts from 1 over the whole file: index 0 of an object that follows 8 vertices
            // is written as 9.
            out.putInt(mesh.indices[i] + 1 + base);
            out.put(' ');
            out.putInt(mesh.indices[i + 1] + 1 + base);
            out.put(' ');
            out.putInt(mesh.indices[i + 2] + 1 + base);
            out.put('\n');
        }
        // Raised after the faces, which still need the count of the earlier objects.
        base += static_cast<std::uint64_t>(mesh.vertexCount());
    }
}

} // namespace

std::vector<std::uint8_t> data(const std::vector<ThreeMFWriter::Object>& objects, std::string_view application) {
    detail::CountingSink count;
    write(count, objects, application);
    detail::ByteSink out(count.size());
    write(out, objects, application);
    return std::move(out).take();
}

} // namespace quarn::OBJWriter
