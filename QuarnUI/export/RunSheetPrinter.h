#pragma once

#include <vector>

#include "QuarnCore/Tiling/RunSheetPrint.h"

class QPagedPaintDevice;
class QTextDocument;
class QWidget;

namespace quarn {

// Lays the run sheet's paragraphs out with their fonts, colours and indents,
// and prints them through the print panel (whose "Print to File" makes a PDF).
namespace RunSheetPrinter {

inline constexpr double verticalMargin = 40;   // pt
inline constexpr double horizontalMargin = 48; // pt

// The styled document; the caller owns it.
QTextDocument* textDocument(const std::vector<RunSheetPrint::Paragraph>& paragraphs);
// Lays the document out on the device's pages with the run sheet's margins.
void render(QTextDocument& document, QPagedPaintDevice& device);
// Shows the print panel over `parent` and prints when the user confirms.
void print(const RunSheetHeader& header, const std::vector<RunSheetStep>& steps, const RunSheet& sheet,
           QWidget* parent);

} // namespace RunSheetPrinter

} // namespace quarn
