/*
 * Holds the choices and rules behind the export dialog, with no widgets. ModelExportSheetModel
 * covers the mesh formats and writes the sheet's texts; format and detail live in the settings,
 * while the kind lasts only as long as the object. STEPExportSectionModel derives its rows and
 * checks from a CutList built afresh from the project and the generation results at each call, so
 * nothing has to be invalidated when they change. Both start exports through Imports and test
 * their conditions again just before doing so.
 */
#include "QuarnUI/importexport/ModelExportSheetModel.h"
#include "QuarnUI/model/Imports.h"

#include <algorithm>
#include <cmath>

#include <QLocale>
#include <fmt/format.h>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {

namespace {

// Two toolpaths named A and B give "A, B"; an empty list gives an empty string.
std::string joinedNames(const std::vector<ToolpathSpec>& specs) {
    std::string out;
    for (const ToolpathSpec& s : specs) out += (out.empty() ? "" : ", ") + s.name;
    return out;
}

constexpr double bytesPerMB = 1'048'576;

} // namespace

ModelExportSheetModel::ModelExportSheetModel(Facets model) : model_(model) {
    // Chosen once, at construction. If a router toolpath is calculated while the sheet is open,
    // the kind stays as it was until the user changes it.
    kind = hasPiece() ? ModelExportKind::piece : ModelExportKind::model;
}

ModelExportFormat ModelExportSheetModel::format() const {
    const auto raw = model_.settings.string(formatKey);
    // A missing setting and one that names no known format both fall back to 3MF.
    return raw ? modelExportFormat(*raw).value_or(ModelExportFormat::threeMF) : ModelExportFormat::threeMF;
}

void ModelExportSheetModel::setFormat(ModelExportFormat format) {
    model_.settings.setValue(formatKey, std::string(modelExportRawValue(format)));
}

ModelExportDetail ModelExportSheetModel::detail() const {
    // Everything but the exact word "fast" reads as best, including a missing setting.
    return model_.settings.string(detailKey) == "fast" ? ModelExportDetail::fast : ModelExportDetail::best;
}

void ModelExportSheetModel::setDetail(ModelExportDetail detail) {
    model_.settings.setValue(detailKey, std::string(detail == ModelExportDetail::fast ? "fast" : "best"));
}

bool ModelExportSheetModel::hasPiece() const { return !model_.toolpaths.calculatedRouterResults().empty(); }

bool ModelExportSheetModel::formatLocked() const { return model_.imports.stepExportBusy().has_value(); }

bool ModelExportSheetModel::canExport() const {
    // Looks only at the chosen kind: with a calculated piece but no placed model, the piece can be
    // exported and the model cannot. Busy state is left to the callers.
    return kind == ModelExportKind::piece ? hasPiece() : !model_.imports.modelsForExport({}).empty();
}

std::vector<std::string> ModelExportSheetModel::contentNotes() const {
    std::vector<std::string> notes;
    // The notes on a missing piece or model appear whichever kind is chosen, to explain why that
    // choice has nothing to export. The note with the model count is added only for the model
    // kind.
    if (!hasPiece())
        notes.push_back(model_.toolpaths.uncalculatedRouterToolpaths().empty()
                            ? "Finished piece: no router toolpath to show yet; add one and calculate it."
                            : "Finished piece: nothing is calculated yet.");
    const std::vector<PlacedModel> models = model_.imports.modelsForExport({});
    if (models.empty()) {
        notes.push_back("3D model only: no 3D model is placed (File ▸ Import 3D Model…).");
    } else if (kind == ModelExportKind::model) {
        const bool selected = std::any_of(model_.document.project().models->begin(), model_.document.project().models->end(),
                                          [&](const PlacedModel& p) { return model_.editing.selection().contains(p.frameID); });
        if (models.size() == 1)
            notes.push_back(std::string("One model") + (selected ? " (the selected one)" : "") + ": " +
                            models.front().name + ".");
        else
            notes.push_back(std::to_string(models.size()) + " models" + (selected ? " (the selected ones)" : "") +
                            ", one object each.");
    }
    return notes;
}

std::string ModelExportSheetModel::estimateLine() const {
    if (!canExport()) return {};
    const MeshSolid::Estimate e = model_.imports.modelExportEstimate(kind, detail());
    // An OBJ estimate is 0.6 of the model bytes, while other formats use the zipped size. With
    // 10,485,760 model bytes, OBJ gives 6,291,456, shown as ~6 MB. The lower bound of 1 keeps a
    // small file from being shown as ~0 MB.
    const double bytes = format() == ModelExportFormat::obj
                             ? std::floor(0.6 * static_cast<double>(e.modelBytes))
                             : static_cast<double>(e.zippedBytes);
    return "About " + QLocale().toString(static_cast<qlonglong>(e.triangles)).toStdString() + " triangles, ~" +
           fmt::format("{:.0f}", std::max(bytes / bytesPerMB, 1.0)) + " MB.";
}

