// A made-up cloud account for checking the cloud screens without a network.
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnPlatform/Images/QtPictures.h"

#include <cmath>
#include <numbers>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Library/VectorThumbnail.h"

namespace quarn {

namespace {

// Puts fixed sample data straight into the cloud files model, where an engine's answers would
// otherwise go. showDemo sets demo_, takes the list from demoFiles, draws a thumbnail for each
// file id that demoPaths knows, and lets the state's name override a few fields before it emits
// the changes. Downloads step a timed progress bar and end in an error. The ids tie the parts
// together, so a renamed id in demoFiles loses its picture unless demoPaths follows.
const std::string demoTablet = "Maya's iPad";
const std::string demoLaptop = "Maya's MacBook Pro";

VectorPath demoClosed(std::vector<Vec2> points) { return VectorPath(Uuid::random(), std::move(points), true); }

// The corners run around the edge, and the closed flag supplies the last side, so the first corner
// is not repeated.
VectorPath demoRectangle(double x0, double y0, double x1, double y1) {
    return demoClosed({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

VectorPath demoCircle(double cx, double cy, double r) {
    std::vector<Vec2> points;
    for (int i = 0; i < 48; ++i) {
        // 48 points lie 7.5 degrees apart. The last one is at 352.5 degrees, and closing the path
        // joins it to the first.
        const double a = 2 * std::numbers::pi * i / 48;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return demoClosed(std::move(points));
}

VectorPath demoStar(double cx, double cy, double r) {
    std::vector<Vec2> points;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart, starting at 90 degrees, alternate between five tips and
        // five notches. For r = 14 the first tip is at (cx, cy + 14), and the next point, at 126
        // degrees, has radius 6.3.
        const double a = std::numbers::pi / 2 + 2 * std::numbers::pi * i / 10;
        const double radius = i % 2 == 0 ? r : 0.45 * r;
        points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return demoClosed(std::move(points));
}

// Shapes for the ids used in demoFiles. The pictures p1 and p2, the model m1 and the toolpath g1
// have none and get an empty list, which demoThumbnail turns into nullopt.
std::vector<VectorPath> demoPaths(const std::string& id) {
    if (id == "d1") return {demoRectangle(0, 0, 120, 60), demoRectangle(10, 10, 110, 50), demoStar(60, 30, 14)};
    if (id == "d2")
        return {demoRectangle(0, 0, 100, 60), demoRectangle(8, 8, 48, 52), demoRectangle(52, 8, 92, 52)};
    if (id == "d3") return {demoCircle(0, 0, 22), demoCircle(50, 0, 22), demoCircle(0, 50, 22), demoCircle(50, 50, 22)};
    if (id == "d4") return {demoRectangle(0, 0, 140, 50), demoCircle(25, 25, 12), demoRectangle(50, 15, 130, 35)};
    if (id == "v1") return {demoStar(0, 0, 40), demoCircle(0, 0, 48)};
    if (id == "v2") return {demoRectangle(0, 0, 100, 70), demoCircle(50, 35, 25)};
    if (id == "x1") return {demoRectangle(0, 0, 80, 80), demoRectangle(20, 20, 60, 60)};
    return {};
}

std::vector<CloudFile> demoFiles(double now) {
    // `ago` is in seconds before now. `device` is a reference, so it must name a string that
    // outlives the rows, as the two constants above do.
    struct Row {
        const char* id;
        std::string path;
        std::int64_t bytes;
        double ago;
        const std::string& device;
    };
    const std::vector<Row> rows = {
        {"d1", "Designs/Walnut Welcome Sign.quarn", 1'840'000, 240, demoTablet},
        {"d2", "Designs/Fall Snack Tray.quarn", 6'200'000, 5'700, demoLaptop},
        {"d3", "Designs/Coaster Set (from " + demoTablet + ", Nov 10, 2026).quarn", 420'000, 72'000, demoTablet},
        {"d4", "Designs/Signs/Lake House Address Plaque with a Long Name That Wraps.quarn", 2'100'000, 108'000,
         demoLaptop},
        {"p1", "Imports/parrot.png", 3'400'000, 93'600, demoTablet},
        {"p2", "Imports/grain-photo.jpg", 5'900'000, 180'000, demoLaptop},
        {"v1", "Imports/logo.svg", 48'000, 10'800, demoLaptop},
        {"v2", "Imports/Gravity Tray.crv3d", 9'800'000, 259'200, demoLaptop},
        {"m1", "Imports/bracket.stl", 14'500'000, 360'000, demoTablet},
        {"g1", "Imports/shark-arc-test.tap", 88'000, 720'000, demoLaptop},
    };
    std::vector<CloudFile> files;
    for (const Row& row : rows)
        files.push_back(CloudFile::make(row.id, row.path, std::nullopt, row.bytes, row.id, now - row.ago, row.device, 1));
    // Deleted two days ago, with its last time set 30 days after that, so 28 days remain. The
    // file's own time is 58 hours ago, earlier than the deletion.
    const double deletedAt = now - 172'800;
    files.push_back(CloudFile::make("x1", "Designs/Old Draft.quarn", std::nullopt, 300'000, "x1", now - 208'800,
                                    demoTablet, 1, true, deletedAt, deletedAt + 2'592'000));
    return files;
}

} // namespace

std::optional<std::string> CloudFilesModel::demoThumbnail(const std::string& id) {
    const std::vector<VectorPath> paths = demoPaths(id);
    if (paths.empty()) return std::nullopt;
    const auto png = VectorThumbnail::png(paths, 160, 2, 0.08);
    if (!png) return std::nullopt;
    return std::string(png->begin(), png->end());
}

// A state name not handled below leaves the plain synced picture. "empty" changes only the list,
// and with it the thumbnails; usage and status stay as set.
void CloudFilesModel::showDemo(const std::string& state) {
    demo_ = true;
    watching_ = false; // the account's states are heard no more
    const double now = main_.wallClock();
    files_ = state == "empty" ? std::vector<CloudFile>{} : demoFiles(now);
    clearThumbnails();
    // The PNG is encoded and then decoded again, so the sample takes the form of real picture
    // bytes; a file whose picture fails is simply left without one. The key includes the revision
    // because thumbnail() looks it up that way.
    for (const CloudFile& file : files_)
        if (const auto bytes = demoThumbnail(file.id)) {
            QImage image;
            if (qtpictures::load(image, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                                 pictureFormats::png))
                storeThumbnail(thumbnailKey(file), std::move(image));
        }
    // 1.2 GiB used of 5 GiB, about 24 percent.
    usage_ = CloudFilesUsage{1'288'490'188, 5'368'709'120, 300'000, std::nullopt};
    status_ = CloudFilesStatus::synced();
    lastSynced_ = now - 120;
    listed_ = true;
    if (state == "syncing") {
        status_ = CloudFilesStatus::syncing();
        waiting_ = 2;
    } else if (state == "offline") {
        status_ = CloudFilesStatus::offline();
        waiting_ = 3;
    } else if (state == "problem") {
        status_ = CloudFilesStatus::problem(demoProblem);
    } else if (state == "nearlyfull") {
        // 93 percent of the same 5 GiB.
        usage_ = CloudFilesUsage{4'992'899'481, 5'368'709'120, 48'000'000, std::nullopt};
    } else if (state == "full") {
        // Used equals the limit here, to go with the over-quota status and one waiting file.
        usage_ = CloudFilesUsage{5'368'709'120, 5'368'709'120, 0, std::nullopt};
        status_ = CloudFilesStatus::overQuota();
        waiting_ = 1;
    } else if (state == "conflict") {
        notices_ = {CloudFilesNotice::conflict("Coaster Set.quarn",
                                               "Coaster Set (from " + demoLaptop + ", Nov 11, 2026).quarn", demoTablet)};
        unseenNotices_ = true;
    } else if (state == "downloading") {
        // "d2" has to be an id from demoFiles, or no listed file would show the progress.
        progress_["d2"] = 0.45;
    }
    // Emitted once the fields are all set, so a listener that reads several of them sees one
    // consistent state. The list covers fields that the chosen state may not have touched.
    for (Field f : {Field::files, Field::thumbnails, Field::usage, Field::status, Field::lastSynced, Field::listed,
                    Field::waiting, Field::notices, Field::unseenNotices, Field::progress})
        emitChange(f);
}

void CloudFilesModel::demoDownload(const CloudFile& file, CloudDone<std::filesystem::path> done) {
    setProgress(file.id, 0.1);
    demoStep(file.id, 1, std::move(done));
}

// Ten steps of 0.08 s fill the bar, then the made-up account says nothing came.
void CloudFilesModel::demoStep(std::string id, int step, CloudDone<std::filesystem::path> done) {
    const std::weak_ptr<int> life = life_;
    // The timer can fire after the model has gone, so the token is tested before `this` is used;
    // in that case done is not called.
    main_.after(0.08, [this, life, id, step, done] {
        if (life.expired()) return;
        // Step 1 shows 0.2 and step 9 shows 1.0, following the 0.1 set by demoDownload. Step 10
        // then ends the download, about 0.8 s after the start.
        if (step < 10) {
            setProgress(id, (step + 1) / 10.0);
            return demoStep(id, step + 1, done);
        }
        // The entry goes before done runs, so the callback no longer finds the download in
        // progress.
        setProgress(id, std::nullopt);
        done({std::nullopt, std::make_exception_ptr(CloudError(0, "demo", demoMessage))});
    });
}

} // namespace quarn
