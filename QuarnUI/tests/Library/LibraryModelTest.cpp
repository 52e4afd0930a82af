/*
 * Drives a LibraryModel from loading a catalog through listing, saving, starring and thumbnails,
 * with a map standing in for the network. A rig owns a scratch folder, in-memory settings, a tiny
 * importer and that host, and builds the model on them. A test changes the host, calls the model,
 * then checks its state and which URLs were asked for. Answers come inside the call unless the
 * host holds them, and pictures do too unless the test passes in manual queues. Folder and ask log
 * outlast a model, so a second one from the same rig finds the first one's cache.
 */
#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <QBuffer>
#include <QImage>

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnUI/tests/fixtures/TestPictures.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Reads "W H" as one W × H rectangle; "broken" fails.
class BoxImporter : public VectorImporter {
public:
    std::string id() const override { return "box"; }
    std::string name() const override { return "Box"; }
    // The second extension lets a test add a ".CRV3D" file and look at the tag that addFile gives
    // it; the bytes are read the same way for both.
    std::vector<std::string> fileExtensions() const override { return {"box", "crv3d"}; }
    // "200 100" becomes one closed path with corners (0,0), (200,0), (200,100) and (0,100). With
    // one number the height stays 0, and a first word that is neither a number nor "broken" makes
    // std::stod throw its own exception instead of Error.
    ImportedVectors importVectors(std::string_view bytes, const std::string&) const override {
        std::istringstream in{std::string(bytes)};
        std::string first;
        in >> first;
        if (first == "broken") throw Error("The box file is broken.");
        double w = std::stod(first), h = 0;
        in >> h;
        ImportedVectors out;
        out.paths.emplace_back(Uuid::random(), std::vector<Vec2>{{0, 0}, {w, 0}, {w, h}, {0, h}}, true);
        return out;
    }
};

// Serves bytes by URL and counts the asks; `hold` keeps answers until `release`.
struct FakeHost {
    std::map<std::string, std::string> files;
    bool down = false;
    bool hold = false;
    std::vector<std::string> asked;
    std::vector<std::function<void()>> held;

    // The returned function keeps a pointer to this host, so the host has to outlive every model
    // that was given it.
    CatalogFetch fetch() {
        return [this](const std::string& url, std::optional<std::int64_t>, CatalogDone<std::string> done) {
            // Logged before the answer is made, so held and failing asks count too.
            asked.push_back(url);
            // Takes its own copies of the URL and callback, because a held answer runs after this
            // call has returned. It reads `down` and `files` when it runs, so a change made
            // between ask and release shows in the answer.
            auto answer = [this, url, done] {
                if (down) return done({std::nullopt, std::make_exception_ptr(Error("Couldn't reach shop.test."))});
                const auto f = files.find(url);
                if (f == files.end())
                    return done({std::nullopt, std::make_exception_ptr(CatalogError::http(404, url))});
                done({f->second, nullptr});
            };
            if (hold) held.push_back(answer);
            else answer();
        };
    }
    void release(std::size_t i) {
        // Copied out of the list first: the callback may ask for something else, and pushing that
        // onto `held` could move its elements while one is running.
        auto answer = held.at(i);
        answer();
    }
    std::size_t count(const std::string& url) const { return std::count(asked.begin(), asked.end(), url); }
};

// The file path is built from what follows the slash: "signs/oak" gives "files/oak.box". An id
// without a slash is used whole, since npos + 1 wraps to 0.
CatalogEntry entry(const std::string& id, const std::string& title, const std::string& category = "signs") {
    CatalogEntry e;
    e.id = id;
    e.title = title;
    e.category = category;
    e.format = "box";
    e.file = "files/" + id.substr(id.find('/') + 1) + ".box";
    return e;
}

// Three entries with deliberate differences: "toys" is used by the owl but missing from the
// category list, and the owl alone carries a non-commercial licence. The listing test leans on
// both, and on the owl being last.
CatalogIndex shop() {
    CatalogIndex index;
    index.name = "Shop";
    index.categories = {{"signs", "Signs", std::nullopt}};
    index.entries = {entry("signs/oak", "Oak Leaf"), entry("signs/elm", "Elm"), entry("toys/owl", "Owl", "toys")};
    index.entries[2].license = "CC-BY-NC-4.0";
    return index;
}

const std::string shopIndex = "https://shop.test/catalog/index.json";
const std::string shopFiles = "https://shop.test/catalog/files/";

