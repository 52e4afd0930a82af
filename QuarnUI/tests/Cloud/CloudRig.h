/*
 * Gives the cloud tests a files model they fully control: time stands on a manual queue, and the
 * model either shows a built-in demonstration or is signed in to an engine that logs requests and
 * answers them at once. A test makes a CloudRig, calls demo() or signedIn(), acts, and then calls
 * settle() before it looks at widgets.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/VectorPainter.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/tests/fixtures/FixedCloudEngine.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn::cloudtest {

// 2026-12-19 12:00:00 UTC in seconds since 2001.
inline constexpr double noon = 819'374'400;

inline void shoot(QWidget& w, const std::string& name) {
    std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
    w.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/" + QString::fromStdString(name));
}

// Several rounds, because handling one event can post another, such as a new layout. The manual
// clock does not move here.
inline void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// An engine whose listing the test writes and whose copies land at once.
class ScriptedEngine : public testing::FixedCloudEngine {
public:
    std::filesystem::path copyFolder;
    // The requests in the order they came, each as a verb and its subject, such as "trash f1".
    std::vector<std::string> calls;

    void enqueueImport(const std::filesystem::path& file, CloudFileKind kind, const std::optional<std::string>&) override {
        calls.push_back("import " + file.filename().string() + " " + std::string(cloudFileKindRawValue(kind)));
    }
    // Calls done before it returns and reports no progress. It only names a path and writes no
    // file there.
    void localCopy(const std::string& fileID, Progress, CloudDone<std::filesystem::path> done) override {
        calls.push_back("copy " + fileID);
        done({copyFolder / (fileID + ".quarn"), nullptr});
    }
    void trash(const std::string& id, Failable done) override {
        calls.push_back("trash " + id);
        done(nullptr);
    }
    void restore(const std::string& id, Failable done) override {
        calls.push_back("restore " + id);
        done(nullptr);
    }
    void deleteNow(const std::string& id, Failable done) override {
        calls.push_back("deleteNow " + id);
        done(nullptr);
    }
};

// A cloud files model on a manual clock, either in its demonstration or
// signed in to a scripted engine holding `files`.
struct CloudRig {
    // Declared before the model that uses it, so it is destroyed after it.
    ManualTaskQueue clock{"com.quarn.test", 0, noon};
    std::filesystem::path folder;
    std::unique_ptr<CloudFilesModel> cloud;
    // Borrowed from the model, which owns the engine; null until signedIn() has run.
    ScriptedEngine* engine = nullptr;

    CloudRig() {
        testing::guiTestApp();
        ViewStyle::animationsEnabled = false;
        // The demonstration draws its thumbnails as the application does.
        if (!VectorPainter::current()) VectorPainter::install(std::make_shared<QtVectorPainter>());
        folder = scratchFolder("cloud-views");
        std::filesystem::create_directories(folder);
    }
    ~CloudRig() {
        // The model goes first, while its folder still exists. The error code keeps a failed
        // removal from throwing out of the destructor.
        cloud.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CloudFilesModel& demo(const std::string& state) {
        // Replaces any earlier model, so references to that one end here.
        cloud = std::make_unique<CloudFilesModel>([] { return nullptr; }, std::nullopt, clock);
        cloud->showDemo(state);
        return *cloud;
    }
    CloudFilesModel& signedIn(std::vector<CloudFile> files) {
        cloud = std::make_unique<CloudFilesModel>([] { return nullptr; }, folder, clock);
        // Set before use(), which leads to the engine being opened. The files are captured by
        // value because the callback outlives this call.
        cloud->openEngine = [this, files](const CloudFilesModel::EngineSpec&) {
            auto made = std::make_unique<ScriptedEngine>();
            made->files = files;
            made->copyFolder = folder;
            engine = made.get();
            return made;
        };
        cloud->use(CloudAccountState::live("account-1"));
        clock.runPending();
        return *cloud;
    }
};

// Size, hash and the rest are fixed, so files differ only in what the test passes.
inline CloudFile cloudFile(std::string id, std::string path, double modified, bool deleted = false) {
    CloudFile f = CloudFile::make(std::move(id), std::move(path), std::nullopt, 1000, "sha", modified, std::nullopt, 1);
    f.deleted = deleted;
    return f;
}

} // namespace quarn::cloudtest
