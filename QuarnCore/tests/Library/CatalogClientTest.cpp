/*
 * Drives CatalogClient against an in-memory host and a cache in a scratch folder, checking what is
 * downloaded, what is served from disk and which error text comes out. The rig ties these
 * together: it hands the client a fetch function, a fixed clock and the cache root, and turns
 * callback results into return values. Tests change the host's files or statuses between calls and
 * count the recorded requests to tell a download from a cache hit. Cache age is simulated by
 * changing the index file's modification time, not by moving the clock. Cache naming and address
 * parsing are tested without any host.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Library/CatalogError.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Gives equal content on every call, so tests can compare a loaded index with a fresh one. elm
// starts as a copy of oak and differs in id, file and the absent thumbnail.
CatalogIndex twoEntries() {
    CatalogIndex index;
    index.name = "Shop";
    CatalogEntry oak;
    oak.id = "signs/oak";
    oak.title = "Oak";
    oak.format = "svg";
    oak.file = "files/oak.svg";
    oak.thumbnail = "thumbs/oak.png";
    CatalogEntry elm = oak;
    elm.id = "signs/elm";
    elm.file = "files/elm.svg";
    elm.thumbnail.reset();
    index.entries = {oak, elm};
    return index;
}

// Serves bytes by URL, counting what it was asked for.
struct FakeHost {
    std::map<std::string, std::string> files;
    std::map<std::string, int> statuses;
    bool down = false;
    std::vector<std::string> asked;

    // The function keeps a pointer to this host, so the host must outlive any client using it. It
    // ignores the size limit it is passed, which leaves the client to refuse bytes that are too
    // long. done runs before the call returns.
    CatalogFetch fetch() {
        return [this](const std::string& url, std::optional<std::int64_t>, CatalogDone<std::string> done) {
            // Recorded before any outcome is chosen, so failed requests count as well.
            asked.push_back(url);
            // Being down wins over a status, and a status wins over stored bytes. A test can thus
            // break a URL without removing its file.
            if (down) return done({std::nullopt, std::make_exception_ptr(Error("Couldn't reach shop.test."))});
            if (const auto s = statuses.find(url); s != statuses.end())
                return done({std::nullopt, std::make_exception_ptr(CatalogError::http(s->second, url))});
            const auto f = files.find(url);
            if (f == files.end()) return done({std::nullopt, std::make_exception_ptr(CatalogError::http(404, url))});
            done({f->second, nullptr});
        };
    }
};

// One host, clock and cache folder for a test. Clients made here refer back to the rig, so they
// must not outlive it.
struct ClientRig {
    ClientRig() {
        root = scratch / "cache";
        host.files[url] = twoEntries().encoded();
    }
    // The two limits are for the index and for single files, in bytes. 3600 is the age in seconds
    // at which a cached index stops being fresh.
    CatalogClient client(std::int64_t maxIndex = 8'000'000, std::int64_t maxFile = 25'000'000) {
        return CatalogClient(url, CatalogCache{root}, host.fetch(), [this] { return now; }, 3600, maxIndex, maxFile);
    }
    // Doesn't block: the fake host answers at once, so the callback must have run by the time call
    // returns, and the check below fails otherwise. The callback writes to locals of this
    // function. T can't be deduced from a lambda, so callers name it.
    template <class T> static CatalogResult<T> wait(std::function<void(CatalogDone<T>)> call) {
        CatalogResult<T> out;
        bool called = false;
        call([&](CatalogResult<T> r) {
            out = std::move(r);
            called = true;
        });
        EXPECT_TRUE(called);
        return out;
    }
    CatalogResult<CatalogClient::Loaded> load(CatalogClient& c, bool refresh = false) {
        return wait<CatalogClient::Loaded>([&](auto done) { c.loadIndex(refresh, done); });
    }
    // The cached index, dated `age` seconds before now.
    void ageCache(double age) {
        const fs::path file = CatalogCache{root}.indexFile(url);
        using namespace std::chrono;
        // system_clock counts from 1970, while the rig's clock starts 978307200 seconds later, so
        // the offset is added. For age 3599 the sum is 800000000 - 3599 + 978307200 = 1778303601.
        const auto when = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(now - age + 978307200.0)));
        fs::last_write_time(file, file_clock::from_sys(when));
    }

    // Held for the test's life, so no one can plant a link at the path inside it.
    ScratchFolder scratch{"quarn-catalog"};
    fs::path root; // made by the cache as it first writes
    FakeHost host;
    std::string url = "https://shop.test/catalog/index.json";
    // Stands still during a test, so the stored time of a fresh download can be compared exactly.
    double now = 800'000'000;
};

// The pointer must hold an exception, as rethrowing a null one is undefined. Tests therefore call
// it where a failure is expected, or in the text of a failed assertion.
std::string message(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The cache the client writes lies in a folder the test made private and
// holds, never at a name made again in the shared temporary folder.
TEST(CatalogClient, TheRigsCacheLiesInAPrivateFolderTheTestHolds) {
    ClientRig rig;
    auto client = rig.client();
    // The cache folder is made on the first write, so an index has to be loaded before there is
    // anything to inspect.
    ASSERT_TRUE(rig.load(client).value);
    ASSERT_TRUE(fs::is_regular_file(CatalogCache{rig.root}.indexFile(rig.url)));
    const fs::path holder = rig.root.parent_path();
    // Both sides are resolved first, because the temporary folder may itself be reached through a
    // link and two spellings of one folder would look different.
    EXPECT_NE(fs::weakly_canonical(holder), fs::weakly_canonical(fs::temp_directory_path()));
    struct stat held {};
    // lstat doesn't follow links, so a link in place of the folder would fail the directory check.
    ASSERT_EQ(::lstat(holder.c_str(), &held), 0);
    EXPECT_TRUE(S_ISDIR(held.st_mode));
    EXPECT_EQ(held.st_uid, ::geteuid());
    // The mask 077 covers the group and other permission bits; none of them may be set.
    EXPECT_EQ(held.st_mode & 077, 0u) << holder;
}

TEST(CatalogClient, AnIndexYoungerThanAnHourIsNotAskedForAgain) {
    ClientRig rig;
    auto client = rig.client();
    const auto first = rig.load(client);
    ASSERT_TRUE(first.value) << message(first.error);
    EXPECT_FALSE(first.value->fromCache);
    EXPECT_EQ(first.value->stored, rig.now);
    EXPECT_EQ(first.value->index, twoEntries());
    // The cache keeps the index exactly as it was received, not a re-encoded form.
    EXPECT_EQ(fileio::readFile(CatalogCache{rig.root}.indexFile(rig.url)), twoEntries().encoded());

    // One second short of the limit, so the copy is still used and the request count stays at 1.
    rig.ageCache(3599);
    const auto second = rig.load(client);
    EXPECT_TRUE(second.value->fromCache);
    EXPECT_EQ(rig.host.asked.size(), 1u);
    // A refresh asks the host even though the cached copy is still young.
    rig.load(client, true);
    EXPECT_EQ(rig.host.asked.size(), 2u);
    rig.ageCache(3600); // not strictly younger
    EXPECT_FALSE(rig.load(client).value->fromCache);
    EXPECT_EQ(rig.host.asked.size(), 3u);
}

TEST(CatalogClient, FailuresFallBackToTheCachedCopyWithAWarning) {
    // warning is compared as a prefix, because the decoding error ends in details that the table
    // doesn't spell out.
    struct Row {
        const char* note;
        std::function<void(ClientRig&)> breakHost;
        std::string warning;
    };
    // Must equal the rig's url: the expected texts are built before any rig exists.
    const std::string url = "https://shop.test/catalog/index.json";
    const Row rows[] = {
        {"404", [](ClientRig& r) { r.host.statuses[r.url] = 404; },
         "The catalog was not found at " + url + "."},
        {"500", [](ClientRig& r) { r.host.statuses[r.url] = 500; },
         "The catalog server returned an error (500) for " + url + "."},
        {"down", [](ClientRig& r) { r.host.down = true; }, "Couldn't reach shop.test."},
        {"undecodable", [](ClientRig& r) { r.host.files[r.url] = "{\"formatVersion\": 1.5}"; },
         "The catalog index could not be read: "},
        {"one byte over", [](ClientRig& r) { r.host.files[r.url] = std::string(11, ' '); },
         "The file is 11 bytes; Tavren downloads catalog files up to 10 bytes."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note);
        ClientRig rig;
        // Without a cached copy, the error itself.
        {
            // A second rig has its own empty cache, so the failure has nothing to fall back on and
            // must reach the caller.
            ClientRig bare;
            row.breakHost(bare);
            // The broken body is 11 bytes, so a limit of 10 makes it exactly one byte too long.
            // Other rows use the normal limit so that size plays no part.
            auto c = bare.client(std::string_view(row.note) == "one byte over" ? 10 : 8'000'000);
            const auto failed = bare.load(c);
            EXPECT_FALSE(failed.value);
            EXPECT_EQ(message(failed.error).substr(0, row.warning.size()), row.warning);
        }
        auto client = rig.client(std::string_view(row.note) == "one byte over" ? 10 : 8'000'000);
        rig.host.files[rig.url] = std::string_view(row.note) == "one byte over"
                                      ? std::string("{}") // never stored: the first load below is refused
                                      : twoEntries().encoded();
        // With a limit of 10 the real index can't be downloaded, so its copy is put into the cache
        // directly. That it is later returned shows that the limit applies to downloads and not to
        // cached copies.
        if (std::string_view(row.note) == "one byte over") {
            // A cached copy from an earlier, larger limit.
            CatalogCache{rig.root}.storeIndex(twoEntries().encoded(), rig.url);
        } else {
            ASSERT_TRUE(rig.load(client).value);
        }
        const auto cachedBytes = fileio::readFile(CatalogCache{rig.root}.indexFile(rig.url));
        row.breakHost(rig);
        // The refresh is needed because the copy was just stored and would otherwise be returned
        // without a request, leaving the broken host unnoticed.
        const auto got = rig.load(client, true);
        ASSERT_TRUE(got.value) << message(got.error);
        EXPECT_TRUE(got.value->fromCache);
        ASSERT_TRUE(got.value->warning);
        EXPECT_EQ(got.value->warning->substr(0, row.warning.size()), row.warning);
        EXPECT_EQ(got.value->index, twoEntries());
        EXPECT_EQ(fileio::readFile(CatalogCache{rig.root}.indexFile(rig.url)), cachedBytes); // untouched
    }
}

TEST(CatalogClient, AnIndexOfExactlyTheLimitLoads) {
    ClientRig rig;
    const std::string bytes = twoEntries().encoded();
    // The limit is inclusive: an index of exactly that many bytes is accepted.
    auto client = rig.client(static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(rig.load(client).value);
}

TEST(CatalogClient, FilesAndThumbnailsAreDownloadedOncePerVersion) {
    ClientRig rig;
    // Five bytes per file: "<svg>" just fits, and "<svg2>" is one too long.
    auto client = rig.client(8'000'000, 5);
    const CatalogIndex index = twoEntries();
    CatalogEntry oak = index.entries[0];
    rig.host.files["https://shop.test/catalog/files/oak.svg"] = "<svg>";
    rig.host.files["https://shop.test/catalog/thumbs/oak.png"] = "PNG";

    const auto file = ClientRig::wait<std::string>([&](auto d) { client.file(oak, d); });
    EXPECT_EQ(file.value, "<svg>");
    EXPECT_EQ(ClientRig::wait<std::string>([&](auto d) { client.file(oak, d); }).value, "<svg>");
    // The second call was answered from the cache, so the host saw a single request.
    EXPECT_EQ(rig.host.asked.size(), 1u);
    EXPECT_TRUE(client.cachedFile(oak));

    // The URL stays the same and only the version changes, so the cached copy must be tied to the
    // version for this to cause a request.
    oak.version = 2; // a new version is fetched again
    rig.host.files["https://shop.test/catalog/files/oak.svg"] = "<svg2>";
    const auto over = ClientRig::wait<std::string>([&](auto d) { client.file(oak, d); });
    EXPECT_EQ(message(over.error), "The file is 6 bytes; Tavren downloads catalog files up to 5 bytes.");
    EXPECT_FALSE(client.cachedFile(oak)); // neither returned nor kept

    // The result nests two optionals: the outer one says whether the call succeeded, the inner one
    // whether the entry has a thumbnail.
    const auto thumb = ClientRig::wait<std::optional<std::string>>([&](auto d) { client.thumbnail(oak, d); });
    EXPECT_EQ(thumb.value, std::optional<std::string>("PNG"));
    const auto asked = rig.host.asked.size();
    EXPECT_EQ(ClientRig::wait<std::optional<std::string>>([&](auto d) { client.thumbnail(oak, d); }).value,
              std::optional<std::string>("PNG"));
    EXPECT_EQ(rig.host.asked.size(), asked); // from the cache
}

TEST(CatalogClient, EntryFilesThatNameNothingUsableFailWithoutARequest) {
    ClientRig rig;
    auto client = rig.client();
    // The last path goes into files, back out, and then one level above the catalog folder, so
    // checking only its beginning would not catch it. The empty path names no file at all.
    for (const char* file : {"../secret.svg", "", "files/../../x.svg"}) {
        CatalogEntry entry = twoEntries().entries[0];
        entry.file = file;
        const auto got = ClientRig::wait<std::string>([&](auto d) { client.file(entry, d); });
        EXPECT_EQ(message(got.error), std::string("The design file is missing: ") + file);
    }
    // The refusal has to come before the fetch, so the host must not have been asked for any of
    // the three.
    EXPECT_TRUE(rig.host.asked.empty());

    const CatalogEntry elm = twoEntries().entries[1]; // no thumbnail: nothing, no error
    const auto none = ClientRig::wait<std::optional<std::string>>([&](auto d) { client.thumbnail(elm, d); });
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(*none.value);
    CatalogEntry oak = twoEntries().entries[0];
    // An entry without a thumbnail is no error, but a thumbnail that is named and can't be fetched
    // is.
    rig.host.statuses["https://shop.test/catalog/thumbs/oak.png"] = 500;
    const auto refused = ClientRig::wait<std::optional<std::string>>([&](auto d) { client.thumbnail(oak, d); });
    EXPECT_EQ(message(refused.error), "The catalog server returned an error (500) for https://shop.test/catalog/thumbs/oak.png.");
}

TEST(CatalogCache, NamesKeysAndSizes) {
    // Each replaced character gives its own dash, so the space, slash and space become three
    // dashes rather than one.
    EXPECT_EQ(CatalogCache::safeName("Oak leaf / v2"), "Oak-leaf---v2");
    EXPECT_EQ(CatalogCache::safeName(std::string(200, 'a')).size(), 120u);
    // The accent is a separate combining character here. It must be neither replaced by a dash nor
    // merged with its letter.
    EXPECT_EQ(CatalogCache::safeName("Fe\u0301e_1.svg"), "Fe\u0301e_1.svg");
    EXPECT_EQ(CatalogCache::safeName("日本"), "日本");

    // FNV-1a 64 of the address, worked out by hand in Python:
    //   h = 14695981039346656037
    //   for b in url.encode(): h = ((h ^ b) * 1099511628211) % 2**64
    EXPECT_EQ(CatalogCache::key("https://a.test/index.json"), "a.test-4fb4bfc232ca4412");
    // A file address has no host to show, so "local-" takes its place. Only the first six
    // characters are compared.
    EXPECT_EQ(CatalogCache::key("file:///srv/catalog/index.json").substr(0, 6), "local-");
    // Both share a host, so only the hash of the full address can tell them apart.
    EXPECT_NE(CatalogCache::key("https://a.test/one/index.json"), CatalogCache::key("https://a.test/two/index.json"));

    // Ids that differ only where safeName replaces characters keep apart.
    CatalogEntry a;
    // safeName turns this id and the one below into the same "wall-art-sign", so the file names
    // need something more to differ.
    a.id = "wall/art-sign";
    a.format = "svg";
    CatalogEntry b = a;
    b.id = "wall-art/sign";
    const CatalogCache cache{"/tmp/c"};
    EXPECT_NE(cache.assetFile(a, "https://a.test/index.json"), cache.assetFile(b, "https://a.test/index.json"));
    EXPECT_NE(cache.thumbnailFile(a, "https://a.test/index.json"), cache.thumbnailFile(b, "https://a.test/index.json"));

    const ScratchFolder scratch("quarn-cache-size");
    const fs::path root = scratch / "cache";
    // The root folder doesn't exist yet: size must answer 0 and clear must not throw.
    const CatalogCache empty{root};
    EXPECT_EQ(empty.size(), 0);
    EXPECT_NO_THROW(empty.clear());
    CatalogCache::write("12345", root / "x" / "files" / "a.svg");
    CatalogCache::write("123", root / "x" / ".hidden");
    // Only a.svg counts. With the three bytes of the hidden file the sum would be 8.
    EXPECT_EQ(empty.size(), 5);
    // Removes the root itself, along with the hidden file that size left out.
    empty.clear();
    EXPECT_FALSE(fs::exists(root));
}

TEST(CatalogClient, TypedAddressesBecomeIndexAddresses) {
    struct Row {
        const char* typed;
        std::optional<std::string> url; // none: badAddress carrying `bad`
        const char* bad;
    };
    // Spaces around the address are dropped and "~" becomes the home folder. A name already ending
    // in .json in any case is kept as typed; otherwise index.json is added. Other schemes, a
    // missing scheme and a missing host are refused.
    const Row rows[] = {
        {"  ~/Designs/Shop \n", "file:///home/ann/Designs/Shop/index.json", ""},
        {"https://shop.test/c/CATALOG.JSON", "https://shop.test/c/CATALOG.JSON", ""},
        {"https://shop.test/c", "https://shop.test/c/index.json", ""},
        {" ftp://shop.test/c ", std::nullopt, "ftp://shop.test/c"},
        {"shop.test", std::nullopt, "shop.test"},
        {"https:///c", std::nullopt, "https:///c"},
        {"   ", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        if (row.url) {
            // The home folder is passed in, so the result doesn't depend on the account running
            // the test.
            EXPECT_EQ(CatalogClient::indexURL(row.typed, "/home/ann"), *row.url);
            continue;
        }
        try {
            CatalogClient::indexURL(row.typed, "/home/ann");
            ADD_FAILURE() << "no error";
        } catch (const CatalogError& e) {
            EXPECT_EQ(e, CatalogError::badAddress(row.bad));
            EXPECT_EQ(std::string(e.what()),
                      "\u201c" + std::string(row.bad) + "\u201d is not a catalog address. It should end in index.json.");
        }
    }
}

} // namespace
} // namespace quarn
