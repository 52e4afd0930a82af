#pragma once

#include <string>
#include <vector>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

// An owning copy of everything an ExportContext borrows, so that plans can be
// made off the main thread while the model goes on changing. Taking one costs
// a reference count per result and per part of the project, never a copy of
// the moves. The strategies are borrowed: they live as long as the program.
class ExportSnapshot {
public:
    explicit ExportSnapshot(const ExportContext& context);
    ExportSnapshot(const ExportSnapshot&) = delete;
    ExportSnapshot& operator=(const ExportSnapshot&) = delete;

    // Borrows from this snapshot.
    const ExportContext& context() const { return context_; }

    // The user settings a plan or an estimate reads.
    static std::vector<std::string> settingKeys(const ExportContext& context);

private:
    Project project_;
    ResultTable results_;
    MemorySettingsStore settings_;
    ExportContext context_; // its own values, and the three above
};

} // namespace quarn