// Everything a model needs, with a catalog of three designs ready on the host. Design files exist
// for oak and elm but not for owl, so an ask for the owl's file would get a 404.
struct ModelRig {
    ModelRig() {
        root = scratchFolder("quarn-libmodel");
        importers.registerImporter(std::make_shared<BoxImporter>());
        host.files[shopIndex] = shop().encoded();
        host.files[shopFiles + "oak.box"] = "200 100";
        host.files[shopFiles + "elm.box"] = "20 10";
    }
    ~ModelRig() {
        // The model was built on a reference to the settings, so it goes first. The folder is
        // deleted last, when neither can still use it.
        model.reset();
        settings.reset();
        fs::remove_all(root);
    }
    // `address` as typed; `builtIn` the installed index, when there is one.
    LibraryModel& open(const std::string& address, std::optional<fs::path> builtIn = std::nullopt,
                       std::shared_ptr<TaskQueue> render = nullptr, TaskQueue* main = nullptr) {
        // Without a built-in index the settings get a path at which no file was written, which
        // stands for an installation without a catalog. Each call replaces settings and model, so
        // a reference returned by an earlier call must not be used again.
        settings = std::make_unique<LibrarySettings>(defaults, address, "", builtIn ? *builtIn : root / "none.json");
        LibraryModel::Services services{host.fetch(), [this] { return now; }, &painter};
        // Left null, as in most tests here, pictures can be checked straight after loadThumbnail
        // returns.
        services.render = std::move(render);
        services.main = main;
        // Library and cache folders are the same on each call, which is how a test plays a second
        // session over files left by the first.
        model = std::make_unique<LibraryModel>(*settings, importers, services, root, root / "Library", root / "Cache");
        return *model;
    }
    // Expects the load to end before the call returns, so it can't be used while the host is
    // holding answers.
    void reload(bool refresh = false) {
        bool ended = false;
        model->reload(refresh, [&] { ended = true; });
        EXPECT_TRUE(ended);
    }
    void loadIfNeeded() {
        bool ended = false;
        model->loadIfNeeded([&] { ended = true; });
        EXPECT_TRUE(ended);
    }
    // The ids as the model would show them, after category, search text and the commercial filter,
    // and in the model's order.
    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const CatalogEntry& e : model->entries()) ids.push_back(e.id);
        return ids;
    }

    fs::path root;
    // Shared by all models of one rig, so what one model stores through its settings is there for
    // the next.
    MemorySettingsStore defaults;
    ImporterRegistry importers{true};
    QtVectorPainter painter;
    FakeHost host;
    // The time the model is told. It stands still unless a test changes it, so a copy cached
    // during a test does not grow old by itself.
    double now = 800'000'000;
    std::unique_ptr<LibrarySettings> settings;
    std::unique_ptr<LibraryModel> model;
};

// Goes through the kinds of address in turn: none at all, the installed index, a folder address
// that first has to be resolved, and the address of an index document. They differ in what
// loadIfNeeded does the second time.
TEST(LibraryModelSources, BuiltInStaticAndMissingCatalogs) {
    ModelRig rig;
    // Nothing set and nothing built in.
    LibraryModel& none = rig.open("");
    EXPECT_FALSE(none.loaded());
    EXPECT_TRUE(rig.host.asked.empty()); // a new model loads nothing
    rig.reload();
    EXPECT_EQ(none.loadError(), "No catalog is set. Enter a catalog address in Settings → Library.");
    EXPECT_FALSE(none.loaded());
    EXPECT_FALSE(none.loading());
    EXPECT_EQ(none.catalogKey(), "");

    // Built in: the installed index.
    const fs::path builtIn = rig.root / "Installed" / "index.json";
    fs::create_directories(builtIn.parent_path());
    CatalogCache::write(shop().encoded(), builtIn);
    LibraryModel& installed = rig.open("", builtIn);
    // The settings turn the installed path into a URL, and the test takes it from there rather
    // than building its own. The fake host looks up exact strings, so any other spelling would get
    // a 404.
    const std::string builtInURL = *rig.settings->indexURL().url;
    rig.host.files[builtInURL] = shop().encoded();
    rig.loadIfNeeded();
    ASSERT_TRUE(installed.loaded());
    EXPECT_EQ(installed.catalogKey(), builtInURL);
    EXPECT_EQ(installed.loadedFrom(), builtInURL);
    EXPECT_FALSE(installed.loadError());

    // A static catalog at an address: loaded once, reloaded only when forced.
    LibraryModel& model = rig.open("https://shop.test/catalog/");
    rig.loadIfNeeded();
    ASSERT_TRUE(model.loaded());
    EXPECT_EQ(model.loaded()->index.name, "Shop");
    EXPECT_EQ(model.catalogKey(), shopIndex);
    EXPECT_EQ(rig.host.count(shopIndex), 1u);
    rig.loadIfNeeded(); // a server candidate never equals an index address
    rig.loadIfNeeded();
    EXPECT_EQ(rig.host.count(shopIndex), 1u); // the fresh cached copy answered
    // Forcing goes past the cached copy: the count rises from 1 to 2 although the clock has not
    // moved.
    rig.reload(true);
    EXPECT_EQ(rig.host.count(shopIndex), 2u);

    // A document address is its own target: nothing to reload.
    LibraryModel& direct = rig.open(shopIndex);
    rig.loadIfNeeded();
    // Noted after the first load, so the equal count below shows that the second call asked the
    // host nothing. Its callback must run all the same, or a caller waiting for the end would
    // hang.
    const std::size_t asked = rig.host.asked.size();
    EXPECT_TRUE(direct.loaded());
    bool again = false;
    direct.loadIfNeeded([&] { again = true; });
    EXPECT_TRUE(again);
    EXPECT_EQ(rig.host.asked.size(), asked);
}

