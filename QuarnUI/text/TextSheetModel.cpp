/*
 * Turns a text placement into editable settings and back into a TextBlock handed to Texts. The
 * constructor fills the public fields, either from the block being edited or from saved settings;
 * after that they can be changed freely until commit picks update or add. The curve is looked up
 * on each call and not cached, so the mode, the note, the layout and the commit follow the project
 * as it stands. Fields in the text stay unfilled in text itself and are substituted on a copy.
 */
#include "QuarnUI/text/TextSheetModel.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {

namespace {

// Text made of whitespace alone comes back empty, which is how canCommit refuses it. The stored
// text itself is not trimmed.
std::string trimmedText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// Lines are joined with one space, so the lines "A" and "B" become "A B": text on a curve runs as
// a single line.
std::string joinedLines(const std::string& text) {
    const std::vector<std::string> lines = TextGeometry::splitLines(text);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? " " : "") + lines[i];
    return out;
}

} // namespace

TextSheetModel::TextSheetModel(Facets model, Texts::TextPlacement placement)
    : model_(model), placement_(std::move(placement)) {
    fill();
}

// Needs placement_ to be set already, since both branches and curve() read it.
void TextSheetModel::fill() {
    if (const auto& block = placement_.editing) {
        drawnScale = model_.texts.textDrawnScale(block->id);
        reshaped = model_.texts.textEditRedrawsShapes(block->id);
        text = block->text;
        family = block->family;
        bold = block->bold;
        italic = block->italic;
        // The sheet works in drawn size: a stored height of 10 at scale 2 shows as 20, and
        // storedHeight divides by the scale again on the way back.
        height = block->capHeight * drawnScale;
        alignment = textAlignment::read(block->alignment);
        curvePosition = curvePosition::read(block->curvePosition);
        reverse = block->reverse;
        letterSpacing = block->letterSpacing;
        return;
    }
    const SettingsStore& settings = model_.settings;
    family = settings.string(familyKey).value_or(defaultFamily);
    bold = settings.boolean(boldKey).value_or(false);
    italic = settings.boolean(italicKey).value_or(false);
    height = model_.document.project().job.units == Units::inches ? 25.4 : 25.0;
    // Straight text starts at the click; text on a curve keeps the centered default.
    if (!curve()) alignment = TextAlignment::left;
    if (model_.texts.textSeed()) {
        text = *model_.texts.textSeed();
        // The seed is used once. Left in place, it would also fill the next new text.
        model_.texts.setTextSeed(std::nullopt);
    }
}

// Editing wins over the curve, so a block on a curve still reports edit.
TextSheetModel::Mode TextSheetModel::mode() const {
    if (placement_.editing) return Mode::edit;
    return curve() ? Mode::addOnCurve : Mode::add;
}

std::string TextSheetModel::title() const {
    switch (mode()) {
    case Mode::add: return "Add Text";
    case Mode::addOnCurve: return "Add Text on Curve";
    case Mode::edit: return "Edit Text";
    }
    return {};
}

bool TextSheetModel::canCommit() const { return !trimmedText(text).empty(); }

// A new text whose clicked path is no longer in the project gets no curve and falls back to
// straight text. An edited block prefers the project's path, so it follows changes made to it, and
// uses its own copied points when that path is gone or was not linked. That rebuilt path gets a
// new random id each time, so its id must not be looked up in the project.
std::optional<VectorPath> TextSheetModel::curve() const {
    const Project& project = model_.document.project();
    if (!placement_.editing) {
        if (!placement_.curveID) return std::nullopt;
        if (const VectorPath* p = project.path(*placement_.curveID)) return *p;
        return std::nullopt;
    }
    const TextBlock& block = *placement_.editing;
    if (block.curveID)
        if (const VectorPath* p = project.path(*block.curveID)) return *p;
    if (block.curvePoints) return VectorPath(Uuid::random(), *block.curvePoints, block.curveClosed);
    return std::nullopt;
}

std::string TextSheetModel::shown() const {
    return TextFields::substitute(text, model_.fields.fieldValues(model_.document.project()));
}

std::string TextSheetModel::curveNote() const {
    std::string note = "The text is placed at the point you clicked, ";
    switch (alignment) {
    case TextAlignment::left: note += "starting there"; break;
    case TextAlignment::center: note += "centered there"; break;
    case TextAlignment::right: note += "ending there"; break;
    }
    note += ", reading left to right. Use Reverse to run it the other way. Only one line is used.";
    // Runs a full layout of the current settings to learn whether the text overflows. When no
    // layout comes back, the note says nothing about length.
    if (const auto c = curve())
        if (const auto laid = layout(*c); laid && laid->overflow)
            note += " This text is longer than the line; make it shorter or smaller to fit.";
    return note;
}

// The limits apply to the stored height, after the scale is divided out.
double TextSheetModel::storedHeight(double scale) const {
    return std::clamp(height / scale, minimumCapHeight, maximumCapHeight);
}

