#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/STEP/CutList.h"
#include "QuarnUI/model/ImportFlows.h"

namespace quarn {

class Document;
class Editing;
class Generation;
class Imports;
class SettingsStore;
class Toolpaths;

// The Export 3D Model sheet's choices and texts: format and detail kept in
// the user defaults, the content chosen afresh each time it opens.
class ModelExportSheetModel {
public:
    static inline const std::string formatKey = "exportModel.format";
    static inline const std::string detailKey = "exportModel.detail";

    // What the choices read and change of the application model.
    struct Facets {
        SettingsStore& settings;
        const Toolpaths& toolpaths;
        Imports& imports;
        const Document& document;
        const Editing& editing;
    };

    explicit ModelExportSheetModel(Facets model);

    ModelExportFormat format() const;
    void setFormat(ModelExportFormat format);
    ModelExportDetail detail() const;
    void setDetail(ModelExportDetail detail);
    ModelExportKind kind = ModelExportKind::model;

    std::string title() const { return format() == ModelExportFormat::step ? "Save as STEP" : "Export 3D Model"; }
    bool hasPiece() const;
    bool canExport() const;
    bool formatLocked() const;
    // The notes under the content choice, in order.
    std::vector<std::string> contentNotes() const;
    // "About 3,011,828 triangles, ~25 MB."; empty when nothing can be exported.
    std::string estimateLine() const;
    // "Not calculated yet: …"; empty when every router toolpath has a result.
    std::string missingLine() const;
    std::string contentDescription() const;
    std::string formatDescription() const;
    // Starts the mesh export with its save panel.
    void exportMesh();

private:
    Facets model_;
};

// What the STEP choice of the sheet shows before anything is sent.
class STEPExportSectionModel {
public:
    static inline const std::string noticeKey = "step.cloudNoticeAccepted";

    STEPExportSectionModel(SettingsStore& settings, const Generation& generation, Imports& imports,
                           const Document& document);

    bool effectivePartsOnly() const;
    void setPartsOnly(bool on) { partsOnly_ = on; }
    CutList shownList() const;
    std::optional<std::string> cloudReason() const;
    bool throughPresent() const;
    bool busy() const;
    bool noticeAccepted() const { return noticeAccepted_; }
    void acceptNotice();
    bool canExport() const;
    void exportSTEP();
    void stop();

    struct Row {
        std::string name;
        std::string detail; // the kind's label, or the reason it is skipped
        bool through = false;
    };
    std::vector<Row> included() const;
    std::vector<Row> skipped() const;

private:
    SettingsStore& settings_;
    const Generation& generation_;
    Imports& imports_;
    const Document& document_;
    std::optional<bool> partsOnly_;
    bool noticeAccepted_ = false;
};

} // namespace quarn