// Each row loads a good catalog, breaks the host in one way and forces a reload. The old list, its
// key and an idle state have to survive next to the error.
TEST(LibraryModelSources, AFailingReloadKeepsTheListAndSaysWhy) {
    // An empty message means that only the common beginning of the error is checked, not the cause
    // in the brackets.
    struct Row {
        std::string what;
        std::function<void(FakeHost&)> spoil;
        std::string message;
    };
    // Ends with an open bracket because the model appends the cause and closes it: for the host
    // that is down the full text ends in "(Couldn't reach shop.test.)".
    const std::string prefix = "No Tavren Library server or catalog answered at https://shop.test/catalog. Check that "
                               "the server is running. (";
    std::string badEntry = shop().encoded();
    // Swaps the five characters "Elm" with its quotes for a bare 17. The document is still valid
    // JSON, but one title now has the wrong type, so the reload fails on the entry and not on the
    // syntax.
    badEntry.replace(badEntry.find("\"Elm\""), 5, "17");
    const std::vector<Row> rows = {
        {"down", [](FakeHost& h) { h.down = true; }, prefix + "Couldn't reach shop.test.)"},
        {"gone", [](FakeHost& h) { h.files.erase(shopIndex); }, ""},
        {"bad entry", [&](FakeHost& h) { h.files[shopIndex] = badEntry; }, ""},
    };
    for (const Row& row : rows) {
        ModelRig rig;
        LibraryModel& model = rig.open("https://shop.test/catalog");
        rig.reload();
        ASSERT_EQ(rig.listed().size(), 3u) << row.what;
        fs::remove_all(rig.root / "Cache"); // no cached copy to fall back on
        row.spoil(rig.host);
        rig.reload(true);
        ASSERT_TRUE(model.loadError()) << row.what;
        if (!row.message.empty()) {
            EXPECT_EQ(*model.loadError(), row.message) << row.what;
        }
        // rfind with position 0 can match only at the start, so this is a "begins with" check.
        EXPECT_EQ(model.loadError()->rfind(prefix, 0), 0u) << row.what << ": " << *model.loadError();
        EXPECT_EQ(rig.listed().size(), 3u) << row.what; // still on screen
        EXPECT_EQ(model.catalogKey(), shopIndex) << row.what;
        EXPECT_FALSE(model.loading()) << row.what;
    }

    // Without a server candidate the catalog's own sentence is the message.
    ModelRig rig;
    // The address names the index document itself, so no server was tried and the error is not
    // wrapped in the longer sentence.
    LibraryModel& model = rig.open(shopIndex);
    rig.host.down = true;
    rig.reload();
    EXPECT_EQ(model.loadError(), "Couldn't reach shop.test.");
}

// Two reloads overlap and are answered in reverse order. The late answer for the old address must
// change neither the list, the key nor the error.
TEST(LibraryModelSources, OnlyTheNewestReloadPublishes) {
    ModelRig rig;
    LibraryModel& model = rig.open("https://shop.test/catalog");
    CatalogIndex other = shop();
    other.name = "Other";
    const std::string otherIndex = "https://other.test/index.json";
    rig.host.files[otherIndex] = other.encoded();
    rig.host.hold = true;
    model.reload(false);
    rig.settings->setCatalogAddress(otherIndex);
    int ended = 0;
    model.reload(false, [&] { ++ended; });
    // One ask for each reload: 0 is the shop's, 1 is the other catalog's. Changing the address in
    // between has sent none of its own.
    ASSERT_EQ(rig.host.held.size(), 2u);
    rig.host.release(1);
    ASSERT_TRUE(model.loaded());
    EXPECT_EQ(model.loaded()->index.name, "Other");
    // Idle already, although the first ask is still unanswered: a replaced reload no longer counts
    // as loading.
    EXPECT_FALSE(model.loading());
    rig.host.release(0); // the slow old address comes last
    EXPECT_EQ(model.loaded()->index.name, "Other");
    EXPECT_EQ(model.catalogKey(), otherIndex);
    EXPECT_FALSE(model.loadError());
    EXPECT_EQ(ended, 1);
}

