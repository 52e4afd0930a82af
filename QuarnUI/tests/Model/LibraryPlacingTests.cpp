// Placing catalog designs and filing files in My Library on the headless model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::ModelHarness;
using testing::rectanglePath;

// Missing parent folders are created first, since an ofstream does not make them. Binary mode
// keeps the bytes exactly as given.
void writePlacingFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The viewBox has the same numbers as the size in millimetres, so one drawing unit is one
// millimetre and the rectangle fills the whole drawing.
std::string rectangleSVG(double w, double h) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "mm\" height=\"" +
           std::to_string(h) + "mm\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) +
           "\"><rect x=\"0\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\"/></svg>";
}

// "broken" fails; anything else is one 10 × 10 square. Reads CRV files too.
class SquareImporter : public VectorImporter {
public:
    std::string id() const override { return "test.square"; }
    std::string name() const override { return "Square"; }
    std::vector<std::string> fileExtensions() const override { return {"sq", "crv"}; }
    ImportedVectors importVectors(std::string_view bytes, const std::string&) const override {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The thrown text later appears in the alert beside the file name.
        if (bytes.rfind("broken", 0) == 0) throw Error("The square file is broken.");
        ImportedVectors out;
        out.paths = {rectanglePath(0, 0, 10, 10)};
        return out;
    }
};

const std::string shopIndex = "https://shop.test/catalog/index.json";

// Stands in for a catalog server: served maps addresses to bodies. Members are destroyed in
// reverse order, so the harness, whose fetch function reads served and asked, goes before both of
// them.
struct LibraryFixture : ::testing::Test {
    std::map<std::string, std::string> served;
    std::vector<std::string> asked;
    std::shared_ptr<SquareImporter> square = std::make_shared<SquareImporter>();
    ModelHarness h{{}, std::vector<std::shared_ptr<QuarnPlugin>>{}};
    QTemporaryDir folder;

    LibraryFixture() {
        // The registry is shared by the whole process, so the destructor has to take the importer
        // out again or it would stay for later tests.
        ImporterRegistry::shared().registerImporter(square);
        // Answers before returning, with either a body or an error. That is why the tests can
        // check results straight after a call instead of running an event loop.
        h.catalogFetch = [this](const std::string& url, std::optional<std::int64_t>, CatalogDone<std::string> done) {
            asked.push_back(url);
            const auto f = served.find(url);
            if (f == served.end()) return done({std::nullopt, std::make_exception_ptr(CatalogError::http(404, url))});
            done({f->second, nullptr});
        };
        // Comes before the job and the catalog address are set through m(), because those changes
        // have to land on the model that the tests use.
        h.build({});
        // The 100 × 100 mm material is half as wide as the 200 × 100 mm Oak drawing, which forces
        // the scaling checked below.
        m().document().mutate("Job", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.width = 100;
            p.job.height = 100;
        });
        CatalogIndex index;
        CatalogEntry oak;
        oak.id = "signs/oak";
        oak.title = "Oak";
        oak.format = "svg";
        oak.file = "files/oak.svg";
        // Copies Oak's format but points to a file that is not put into served. The index lists
        // the design, yet its download ends in a 404.
        CatalogEntry gone = oak;
        gone.id = "signs/gone";
        gone.title = "Gone";
        gone.file = "files/gone.svg";
        index.entries = {oak, gone};
        served[shopIndex] = index.encoded();
        served["https://shop.test/catalog/files/oak.svg"] = rectangleSVG(200, 100);
        m().designLibrary().library().settings().setCatalogAddress("https://shop.test/catalog");
    }
    ~LibraryFixture() override { ImporterRegistry::shared().unregisterImporter(square->id()); }
    AppModel& m() { return h.m(); }
    fs::path dir() const { return folder.path().toStdString(); }
    // Tests that place designs call this first to have an index to look in. ASSERT in a helper
    // returns from the helper alone, so the calling test carries on after a failure here.
    void load() {
        bool ended = false;
        m().designLibrary().library().reload(false, [&] { ended = true; });
        ASSERT_TRUE(ended);
        ASSERT_TRUE(m().designLibrary().library().loaded()) << m().designLibrary().library().loadError().value_or("");
    }
};

