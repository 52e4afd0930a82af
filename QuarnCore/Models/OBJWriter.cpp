#include "QuarnCore/Models/OBJWriter.h"

#include <charconv>
#include <cstring>

#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn::OBJWriter {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view s) {
    if (s.empty()) return;
    const std::size_t at = out.size();
    out.resize(at + s.size());
    std::memcpy(out.data() + at, s.data(), s.size());
}

void appendInt(std::vector<std::uint8_t>& out, std::uint64_t v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.insert(out.end(), buf, end);
}

// Length of a newline at s[i] (CR LF as one), or 0.
std::size_t newlineAt(std::string_view s, std::size_t i) {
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

std::vector<std::uint8_t> data(const std::vector<ThreeMFWriter::Object>& objects, std::string_view application) {
    std::size_t reserve = 64;
    for (const auto& o : objects)
        reserve += 24 * static_cast<std::size_t>(o.mesh.vertexCount()) + 26 * static_cast<std::size_t>(o.mesh.triangleCount());
    std::vector<std::uint8_t> out;
    out.reserve(reserve);
    append(out, "# ");
    append(out, application);
    append(out, " ");
    append(out, version);
    append(out, "\n");
    std::uint64_t base = 0;
    for (const auto& object : objects) {
        append(out, "o ");
        append(out, oneLine(object.name));
        append(out, "\n");
        const MeshSolid& mesh = object.mesh;
        const std::size_t floats = mesh.vertices.size() - mesh.vertices.size() % 3;
        for (std::size_t i = 0; i < floats; i += 3) {
            append(out, "v ");
            ThreeMFWriter::appendNumber(out, mesh.vertices[i]);
            out.push_back(' ');
            ThreeMFWriter::appendNumber(out, mesh.vertices[i + 1]);
            out.push_back(' ');
            ThreeMFWriter::appendNumber(out, mesh.vertices[i + 2]);
            out.push_back('\n');
        }
        const std::size_t ints = mesh.indices.size() - mesh.indices.size() % 3;
        for (std::size_t i = 0; i < ints; i += 3) {
            append(out, "f ");
            appendInt(out, mesh.indices[i] + 1 + base);
            out.push_back(' ');
            appendInt(out, mesh.indices[i + 1] + 1 + base);
            out.push_back(' ');
            appendInt(out, mesh.indices[i + 2] + 1 + base);
            out.push_back('\n');
        }
        base += static_cast<std::uint64_t>(mesh.vertexCount());
    }
    return out;
}

} // namespace quarn::OBJWriter
