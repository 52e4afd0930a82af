#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Models/MeshSolid.h"

namespace quarn::ThreeMFWriter {

// One exported model: its name and its mesh in millimetres.
struct Object {
    std::string name;
    MeshSolid mesh;
};

inline constexpr std::string_view coreNamespace = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
inline constexpr std::string_view modelRelationship = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
inline constexpr std::string_view modelContentType = "application/vnd.ms-package.3dmanufacturing-3dmodel+xml";
const std::string& contentTypes();
const std::string& rels();

// The 3MF package: content types, relationships and one model part with one
// mesh object per model. Throws ZipWriter::LimitError past 4 GiB.
std::vector<std::uint8_t> data(const std::vector<Object>& objects, std::string_view title,
                               std::string_view application);
std::vector<std::uint8_t> modelXML(const std::vector<Object>& objects, std::string_view title,
                                   std::string_view application);

// At most three decimals, ties to even, no trailing zeros, no exponent.
std::string number(float value);

// XML's five special characters replaced, one Unicode scalar at a time;
// characters XML 1.0 cannot hold are dropped and invalid UTF-8 repaired, so
// what we write always reads back.
std::string escape(std::string_view text);

} // namespace quarn::ThreeMFWriter
