// Tools from outside: a tool database (.vtdb) of 10,000 bits in 500 folders,
// each with its cutting data, imported whole, beside the peer: the same rows
// read with plain SQLite statements into memory, with nothing made of them.
// Each case runs in turns with its peer.
// Then the merges of tool sync on the main thread: a full merge of 5,000
// tools and an incremental one of 1,000 changes, beside the peer of reading
// the same records' JSON into tools, which every merge has to do anyway.
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"
#include "QuarnCore/ToolSync/ToolSyncEngine.h"
#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "Turns.h"

namespace {

// Number of rows in the geometry table, and so of tools, entities and cutting data, which are all
// selected from it. The "10,000" in the case names and report labels is plain text and does not
// follow this value.
constexpr int benchTools = 10'000;

// Any SQL error ends the whole process with status 1, so no case can run on a half-filled
// database. The message pointer may still be null after a failure, hence the fallback text.
void runSql(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error ? error : "sqlite3_exec failed");
        std::exit(1);
    }
}

// Builds the database on the first call and hands out the same path after that. The scratch folder
// is a static of its own inside the lambda, so it outlives the initialisation and the path stays
// usable until the process ends.
const std::filesystem::path& benchDatabase() {
    static const std::filesystem::path path = [] {
        static const quarn::ScratchFolder folder("tool-sync-bench");
        const auto p = folder / "tools.vtdb";
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        runSql(db, "pragma synchronous = off; begin;"
                   "create table tool_geometry (id text primary key, name_format text, tool_type integer, units integer,"
                   " diameter real, included_angle real, flat_diameter real, num_flutes integer, tip_radius real,"
                   " outline blob, flute_length real);"
                   "create table tool_tree_entry (id text primary key, parent_group_id text, tool_geometry_id text,"
                   " name text);"
                   "create table tool_entity (id text primary key, tool_geometry_id text, tool_cutting_data_id text);"
                   "create table tool_cutting_data (id text primary key, rate_units integer, length_units integer,"
                   " feed_rate real, plunge_rate real, spindle_speed integer, stepdown real, stepover real);");
        // Folders f0 to f19 are roots and the other 480 hang under them by x % 20, so the tree is
        // two folders deep: f499 lies in f19, and each root holds 24.
        runSql(db, "insert into tool_tree_entry (id, parent_group_id, name) "
                   "with recursive n(x) as (select 0 union all select x + 1 from n where x < 499) "
                   "select 'f' || x, case when x < 20 then null else 'f' || (x % 20) end, 'Folder ' || x from n;");
        // Must come before the three inserts below, which read this table. Odd x gets fractional
        // sizes from 0.15625 to 0.84375, even x whole ones from 1 to 25: x = 25 gives 0.125 + 1 /
        // 32 = 0.15625, x = 24 gives 25. The outline is null in every row.
        runSql(db, "insert into tool_geometry "
                   "with recursive n(x) as (select 0 union all select x + 1 from n where x < " +
                       std::to_string(benchTools - 1) +
                       ") select 'g' || x, '{Tool Type} {Diameter|F} {Units Short} #' || x, x % 7, x % 2,"
                       " case when x % 2 = 1 then 0.125 + (x % 24) / 32.0 else 1 + (x % 25) end, 60 + x % 60,"
                       " 0.2, 2, 0.5, null, 20 from n;");
        // The table was empty, so the implicit rowid is x + 1. The sum rowid % 480 + 20 stays
        // within 20 to 499, so tools lie only in second-level folders, 20 or 21 in each: g0 has
        // rowid 1 and goes to f21.
        runSql(db, "insert into tool_tree_entry (id, parent_group_id, tool_geometry_id, name) "
                   "select 't' || substr(id, 2), 'f' || (rowid % 480 + 20), id, '' from tool_geometry;");
        // These columns run on rowid, not on x, so the parity is shifted by one: g0 has units 0
        // while its cutting data c0 has length_units 1. Feed rates run from 40 to 139.
        runSql(db, "insert into tool_cutting_data select 'c' || substr(id, 2), rowid % 6, rowid % 2, 40 + rowid % 100,"
                   " 20, 18000, 1.5, 2 from tool_geometry;");
        // Links each geometry to the cutting data of the same number, so the join on
        // tool_cutting_data_id gives exactly one row for each tool.
        runSql(db, "insert into tool_entity select 'e' || substr(id, 2), id, 'c' || substr(id, 2) from tool_geometry;");
        // Needed before the close, since SQLite rolls back a transaction still open when its
        // connection closes.
        runSql(db, "commit;");
        sqlite3_close(db);
        return p;
    }();
    return path;
}