TEST(LibraryModelSources, ListingSelectionAndCategories) {
    ModelRig rig;
    LibraryModel& model = rig.open("https://shop.test/catalog");
    // Category and selection are both set before a catalog exists. They are kept as wishes and
    // take effect with the load, so a view may restore them early.
    model.setCategory(std::string("toys"));
    model.setSelectedEntryID(std::string("signs/oak"));
    EXPECT_FALSE(model.selectedEntry()); // nothing loaded yet
    rig.reload();
    EXPECT_EQ(model.category(), "toys"); // used by an entry, so the catalog has it
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"toys/owl"}));
    // The one toys entry is the owl, whose licence excludes commercial use, so the category and
    // this filter together leave nothing.
    model.setCommercialOnly(true);
    EXPECT_TRUE(rig.listed().empty());
    model.setCommercialOnly(false);
    model.setCategory(std::nullopt);
    model.setQuery("leaf");
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"signs/oak"}));
    ASSERT_TRUE(model.selectedEntry());
    EXPECT_EQ(model.selectedEntry()->title, "Oak Leaf");

    model.setCategory(std::string("toys"));
    CatalogIndex signsOnly = shop();
    // Removes the owl, the last entry that used "toys". The catalog's own category list never had
    // it, so after the reload the chosen category has to fall back to none instead of showing an
    // empty list for good.
    signsOnly.entries.pop_back();
    rig.host.files[shopIndex] = signsOnly.encoded();
    rig.reload(true);
    EXPECT_FALSE(model.category());

    // Sources convert to and from their stored names. "Mine" resembles the enumerator, but the
    // stored name is "My Library", so it gives no source.
    EXPECT_EQ(LibraryModel::source("My Library"), LibraryModel::Source::mine);
    EXPECT_EQ(LibraryModel::rawValue(LibraryModel::Source::favorites), "Favorites");
    EXPECT_FALSE(LibraryModel::source("Mine"));
}

// Three models show the order: a folder passed in wins, then the environment variable, then the
// default under the given root.
TEST(LibraryModelSources, FoldersComeFromTheArgumentsBeforeTheEnvironment) {
    ModelRig rig;
    ::setenv("QUARN_LIBRARY_DIR", (rig.root / "EnvLibrary").c_str(), 1);
    ::setenv("QUARN_CATALOG_CACHE", (rig.root / "EnvCache").c_str(), 1);
    rig.settings = std::make_unique<LibrarySettings>(rig.defaults, std::string(), "", rig.root / "none.json");
    LibraryModel given(*rig.settings, rig.importers, {rig.host.fetch(), [] { return 0.0; }, nullptr}, rig.root,
                       rig.root / "A", rig.root / "B");
    // Leaves out both folders while the variables are set. They are read at construction: the
    // checks below run after the variables are gone and still find the environment's folders.
    LibraryModel fromEnvironment(*rig.settings, rig.importers, {rig.host.fetch(), [] { return 0.0; }, nullptr},
                                 rig.root);
    ::unsetenv("QUARN_LIBRARY_DIR");
    ::unsetenv("QUARN_CATALOG_CACHE");
    // Built after the variables are removed, since they belong to the whole process and would
    // otherwise decide here as well.
    LibraryModel fallback(*rig.settings, rig.importers, {rig.host.fetch(), [] { return 0.0; }, nullptr}, rig.root);
    EXPECT_EQ(given.store().root(), rig.root / "A");
    EXPECT_EQ(given.cache().root, rig.root / "B");
    EXPECT_EQ(fromEnvironment.store().root(), rig.root / "EnvLibrary");
    EXPECT_EQ(fromEnvironment.cache().root, rig.root / "EnvCache");
    EXPECT_EQ(fallback.store().root(), DesignLibrary::defaultRoot(rig.root));
    EXPECT_EQ(fallback.cache().root, CatalogCache::defaultRoot(rig.root));
}