std::string ModelExportSheetModel::missingLine() const {
    const auto missing = model_.toolpaths.uncalculatedRouterToolpaths();
    return missing.empty() ? std::string() : "Not calculated yet: " + joinedNames(missing);
}

std::string ModelExportSheetModel::contentDescription() const {
    if (kind == ModelExportKind::model)
        return "Each model as a closed solid: its relief on top, a flat back, placed where its frame is, bottom at "
               "Z = 0.";
    return "The material after every visible, calculated router toolpath, with the walls of through-cuts; laser "
           "toolpaths don't change the shape. XY stay in design millimeters; the bottom sits at Z = 0.";
}

std::string ModelExportSheetModel::formatDescription() const {
    if (format() == ModelExportFormat::obj)
        return "OBJ files are written in millimeters. Opens in Blender and most CAD programs.";
    return "3MF opens in PrusaSlicer, Bambu Studio, Cura and Windows 3D Viewer.";
}

void ModelExportSheetModel::exportMesh() {
    // Keeps a second mesh export from starting during the first, and keeps STEP out of the mesh
    // path, since it has its own model.
    if (!canExport() || model_.imports.modelExportBusy() || format() == ModelExportFormat::step) return;
    model_.imports.exportModel(format(), kind, detail(), std::vector<Uuid>{});
}

// The STEP section ---------------------------------------------------------------

STEPExportSectionModel::STEPExportSectionModel(SettingsStore& settings, const Generation& generation, Imports& imports,
                                               const Document& document)
    : settings_(settings), generation_(generation), imports_(imports), document_(document) {
    noticeAccepted_ = settings_.boolean(noticeKey).value_or(false);
}

// The user's own choice wins; until there is one, the cut list suggests the default. The list is
// built here without a parts setting, because shownList calls this method and using it would
// recurse without end.
bool STEPExportSectionModel::effectivePartsOnly() const {
    if (partsOnly_) return *partsOnly_;
    return CutList::build(document_.project(), generation_.results(), true, std::nullopt).defaultParts() ==
           CutList::Parts::partsOnly;
}

CutList STEPExportSectionModel::shownList() const {
    return CutList::build(document_.project(), generation_.results(), true,
                          effectivePartsOnly() ? CutList::Parts::partsOnly : CutList::Parts::all);
}

std::optional<std::string> STEPExportSectionModel::cloudReason() const {
    // An exporter override needs no cloud, so the availability check is skipped.
    if (imports_.stepExporterOverride) return std::nullopt;
    return imports_.cloudUnavailableReason("Sign in to save as STEP");
}

bool STEPExportSectionModel::throughPresent() const {
    const CutList list = shownList();
    return std::any_of(list.cuts.begin(), list.cuts.end(), [&](const CutList::Cut& c) { return list.isThrough(c); });
}

void STEPExportSectionModel::acceptNotice() {
    // The field is updated along with the setting, because it is read from the settings only in
    // the constructor and canExport looks at the field.
    settings_.setValue(noticeKey, true);
    noticeAccepted_ = true;
}

bool STEPExportSectionModel::busy() const { return imports_.stepExportBusy().has_value(); }

void STEPExportSectionModel::stop() { imports_.stopSTEPExport(); }

bool STEPExportSectionModel::canExport() const {
    return !shownList().cuts.empty() && !cloudReason() && !busy() && noticeAccepted_;
}

void STEPExportSectionModel::exportSTEP() {
    // stepExportRunning is asked as well as busy, which only tells whether there is a busy text to
    // show.
    if (!canExport() || imports_.stepExportRunning()) return;
    imports_.startSTEPExport(effectivePartsOnly() ? CutList::Parts::partsOnly : CutList::Parts::all);
}

std::vector<STEPExportSectionModel::Row> STEPExportSectionModel::included() const {
    const CutList list = shownList();
    const Project& project = document_.project();
    std::vector<Row> rows;
    for (const Uuid& id : list.included) {
        const auto it = std::find_if(project.toolpaths->begin(), project.toolpaths->end(),
                                     [&](const ToolpathSpec& s) { return s.id == id; });
        // An id with no toolpath in the project gets no row, so there can be fewer rows than
        // list.included has ids.
        if (it == project.toolpaths->end()) continue;
        rows.push_back({it->name, toolpathKindLabel(it->kind),
                        ProfileStrategy::effectiveCutDepth(*it) >= project.job.thickness - 1e-9});
    }
    return rows;
}

std::vector<STEPExportSectionModel::Row> STEPExportSectionModel::skipped() const {
    std::vector<Row> rows;
    // The loop is bound to a data member of the temporary list, which keeps the whole list alive
    // until the loop ends. Skipped rows are never marked as through.
    for (const CutList::Skipped& s : shownList().skipped) rows.push_back({s.name, s.reason, false});
    return rows;
}

} // namespace quarn