void BM_VtdbImport10000(benchmark::State& state) {
    std::size_t tools = 0;
    for (auto _ : state) {
        const quarn::ImportedTools got = quarn::crv::VTDBToolDatabaseImporter().importTools(benchDatabase());
        tools = got.tools.size();
        benchmark::DoNotOptimize(got);
    }
    // Shows how many tools the last import returned, so a run that dropped some is not mistaken
    // for a fast one.
    state.counters["tools"] = static_cast<double>(tools);
}
BENCHMARK(BM_VtdbImport10000)->Unit(benchmark::kMillisecond);

// The peer: the same four reads, each column copied out, through SQLite alone.
void vtdbRowsPeer() {
    const char* statements[] = {
        "select id, parent_group_id, tool_geometry_id, name from tool_tree_entry",
        "select t.tool_geometry_id as gid, c.rate_units, c.length_units, c.feed_rate, c.plunge_rate, c.spindle_speed,"
        " c.stepdown, c.stepover from tool_entity t join tool_cutting_data c on c.id = t.tool_cutting_data_id",
        "select id, name_format, tool_type, units, diameter, included_angle, flat_diameter, num_flutes, tip_radius,"
        " outline, flute_length from tool_geometry order by rowid",
    };
    sqlite3* db = nullptr;
    sqlite3_open_v2(benchDatabase().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Ends with 221,480 cells: 1,480 from the folders, 40,000 from the tools in the tree, 80,000
    // from the join and 100,000 from the geometries, whose null outlines are skipped.
    std::vector<std::string> cells;
    for (const char* sql : statements) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        // Reading each column as text makes SQLite convert the numbers too. The text belongs to
        // the statement and is valid only until the next step, so it is copied at once; a null
        // column gives a null pointer and adds no cell.
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                if (const auto* text = sqlite3_column_text(st, i)) cells.emplace_back(reinterpret_cast<const char*>(text));
        // Has to precede the close, because sqlite3_close refuses a connection that still has open
        // statements.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(cells);
}

void BM_VtdbRowsPeer(benchmark::State& state) {
    for (auto _ : state) vtdbRowsPeer();
}
BENCHMARK(BM_VtdbRowsPeer)->Unit(benchmark::kMillisecond);

struct MergeInputs {
    std::vector<quarn::Tool> local;
    quarn::ToolSyncState state;
    quarn::ToolSyncPull pull;
};

// All but the id follows from n, and apart from the name the values repeat every 400: bits 0 and
// 400 both have diameter 1, feed rate 800 and group "Shop / Set 0".
quarn::Tool syncBit(int n) {
    quarn::Tool t;
    t.id = quarn::Uuid::random();
    t.name = "Bit " + std::to_string(n);
    t.diameter = 1 + n % 25;
    t.feedRate = 800 + n % 400;
    t.group = "Shop / Set " + std::to_string(n % 40);
    return t;
}

// A first sync: 5,000 tools here, the same 5,000 in the account under other ids.
const MergeInputs& fullInputs() {
    static const MergeInputs in = [] {
        MergeInputs m;
        m.pull.libraryID = "lib";
        m.pull.rev = 5000;
        m.pull.full = true;
        for (int i = 0; i < 5000; ++i) {
            m.local.push_back(syncBit(i));
            // Copied before the id is replaced, so both sides agree in everything but the id, and
            // ids alone cannot pair them. The state keeps no records here.
            quarn::Tool there = m.local.back();
            there.id = quarn::Uuid::random();
            m.pull.changes.push_back({quarn::ToolSyncEngine::key(there.id), i + 1, false, there.toJson().dump()});
        }
        return m;
    }();
    return in;
}

// 5,000 linked tools; the account changed 1,000 of them.
const MergeInputs& incrementalInputs() {
    static const MergeInputs in = [] {
        MergeInputs m;
        m.state.libraryID = "lib";
        m.state.cursor = 5000;
        m.pull.libraryID = "lib";
        m.pull.rev = 6000;
        for (int i = 0; i < 5000; ++i) {
            m.local.push_back(syncBit(i));
            // Each record keeps the tool exactly as it stands locally, so no local edit is pending
            // and only the account's side has changes to bring in.
            m.state.records[quarn::ToolSyncEngine::key(m.local.back().id)] = {i + 1, m.local.back()};
        }
        // Takes every fifth tool, 0 to 4995. Revisions run from 5001 to 6000, all above the cursor
        // and ending at the pull's own; the raised feed rate makes each differ from its record.
        for (int i = 0; i < 1000; ++i) {
            quarn::Tool t = m.local[std::size_t(i * 5)];
            t.feedRate += 1;
            m.pull.changes.push_back({quarn::ToolSyncEngine::key(t.id), 5001 + i, false, t.toJson().dump()});
        }
        return m;
    }();
    return in;
}

void BM_FullMerge5000(benchmark::State& state) {
    // Fetched before the loop, so that building the tools and their JSON is not timed.
    const MergeInputs& in = fullInputs();
    const quarn::ToolSyncPolicy policy;
    for (auto _ : state) benchmark::DoNotOptimize(quarn::ToolSyncEngine::merge(in.local, in.state, in.pull, policy));
}
BENCHMARK(BM_FullMerge5000)->Unit(benchmark::kMillisecond);

void BM_FullMergeDecodePeer(benchmark::State& state) {
    const MergeInputs& in = fullInputs();
    for (auto _ : state)
        for (const auto& r : in.pull.changes) benchmark::DoNotOptimize(quarn::ToolSyncEngine::decode(r.json, r.id));
}
BENCHMARK(BM_FullMergeDecodePeer)->Unit(benchmark::kMillisecond);

void BM_IncrementalMerge1000(benchmark::State& state) {
    const MergeInputs& in = incrementalInputs();
    const quarn::ToolSyncPolicy policy;
    for (auto _ : state) benchmark::DoNotOptimize(quarn::ToolSyncEngine::merge(in.local, in.state, in.pull, policy));
}
BENCHMARK(BM_IncrementalMerge1000)->Unit(benchmark::kMillisecond);

void BM_IncrementalDecodePeer(benchmark::State& state) {
    const MergeInputs& in = incrementalInputs();
    for (auto _ : state)
        for (const auto& r : in.pull.changes) benchmark::DoNotOptimize(quarn::ToolSyncEngine::decode(r.json, r.id));
}
BENCHMARK(BM_IncrementalDecodePeer)->Unit(benchmark::kMillisecond);

// Each case and its peer in turns, on the calling thread; above 1, ours takes longer.
void BM_InTurnsWithThePeers(benchmark::State& state) {
    const quarn::ToolSyncPolicy policy;
    const auto decodeAll = [](const MergeInputs& in) {
        for (const auto& r : in.pull.changes) benchmark::DoNotOptimize(quarn::ToolSyncEngine::decode(r.json, r.id));
    };
    for (auto _ : state) {
        quarn::bench::reportTurns(
            state, ".vtdb import of 10,000 tools", "plain SQLite read", 1,
            quarn::bench::inTurns(
                7, [] { benchmark::DoNotOptimize(quarn::crv::VTDBToolDatabaseImporter().importTools(benchDatabase())); },
                vtdbRowsPeer),
            "vtdb.");
        // The inputs arrive as arguments and are therefore built before the turns start. Both
        // sides read the same const inputs, so no run changes what the next one sees.
        const auto merges = [&](const char* what, const MergeInputs& in, const char* prefix) {
            quarn::bench::reportTurns(
                state, what, "decoding its records alone", 1,
                quarn::bench::inTurns(
                    7, [&] { benchmark::DoNotOptimize(quarn::ToolSyncEngine::merge(in.local, in.state, in.pull, policy)); },
                    [&] { decodeAll(in); }),
                prefix);
        };
        merges("Full merge of 5,000 tools", fullInputs(), "full.");
        merges("Incremental merge of 1,000 changes", incrementalInputs(), "incremental.");
    }
}
BENCHMARK(BM_InTurnsWithThePeers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    quarn::bench::RatioReporter reporter;
    const bool ran = quarn::bench::runReported(argc, argv, reporter);
    // Comes after all the cases, since the file is built once in a process and would not be made
    // again. It stands before the check of the result, so a failed run removes the file too.
    std::filesystem::remove(benchDatabase());
    if (!ran) return 1;
    return 0;
}
