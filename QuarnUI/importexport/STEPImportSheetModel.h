#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnUI/model/ImportFlows.h"

namespace quarn {

class Document;
class Imports;
class Messages;
class SettingsStore;

// The Import STEP sheet's choices over a pending STEP import: the side, the
// roads to take, and the re-extraction a new side needs.
class STEPImportSheetModel {
public:
    static inline const std::string noticeKey = "step.cloudNoticeAccepted";

    STEPImportSheetModel(SettingsStore& settings, Imports& imports, const Document& document, Messages& messages,
                         STEPImport pending);
    ~STEPImportSheetModel();

    const STEPImport& pending() const { return pending_; }
    std::string fileName() const;
    bool somethingToImport() const;
    bool cloudAvailable() const;
    std::optional<std::string> cloudReason() const;
    int extraOutlines() const;
    int outlineCount() const;
    bool canImport() const;
    bool rereading() const { return rereading_; }
    bool noticeAccepted() const { return noticeAccepted_; }
    bool showsNotice() const { return model3D && cloudAvailable() && !noticeAccepted_; }
    void acceptNotice();

    bool outlines = true;
    bool toolpaths = true;
    bool model3D = false;
    int suggested() const { return suggested_; }

    static std::string outlineTitle(int count, int faces);
    std::string outlineCaption() const;
    std::string toolpathsTitle() const;
    std::string modelCaption() const;
    // "120.00 × 80.00 × 18.00 mm" in the job's units.
    std::string partSize() const;
    std::string solidsCaption() const;
    static std::vector<STEPOutlines::View> sideOrder();

    // Re-extracts on a worker; a newer side, or the sheet going, drops the old answer.
    void reread(STEPOutlines::View view);
    void import();
    void cancel();

    // Runs after a re-read was applied or failed.
    std::function<void()> changed;

private:
    void countSuggestions();

    SettingsStore& settings_;
    Imports& imports_;
    const Document& document_;
    Messages& messages_;
    STEPImport pending_;
    bool noticeAccepted_ = false;
    bool rereading_ = false;
    int suggested_ = 0;
    // The running re-read's flag; raised when it is no longer wanted.
    std::shared_ptr<std::atomic<bool>> reread_;
};

} // namespace quarn
