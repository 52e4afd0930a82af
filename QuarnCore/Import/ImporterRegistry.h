#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Import/ImportedVectors.h"
#include "QuarnCore/Project/Tool.h"

namespace quarn {

// The bits read from another program's tool database.
struct ImportedTools {
    std::vector<Tool> tools;
    std::vector<std::string> warnings; // complete sentences

    bool operator==(const ImportedTools&) const = default;
};

// Reads another program's tool database in place.
class ToolImporter {
public:
    virtual ~ToolImporter() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    virtual std::vector<std::string> fileExtensions() const = 0;
    virtual ImportedTools importTools(const std::filesystem::path& file) const = 0;
};

namespace detail {

// Importers by id in first-registration order; the newest registration wins a
// lookup by extension. Every operation takes the lock only for its own body.
template <class Importer> class ImporterTable {
public:
    using Ptr = std::shared_ptr<const Importer>;

    // An id already present is replaced in place.
    void registerImporter(Ptr importer) {
        const std::lock_guard guard(lock_);
        std::string id = importer->id();
        if (!importers_.contains(id)) order_.push_back(id);
        importers_[std::move(id)] = std::move(importer);
    }
    void unregisterImporter(std::string_view id) {
        const std::lock_guard guard(lock_);
        if (const auto it = importers_.find(id); it != importers_.end()) importers_.erase(it);
        std::erase(order_, id);
    }
    std::vector<Ptr> all() const {
        const std::lock_guard guard(lock_);
        std::vector<Ptr> out;
        out.reserve(order_.size());
        for (const std::string& id : order_)
            if (const auto it = importers_.find(id); it != importers_.end()) out.push_back(it->second);
        return out;
    }
    // Lower-cased, first occurrence kept, registration order.
    std::vector<std::string> fileExtensions() const {
        std::vector<std::string> out;
        for (const Ptr& importer : all())
            for (std::string ext : importer->fileExtensions()) {
                lowerInPlace(ext);
                if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(std::move(ext));
            }
        return out;
    }
    // The importer's own entries are compared as stored: one listing "DXF" is never found.
    Ptr importerForExtension(std::string_view extension) const {
        std::string wanted(extension);
        lowerInPlace(wanted);
        const std::vector<Ptr> snapshot = all();
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
            const std::vector<std::string> exts = (*it)->fileExtensions();
            if (std::find(exts.begin(), exts.end(), wanted) != exts.end()) return *it;
        }
        return nullptr;
    }
    Ptr importerFor(const std::filesystem::path& file) const {
        std::string ext = file.extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        return importerForExtension(ext);
    }

private:
    static void lowerInPlace(std::string& s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }

    mutable std::mutex lock_;
    std::vector<std::string> order_;
    std::map<std::string, Ptr, std::less<>> importers_;
};

} // namespace detail

// The vector importers of the process, found by file extension.
class ImporterRegistry : public detail::ImporterTable<VectorImporter> {
public:
    // With builtins: "svg", "dxf", "eps", "quarn", in that order.
    explicit ImporterRegistry(bool builtins = false);
    static ImporterRegistry& shared();
};

// The tool-database importers; starts empty, filled by plug-ins.
class ToolImporterRegistry : public detail::ImporterTable<ToolImporter> {
public:
    static ToolImporterRegistry& shared();
};

} // namespace quarn