TEST(LibraryModelActions, KeepingACopyDownloadsOncePerVersion) {
    ModelRig rig;
    LibraryModel& model = rig.open("https://shop.test/catalog");
    const CatalogEntry oak = shop().entries[0];
    bool failed = false;
    model.file(oak, [&](CatalogResult<std::string> r) {
        try {
            // The error travels as an exception_ptr, so it is thrown again to get at its kind and
            // text. The text is the entry's own path, "files/oak.box".
            std::rethrow_exception(r.error);
        } catch (const CatalogError& e) {
            failed = e.kind() == CatalogError::Kind::missingFile && e.text() == oak.file;
        }
    });
    EXPECT_TRUE(failed); // no catalog yet
    rig.reload();

    std::vector<std::optional<std::string>> busy;
    QObject::connect(&model, &LibraryModel::changed, [&] {
        // Notes a value only when it differs from the last one, because `changed` is also sent for
        // other reasons. One save should therefore leave exactly two values, the message and then
        // nothing.
        if (busy.empty() || busy.back() != model.busy()) busy.push_back(model.busy());
    });
    // Returns the result directly, which works because the host answers inside the call; while
    // answers are held it would return an empty result.
    auto save = [&](const CatalogEntry& e) {
        CatalogResult<LibraryDesign> out;
        model.saveToLibrary(e, [&](CatalogResult<LibraryDesign> r) { out = std::move(r); });
        return out;
    };
    const auto first = save(oak);
    ASSERT_TRUE(first.value) << LibraryModel::describe(first.error);
    EXPECT_EQ(busy, (std::vector<std::optional<std::string>>{std::string("Saving Oak Leaf…"), std::nullopt}));
    ASSERT_TRUE(first.value->origin);
    EXPECT_EQ(first.value->origin->catalog, shopIndex);
    EXPECT_EQ(model.items().size(), 1u);
    const std::size_t fileAsks = rig.host.count(shopFiles + "oak.box");

    busy.clear();
    // Same entry and version: the stored design comes back without a busy message and without
    // another ask for the file.
    const auto again = save(oak);
    EXPECT_EQ(again.value->id, first.value->id);
    EXPECT_TRUE(busy.empty());
    EXPECT_EQ(rig.host.count(shopFiles + "oak.box"), fileAsks);

    // A new version with the same bytes: downloaded, and the stored copy comes back.
    CatalogEntry newer = oak;
    newer.version = 2;
    // With the cached file gone, the new version has to be downloaded again. The bytes are the
    // same, so the id is too, and the library gains no second copy.
    fs::remove_all(rig.root / "Cache");
    EXPECT_EQ(save(newer).value->id, first.value->id);
    EXPECT_GT(rig.host.count(shopFiles + "oak.box"), fileAsks);

    // A broken design: nothing kept, busy cleared, the error to the caller.
    rig.host.files[shopFiles + "elm.box"] = "broken";
    const auto broken = save(shop().entries[1]);
    EXPECT_FALSE(broken.value);
    EXPECT_EQ(LibraryModel::describe(broken.error), "The box file is broken.");
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.items().size(), 1u);
}