TEST_F(LibraryFixture, PlacingFetchesScalesToFitAndClearsBusy) {
    load();
    std::vector<std::optional<std::string>> busy;
    // The signal may fire without a change of the busy text, so consecutive equal values are
    // recorded once. What remains is the sequence of distinct states.
    QObject::connect(&m().designLibrary().library(), &LibraryModel::changed, [&] {
        if (busy.empty() || busy.back() != m().designLibrary().library().busy()) busy.push_back(m().designLibrary().library().busy());
    });
    // The entry is dereferenced without a check, so its id must be one that the fixture put into
    // the index.
    m().designLibrary().place(*m().designLibrary().library().loaded()->index.entry("signs/oak"));
    EXPECT_EQ(busy, (std::vector<std::optional<std::string>>{std::string("Adding Oak…"), std::nullopt}));
    ASSERT_EQ(m().document().project().paths.size(), 1u);
    const Rect2 b = m().document().project().paths.vector().front().bounds();
    // Fitting 200 × 100 into 100 × 100 takes the smaller ratio, 0.5, giving 100 × 50. Centred, it
    // spans y from 25 to 75, with its middle at 50.
    EXPECT_NEAR(b.maxX - b.minX, 100, 1e-6);
    EXPECT_NEAR((b.minY + b.maxY) / 2, 50, 1e-6);
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Added Oak");
    EXPECT_NE(m().messages().alert()->message.find("“Oak” was scaled to 50% to fit the material."),
              std::string::npos);

    // A download that fails: the alert names the design, nothing is placed.
    m().designLibrary().place(*m().designLibrary().library().loaded()->index.entry("signs/gone"));
    EXPECT_EQ(m().messages().alert()->title, "Couldn't add Gone");
    // The one path is still Oak's, and the busy text is cleared after a failure just as after a
    // success.
    EXPECT_EQ(m().document().project().paths.size(), 1u);
    EXPECT_FALSE(m().designLibrary().library().busy());
}

TEST_F(LibraryFixture, SavingTheSelectionOrEverything) {
    m().designLibrary().saveSelectionToLibrary("Nothing"); // no paths: nothing saved
    EXPECT_TRUE(m().designLibrary().library().items().empty());
    // Together the two span x from 0 to 25, while b alone is 5 wide. The saved width therefore
    // tells which paths were taken.
    const VectorPath a = rectanglePath(0, 0, 10, 10), b = rectanglePath(20, 0, 5, 5);
    m().document().mutate("Paths", [&](Project& p) {
        p.paths.push_back(a);
        p.paths.push_back(b);
    });
    // With no selection the whole drawing is saved, and an empty title is replaced by a default
    // one.
    m().designLibrary().saveSelectionToLibrary("");
    ASSERT_EQ(m().designLibrary().library().items().size(), 1u);
    const LibraryDesign all = m().designLibrary().library().items().front();
    EXPECT_EQ(all.title, "Untitled design");
    EXPECT_NEAR(all.width, 25, 1e-6);
    // Saving also switches the library to the user's own designs and selects the new item, so it
    // is in view.
    EXPECT_EQ(m().designLibrary().library().source(), LibraryModel::Source::mine);
    EXPECT_EQ(m().designLibrary().library().selectedItemID(), all.id);

    m().editing().setSelection({b.id});
    m().designLibrary().saveSelectionToLibrary("Small");
    // The newest design comes first in the list, so front() is now the second save.
    EXPECT_EQ(m().designLibrary().library().items().front().title, "Small");
    EXPECT_NEAR(m().designLibrary().library().items().front().width, 5, 1e-6);
}

