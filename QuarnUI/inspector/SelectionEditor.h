#pragma once

#include <cstddef>
#include <string>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class Document;
class Editing;
struct JobSetup;

// What the inspector's selection rows show and what a committed entry does.
// Positions are the selection's lower-left corner measured from the job's XY
// origin; every length is in mm.
namespace SelectionEditor {

inline constexpr double noExtent = 1e-9;     // mm: a side this short cannot be scaled
inline constexpr double sameScale = 1e-12;   // a locked side follows only a real change

Vec2 originOffset(const JobSetup& job);

struct Shown {
    double x = 0, y = 0, width = 0, height = 0;
};
Shown shown(const Document& document, const Editing& editing);

// "1 vector", "5 vectors".
std::string countText(std::size_t n);

// Whether width and height edits keep the aspect ratio: the selected model's
// own lock, else the inspector's.
bool lockOn(const Document& document, const Editing& editing, bool lockAspect);

// Each is at most one edit ("Move" or "Resize"); nothing for a selection
// without bounds, and nothing recorded when the transform changes nothing.
void commitX(const Document& document, Editing& editing, double x);
void commitY(const Document& document, Editing& editing, double y);
void commitWidth(Editing& editing, double width, bool lock);
void commitHeight(Editing& editing, double height, bool lock);

} // namespace SelectionEditor
} // namespace quarn