TEST(LibraryModelActions, FilesFoldersAndRemoval) {
    ModelRig rig;
    LibraryModel& model = rig.open("");
    const fs::path folder = rig.root / "Designs";
    fs::create_directories(folder / "sub" / ".git");
    for (const char* name : {"a.SVG", "b10.svg", "b2.svg", ".hidden.svg", "notes.txt", "sub/.git/x.svg"})
        CatalogCache::write("x", folder / name);
    // The extension is matched regardless of case, hidden files and the .git folder are left out,
    // and numbers sort by value, so "b2" comes before "b10".
    const auto found = LibraryModel::designFiles(folder, {"svg", "dxf"});
    EXPECT_EQ(found, (std::vector<fs::path>{folder / "a.SVG", folder / "b2.svg", folder / "b10.svg"}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(LibraryModel::designFiles(rig.root / "nowhere", {"svg"}).empty());

    CatalogCache::write("30 30", folder / "Sign.CRV3D");
    CatalogCache::write("10 10", folder / "Plate.box");
    // The title is the file name without its extension, and the tag "CRV" comes from the .crv3d
    // ending; the .box file below gets no tag.
    const LibraryDesign sign = model.addFile(folder / "Sign.CRV3D");
    EXPECT_EQ(sign.title, "Sign");
    EXPECT_EQ(sign.tags, (std::vector<std::string>{"CRV"}));
    const LibraryDesign plate = model.addFile(folder / "Plate.box");
    EXPECT_TRUE(plate.tags.empty());
    EXPECT_EQ(model.items().size(), 2u);
    // The same file again returns the stored item. The total of 3 after the next save confirms
    // that no duplicate was added.
    EXPECT_EQ(model.addFile(folder / "Plate.box").id, plate.id); // already there

    std::vector<VectorPath> paths{VectorPath(Uuid::random(), {{0, 0}, {5, 0}, {5, 5}}, true)};
    const LibraryDesign saved = model.saveDesign(paths, "Triangle");
    EXPECT_EQ(saved.format, "svg");
    EXPECT_EQ(model.items().size(), 3u);

    // Removing the other item first shows that the selection is cleared only when the selected
    // item itself goes.
    model.setSelectedItemID(sign.id);
    ASSERT_TRUE(model.selectedItem());
    model.remove(plate);
    EXPECT_EQ(model.selectedItemID(), sign.id); // another item: kept
    model.remove(sign);
    EXPECT_FALSE(model.selectedItemID());
    EXPECT_FALSE(model.selectedItem());
    EXPECT_EQ(model.items().size(), 1u);
}

TEST(LibraryModelActions, RevealFindsLoadedDesignsOnly) {
    ModelRig rig;
    LibraryModel& none = rig.open("");
    // Starts on another source so that the switch to the catalog can be seen. It happens even
    // though there is no catalog and the design is not found.
    none.setSource(LibraryModel::Source::mine);
    std::optional<DesignLookup> lookup;
    none.reveal("signs/oak", [&](DesignLookup l) { lookup = l; });
    EXPECT_EQ(none.source(), LibraryModel::Source::catalog);
    ASSERT_TRUE(lookup);
    EXPECT_TRUE(std::holds_alternative<DesignLookup::NotFound>(lookup->result));

    LibraryModel& model = rig.open("https://shop.test/catalog");
    lookup.reset();
    // No reload comes before this: reveal loads the catalog itself, then looks the id up and
    // selects it.
    model.reveal("signs/elm", [&](DesignLookup l) { lookup = l; });
    ASSERT_TRUE(lookup);
    const auto* found = std::get_if<DesignLookup::Found>(&lookup->result);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->design.entry.title, "Elm");
    EXPECT_EQ(found->design.status, "published");
    EXPECT_EQ(model.selectedEntryID(), "signs/elm");
    model.reveal("signs/none", [&](DesignLookup l) { lookup = l; });
    EXPECT_TRUE(std::holds_alternative<DesignLookup::NotFound>(lookup->result));
}

TEST(LibraryModelFavorites, LocalStarsFollowTheCatalogAndItsRanking) {
    ModelRig rig;
    LibraryModel& model = rig.open("https://shop.test/catalog");
    rig.reload();
    const CatalogIndex index = shop();
    EXPECT_TRUE(model.favoriteEntries().empty());
    // Starred in the order owl, oak, but listed as oak, owl, since favourites are ranked by title
    // like the catalog. A second toggle of the same entry takes its star away again.
    model.toggleFavorite(index.entries[2]);
    model.toggleFavorite(index.entries[0]);
    EXPECT_TRUE(model.isFavorite(index.entries[0]));
    EXPECT_FALSE(model.isFavorite(index.entries[1]));
    ASSERT_EQ(model.favorites().size(), 2u);
    EXPECT_EQ(model.favorites()[0].catalog, shopIndex);
    std::vector<std::string> ids;
    for (const auto& e : model.favoriteEntries()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"signs/oak", "toys/owl"})); // by title
    model.setQuery("owl");
    ASSERT_EQ(model.favoriteEntries().size(), 1u);
    model.setQuery("");
    model.toggleFavorite(index.entries[2]);
    EXPECT_EQ(model.favoriteEntries().size(), 1u);

    // Another catalog has stars of its own.
    rig.host.files["https://other.test/index.json"] = shop().encoded();
    // The same three entries under another address. The ids match, yet nothing is starred, because
    // a star belongs to the catalog's address as well as to the id.
    rig.settings->setCatalogAddress("https://other.test/index.json");
    rig.reload();
    EXPECT_TRUE(model.favoriteEntries().empty());
    EXPECT_FALSE(model.isFavorite(index.entries[0]));
}

std::string pngBytes(int side) { return quarn::testing::solidPng(side, side, Qt::red).toStdString(); }

