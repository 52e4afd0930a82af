#include <cmath>
#include <filesystem>
#include <set>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <fmt/format.h>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/STEP/STEPFile.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

namespace {

// Hands the vector import the outlines already extracted, so the bytes are not
// sniffed, parsed and extracted a second time on the main thread.
class PreparedSTEPImporter : public VectorImporter {
public:
    PreparedSTEPImporter(STEPOutlines::Result analysis, bool suggestToolpaths)
        : analysis_(std::move(analysis)), suggestToolpaths_(suggestToolpaths) {}
    std::string id() const override { return "step"; }
    std::string name() const override { return "STEP"; }
    std::vector<std::string> fileExtensions() const override { return {"step", "stp"}; }
    ImportedVectors importVectors(std::string_view, const std::string&) const override {
        return STEPVectorImporter::vectors(analysis_, suggestToolpaths_);
    }

private:
    STEPOutlines::Result analysis_;
    bool suggestToolpaths_;
};

} // namespace

int STEPImport::levels() const {
    std::set<long long> keys;
    for (const STEPOutlines::Face& face : analysis.faces) keys.insert(std::llround(face.depth * 10000));
    return static_cast<int>(keys.size());
}

void AppModel::setStepImport(std::optional<STEPImport> pending) {
    stepImport_ = std::move(pending);
    notify(Topic::Sheets);
}

STEPImport AppModel::readSTEPImport(const std::string& path, STEPOutlines::View view) {
    std::string error;
    std::int64_t oversize = 0;
    auto bytes = readFileUpTo(path, static_cast<std::int64_t>(STEPFile::maxBytes), error, oversize);
    if (oversize > 0) throw STEPError::tooLarge(static_cast<std::size_t>(oversize));
    if (!bytes) throw Error(error);
    auto data = std::make_shared<const std::string>(bytes->begin(), bytes->end());
    bytes.reset();
    if (!STEPFile::sniff(*data)) throw STEPError::notPart21();
    STEPImport out;
    out.url = path;
    out.data = data;
    out.file = std::make_shared<const STEPFile>(STEPFile::parse(*data));
    out.view = view;
    out.analysis = STEPOutlines::extract(*out.file, view);
    return out;
}

void AppModel::prepareSTEPImport(const std::string& path) {
    if (stepFlows_.prepareImport) {
        stepFlows_.prepareImport(path);
        return;
    }
    modelLoading_ = std::filesystem::path(path).filename().string();
    notify(Topic::View);
    // A new read takes over Stop from whatever ran before.
    if (stepTask_) stepTask_->store(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    stepTask_ = cancelled;
    const STEPOutlines::View view = stepHookView;
    QPointer<AppModel> self(this);
    QThreadPool::globalInstance()->start([self, path, view, cancelled] {
        std::optional<STEPImport> result;
        std::string failure;
        try {
            result = readSTEPImport(path, view);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, cancelled, result = std::move(result), failure] {
                if (!self) return;
                if (self->stepTask_ == cancelled) self->stepTask_.reset();
                // A read replaced by a newer one leaves the badge to it.
                if (cancelled->load() && self->stepTask_) return;
                self->modelLoading_.reset();
                self->notify(Topic::View);
                if (cancelled->load()) return;
                if (!result) {
                    self->setAlert(AlertMessage{Uuid::random(), "Couldn't read the STEP file", failure, std::nullopt});
                    return;
                }
                self->cloudFilesImported(path, CloudFileKind::model, {});
                if (!self->stepHookRun) {
                    self->setStepImport(*result);
                    return;
                }
                self->stepHookRun.reset();
                // The 3D model needs a converter, which needs the account.
                self->runSTEPImport(*result, true, true, false);
            },
            Qt::QueuedConnection);
    });
}

void AppModel::runSTEPImport(const STEPImport& pending, bool outlines, bool toolpaths, bool model3D) {
    if (outlines && (!pending.analysis.faces.empty() || !pending.analysis.outline.empty()))
        importVectors({pending.url}, std::make_shared<PreparedSTEPImporter>(pending.analysis, toolpaths),
                      pending.data ? std::optional<std::string>(*pending.data) : std::nullopt);
    if (!model3D) return;
    // The conversion runs on the cloud, which needs the account: until it is
    // installed there is no converter and the call ends silently.
}

void AppModel::stopSTEPConversion() {
    if (stepTask_) stepTask_->store(true);
    stepTask_.reset();
    setStepBusy(std::nullopt);
}

} // namespace quarn