TEST_F(LibraryFixture, AddingFilesReportsWhatWasAddedPresentOrBroken) {
    struct Row {
        std::string what;
        std::vector<std::pair<std::string, std::string>> files; // name, bytes
        std::vector<std::string> chosen;                        // relative to the folder
        std::optional<std::string> title;                       // none: no alert
        std::string message;
    };
    // A plain success raises no alert; a message appears when something was skipped, broken or not
    // found. In the last row n.txt goes unmentioned, because unsupported files inside a folder are
    // passed over silently.
    const std::vector<Row> rows = {
        {"one new file", {{"a.sq", "a"}}, {"a.sq"}, std::nullopt, ""},
        {"the same file twice", {{"a.sq", "a"}}, {"a.sq", "a.sq"}, "Added 1 design to My Library",
         "1 file was already in My Library."},
        {"an empty folder", {{"empty/.keep", ""}}, {"empty"}, "Nothing added",
         "No design files Tavren can read were found."},
        {"two good and one broken", {{"set/a.sq", "a"}, {"set/b.sq", "b"}, {"set/c.sq", "broken"}, {"set/n.txt", "x"}},
         {"set"}, "Added 2 designs to My Library", "Not added:\nc.sq: The square file is broken."},
    };
    for (const Row& row : rows) {
        // Gives the row a new model. Together with the removal of the Library folder at the end of
        // the loop, this starts it with an empty library.
        h.build({});
        const fs::path root = dir() / row.what;
        for (const auto& [name, bytes] : row.files) writePlacingFile(root / name, bytes);
        std::vector<std::string> chosen;
        for (const std::string& c : row.chosen) chosen.push_back((root / c).string());
        // Cleared so that an alert found below must come from this call.
        m().messages().setAlert(std::nullopt);
        m().designLibrary().addToLibrary(chosen);
        if (!row.title) {
            EXPECT_FALSE(m().messages().alert()) << row.what;
        } else {
            ASSERT_TRUE(m().messages().alert()) << row.what;
            EXPECT_EQ(m().messages().alert()->title, *row.title) << row.what;
            EXPECT_EQ(m().messages().alert()->message, row.message) << row.what;
        }
        // The row with the empty folder adds nothing, so there is no first item to compare with.
        if (!m().designLibrary().library().items().empty()) {
            EXPECT_EQ(m().designLibrary().library().source(), LibraryModel::Source::mine) << row.what;
            EXPECT_EQ(m().designLibrary().library().selectedItemID(), m().designLibrary().library().items().front().id) << row.what;
        }
        // The first two rows file the same a.sq. If the library were kept, the second row would
        // find its file already there and report "Nothing added".
        fs::remove_all(fs::path(h.dataDir.path().toStdString()) / "Library");
        fs::remove_all(root);
    }

    // Adding a file already filed says so and adds nothing.
    h.build({});
    writePlacingFile(dir() / "again.sq", "again");
    m().designLibrary().addToLibrary({(dir() / "again.sq").string()});
    // The first call files the design and the second finds it there, so the alert checked next
    // belongs to the second.
    m().designLibrary().addToLibrary({(dir() / "again.sq").string()});
    EXPECT_EQ(m().messages().alert()->title, "Nothing added");
    EXPECT_EQ(m().messages().alert()->message, "1 file was already in My Library.");

    // The open panel offers every importer.
    h.dialogs.files.push_back(std::nullopt);
    // The queued nullopt answers the dialog without choosing files. The panel is still recorded,
    // which lets its message be read.
    m().designLibrary().addFilesToLibrary();
    ASSERT_FALSE(h.dialogs.panels.empty());
    EXPECT_NE(h.dialogs.panels.back().message.find("Add designs or folders of designs to My Library ("),
              std::string::npos);
    EXPECT_NE(h.dialogs.panels.back().message.find("Square"), std::string::npos);
}

TEST_F(LibraryFixture, ImportingAnotherProgramsProjectFilesItOnce) {
    writePlacingFile(dir() / "Sign.crv", "sign");
    // The importer registered by the fixture accepts crv, so the bytes need not be a real project
    // file. The title comes from the file name and the tag from its extension in upper case.
    m().imports().importVectors({(dir() / "Sign.crv").string()}, nullptr, std::nullopt);
    ASSERT_EQ(m().designLibrary().library().items().size(), 1u);
    EXPECT_EQ(m().designLibrary().library().items().front().tags, (std::vector<std::string>{"CRV"}));
    // Both the alert and its report are checked because the next check dereferences them.
    ASSERT_TRUE(m().messages().alert() && m().messages().alert()->report);
    EXPECT_EQ(m().messages().alert()->report->lines(ImportNote::Kind::imported),
              (std::vector<std::string>{"Saved to My Library as Sign"}));
    // Without this, the report from the first import could be mistaken for one from the second.
    m().messages().setAlert(std::nullopt);
    m().imports().importVectors({(dir() / "Sign.crv").string()}, nullptr, std::nullopt);
    EXPECT_EQ(m().designLibrary().library().items().size(), 1u);
    // The second import may end with or without a report. If there is one, it must not claim that
    // the file was saved again.
    if (m().messages().alert() && m().messages().alert()->report) {
        for (const std::string& line : m().messages().alert()->report->lines(ImportNote::Kind::imported))
            EXPECT_EQ(line.find("Saved to My Library"), std::string::npos) << line;
    }
}

} // namespace
} // namespace quarn