// Follows a picture through its possible origins: the catalog's own file, a drawing made from the
// design, and the cache of an earlier session.
TEST(LibraryModelThumbnails, FetchedOnceRenderedWhenMissingAndKeptForLater) {
    ModelRig rig;
    CatalogIndex index = shop();
    index.entries[0].thumbnail = "thumbs/oak.png";
    index.entries[2].thumbnail = "thumbs/owl.png";
    rig.host.files[shopIndex] = index.encoded();
    rig.host.files["https://shop.test/catalog/thumbs/oak.png"] = pngBytes(8);
    rig.host.files["https://shop.test/catalog/thumbs/owl.png"] = "not a picture";
    LibraryModel& model = rig.open("https://shop.test/catalog");
    model.loadThumbnail(index.entries[0]); // no client yet: nothing asked
    EXPECT_TRUE(rig.host.asked.empty());
    rig.reload();

    // Holding the first answer keeps the request open while the second one is made; a single held
    // ask shows that the two were joined.
    rig.host.hold = true;
    model.loadThumbnail(index.entries[0]);
    model.loadThumbnail(index.entries[0]);
    ASSERT_EQ(rig.host.held.size(), 1u);
    rig.host.release(0);
    rig.host.hold = false;
    // The key is "catalog:", the id, "#" and the version, so version 2 of the same design can't be
    // shown with version 1's picture.
    ASSERT_TRUE(model.thumbnails().count("catalog:signs/oak#1"));
    EXPECT_EQ(model.thumbnails().at("catalog:signs/oak#1").width(), 8);

    // Undecodable bytes: no picture and no rendering.
    model.loadThumbnail(index.entries[2]);
    EXPECT_FALSE(model.thumbnails().count("catalog:toys/owl#1"));
    // A catalog picture that can't be decoded does not fall back to drawing: the design file is
    // never asked for.
    EXPECT_EQ(rig.host.count(shopFiles + "owl.box"), 0u);

    // No thumbnail of its own: drawn from the design and cached.
    model.loadThumbnail(index.entries[1]);
    ASSERT_TRUE(model.thumbnails().count("catalog:signs/elm#1"));
    // Drawn from the 20 by 10 rectangle at a width of 320 pixels, unlike the 8 pixel picture
    // above, which keeps its own size.
    EXPECT_EQ(model.thumbnails().at("catalog:signs/elm#1").width(), 320);
    const fs::path kept = model.cache().thumbnailFile(index.entries[1], shopIndex);
    EXPECT_TRUE(fs::exists(kept));

    // The next session reads it from the cache.
    LibraryModel& next = rig.open("https://shop.test/catalog");
    rig.reload();
    const std::size_t asked = rig.host.asked.size();
    next.loadThumbnail(index.entries[1]);
    EXPECT_TRUE(next.thumbnails().count("catalog:signs/elm#1"));
    EXPECT_EQ(rig.host.asked.size(), asked);

    // A new version gets its own key.
    CatalogEntry newer = index.entries[0];
    newer.version = 2;
    next.loadThumbnail(newer);
    EXPECT_TRUE(next.thumbnails().count("catalog:signs/oak#2"));

    // Clearing the cache drops catalog pictures and what was loaded, keeps the client.
    CatalogCache::write("10 10", rig.root / "Plate.box");
    const LibraryDesign plate = next.addFile(rig.root / "Plate.box");
    CatalogCache::write(pngBytes(4), next.store().thumbnailURL(plate));
    next.loadThumbnail(plate);
    ASSERT_TRUE(next.thumbnails().count(LibraryModel::thumbnailKey(plate)));
    next.clearCache();
    // There were three pictures: elm version 1, oak version 2 and the plate. The two from the
    // catalog go, while the plate belongs to the user's library and stays.
    EXPECT_EQ(next.thumbnails().size(), 1u);
    EXPECT_FALSE(next.loaded());
    EXPECT_TRUE(next.client());
    EXPECT_FALSE(fs::exists(kept));
}