void TextSheetModel::setHeight(double mm) {
    // NaN would pass through clamp unchanged, so it is stopped here.
    if (!std::isfinite(mm)) return;
    // The limits are scaled to drawn size: at scale 2 the entry may run from 1 to 20,000 mm.
    height = std::clamp(mm, minimumCapHeight * drawnScale, maximumCapHeight * drawnScale);
}

// A throwaway block for layout only. It carries the substituted, joined text, where the blocks
// made by add and update keep the text as typed.
TextBlock TextSheetModel::curveBlock(const VectorPath& curve) const {
    TextBlock block;
    block.id = Uuid::random();
    block.text = joinedLines(shown());
    block.family = family;
    block.bold = bold;
    block.italic = italic;
    block.capHeight = storedHeight(drawnScale);
    block.alignment = std::string(textAlignment::rawValue(alignment));
    block.origin = placement_.origin;
    block.curvePoints = curve.points();
    block.curveClosed = curve.closed();
    block.curvePosition = std::string(curvePosition::rawValue(curvePosition));
    block.reverse = reverse;
    block.letterSpacing = letterSpacing;
    return block;
}

std::optional<Texts::CurveLayout> TextSheetModel::layout(const VectorPath& curve) const {
    return Texts::layoutAlong(curveBlock(curve), curve);
}

void TextSheetModel::add() {
    SettingsStore& settings = model_.settings;
    settings.setValue(familyKey, family);
    settings.setValue(boldKey, bold);
    settings.setValue(italicKey, italic);

    TextBlock block;
    block.id = Uuid::random();
    block.text = text;
    block.family = family;
    block.bold = bold;
    block.italic = italic;
    // New text has no drawn scale yet, so the height is stored as entered, within the limits.
    block.capHeight = storedHeight(1);
    block.alignment = std::string(textAlignment::rawValue(alignment));
    block.origin = placement_.origin;
    const TextFieldValues values = model_.fields.fieldValues(model_.document.project());
    const std::string filled = TextFields::substitute(text, values);
    // renderedText is set only when the text has fields; text keeps them unfilled so they can be
    // substituted again later.
    if (TextFields::containsFields(text, values)) block.renderedText = filled;

    const std::optional<VectorPath> followed = curve();
    if (!followed) {
        const auto outlines = TextGeometry::outlines(filled, family, bold, italic, block.capHeight, alignment,
                                                     placement_.origin);
        model_.texts.addText(block, TextGeometry::letterPaths(outlines, block.id), std::nullopt, "Add text");
        return;
    }
    // Without a layout or any letter paths nothing is added, so no empty block reaches the
    // project.
    const auto laid = layout(*followed);
    if (!laid) return;
    std::vector<VectorPath> paths = TextGeometry::letterPaths(laid->loops, block.id);
    if (paths.empty()) return;
    // A kept curve is linked by id in the block. Otherwise its id goes to addText as a separate
    // argument and the block holds no link. The points are copied in both cases, so curve() can
    // still rebuild the path.
    if (keepCurve) block.curveID = followed->id;
    block.curvePoints = followed->points();
    block.curveClosed = followed->closed();
    block.curvePosition = std::string(curvePosition::rawValue(curvePosition));
    block.reverse = reverse;
    block.letterSpacing = letterSpacing;
    model_.texts.addText(block, std::move(paths), keepCurve ? std::nullopt : std::optional<Uuid>(followed->id),
                   "Text on curve");
}

void TextSheetModel::update() {
    if (!placement_.editing) return;
    // Starts from a copy, so the id, origin and curve data that the sheet doesn't edit are carried
    // over.
    TextBlock block = *placement_.editing;
    block.text = text;
    const TextFieldValues values = model_.fields.fieldValues(model_.document.project());
    if (TextFields::containsFields(text, values))
        block.renderedText = TextFields::substitute(text, values);
    else
        block.renderedText.reset();
    block.family = family;
    block.bold = bold;
    block.italic = italic;
    block.capHeight = storedHeight(drawnScale);
    block.alignment = std::string(textAlignment::rawValue(alignment));
    // Straight blocks keep whatever curve settings they had.
    if (curve()) {
        block.curvePosition = std::string(curvePosition::rawValue(curvePosition));
        block.reverse = reverse;
        block.letterSpacing = letterSpacing;
    }
    model_.texts.updateText(block);
}

void TextSheetModel::commit() {
    if (!canCommit()) return;
    if (placement_.editing)
        update();
    else
        add();
    model_.editing.setActiveToolID(SelectTool::toolID);
}

std::string TextSheetModel::spacingLabel(double spacing) {
    // Rounds to a whole percent: 0.25 gives "+25%". A negative number brings its own sign, so only
    // the plus is added.
    const long percent = std::lround(spacing * 100);
    return (spacing >= 0 ? "+" : "") + std::to_string(percent) + "%";
}

} // namespace quarn