// Pictures from outside (the catalog's own, a design's preview brought in
// with its file) are read on the render queue and shown on the main one;
// until then the card has none.
TEST(LibraryModelThumbnails, OutsidePicturesAreReadOnTheRenderQueueAndShownOnTheMainOne) {
    ModelRig rig;
    CatalogIndex index = shop();
    index.entries[0].thumbnail = "thumbs/oak.png";
    rig.host.files[shopIndex] = index.encoded();
    rig.host.files["https://shop.test/catalog/thumbs/oak.png"] = pngBytes(8);
    // Tasks on these queues wait until runPending is called, so the test can look at the state
    // between reading a picture and showing it.
    auto render = std::make_shared<ManualTaskQueue>("com.quarn.library-render");
    ManualTaskQueue main("com.quarn.library-main");
    LibraryModel& model = rig.open("https://shop.test/catalog", std::nullopt, render, &main);
    rig.reload();
    const CatalogEntry oak = *model.loaded()->index.entry(index.entries[0].id);
    model.loadThumbnail(oak);
    model.loadThumbnail(oak); // asked twice while reading: fetched and read once
    EXPECT_EQ(rig.host.count("https://shop.test/catalog/thumbs/oak.png"), 1u);
    EXPECT_FALSE(model.thumbnails().count(LibraryModel::thumbnailKey(oak)));
    EXPECT_EQ(render->pendingTasks(), 1u);
    render->runPending();
    // The read has finished but its result is waiting on the main queue, so the model's map is
    // still unchanged.
    EXPECT_FALSE(model.thumbnails().count(LibraryModel::thumbnailKey(oak)));
    main.runPending();
    ASSERT_TRUE(model.thumbnails().count(LibraryModel::thumbnailKey(oak)));
    EXPECT_EQ(model.thumbnails().at(LibraryModel::thumbnailKey(oak)).width(), 8);

    CatalogCache::write("10 10", rig.root / "Plate.box");
    const LibraryDesign plate = model.addFile(rig.root / "Plate.box");
    // Puts a 4 pixel picture in the place of the item's preview, so the width shows that this file
    // was read and not drawn anew.
    CatalogCache::write(pngBytes(4), model.store().thumbnailURL(plate));
    model.loadThumbnail(plate);
    model.loadThumbnail(plate);
    EXPECT_FALSE(model.thumbnails().count(LibraryModel::thumbnailKey(plate)));
    EXPECT_EQ(render->pendingTasks(), 1u);
    render->runPending();
    main.runPending();
    ASSERT_TRUE(model.thumbnails().count(LibraryModel::thumbnailKey(plate)));
    EXPECT_EQ(model.thumbnails().at(LibraryModel::thumbnailKey(plate)).width(), 4);

    // Bytes that are no picture leave the card without one, and may be asked again.
    CatalogCache::write("not a picture", model.store().thumbnailURL(plate));
    // A new model on the same folders and queues, because the previous one already holds the
    // plate's picture and would not need to read the file.
    LibraryModel& next = rig.open("https://shop.test/catalog", std::nullopt, render, &main);
    next.loadThumbnail(plate);
    render->runPending();
    main.runPending();
    EXPECT_FALSE(next.thumbnails().count(LibraryModel::thumbnailKey(plate)));
    next.loadThumbnail(plate);
    // The failed read must also end the "being read" state. If it did not, this second request
    // would be taken for a duplicate and never queued.
    EXPECT_EQ(render->pendingTasks(), 1u);
    render->runPending();
    main.runPending();
}

// The same two steps for a picture that has to be drawn: the design file is fetched once, the
// drawing is done on the render queue, and the map is filled on the main one.
TEST(LibraryModelThumbnails, MissingOnesAreDrawnOnTheRenderQueueAndKeptOnTheMainOne) {
    ModelRig rig;
    auto render = std::make_shared<ManualTaskQueue>("com.quarn.library-render");
    ManualTaskQueue main("com.quarn.library-main");
    LibraryModel& model = rig.open("https://shop.test/catalog", std::nullopt, render, &main);
    rig.reload();
    const CatalogEntry elm = *model.loaded()->index.entry("signs/elm");
    model.loadThumbnail(elm);
    model.loadThumbnail(elm); // asked twice while drawing: drawn once
    EXPECT_EQ(rig.host.count(shopFiles + "elm.box"), 1u);
    EXPECT_FALSE(model.thumbnails().count("catalog:signs/elm#1"));
    EXPECT_EQ(render->pendingTasks(), 1u);
    render->runPending();
    EXPECT_FALSE(model.thumbnails().count("catalog:signs/elm#1")); // drawn, not yet handed to the main queue
    main.runPending();
    ASSERT_TRUE(model.thumbnails().count("catalog:signs/elm#1"));
    EXPECT_EQ(model.thumbnails().at("catalog:signs/elm#1").width(), 320);
    EXPECT_TRUE(fs::exists(model.cache().thumbnailFile(elm, shopIndex)));

    // A model gone before its picture arrives takes nothing from it.
    CatalogEntry newer = elm;
    // Another version has another key, so there is something to draw again; version 1 is already
    // loaded.
    newer.version = 2;
    model.loadThumbnail(newer);
    render->runPending();
    // Destroyed between the two steps, while the finished picture waits on the main queue. Running
    // that queue must not reach into the deleted model.
    rig.model.reset();
    main.runPending();
}

} // namespace
} // namespace quarn
