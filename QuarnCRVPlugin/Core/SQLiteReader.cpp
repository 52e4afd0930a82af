/*
 * Runs read-only queries on an SQLite file and hands the rows to a callback. The constructor opens
 * and probes the file, falling back to an immutable URI, and installs a progress handler that
 * counts down the step budget which query() refills. Row's getters go through present(), so a
 * missing column and a NULL both come back as an empty optional. Failures to open or prepare, and
 * a spent budget, are raised as ImportError.
 */
#include "QuarnCRVPlugin/Core/SQLiteReader.h"

#include <sqlite3.h>

#include "QuarnCore/Import/ImportError.h"

namespace quarn::crv {

namespace {

constexpr int stepsPerProgressCall = 1000;

ImportError sqliteError(int code, const std::string& message) {
    return ImportError(std::string(SQLiteReader::errorDomain), code, message);
}

// Opens with the schema distrusted and probes that the file really is a
// database; gives the open handle, or nothing with the reason.
sqlite3* openProbed(const std::string& name, int flags, std::string& reason) {
    // SQLite opens files lazily, so a successful open doesn't show that the file is a database;
    // stepping a real query makes it read the header and schema.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    bool ok = rc == SQLITE_OK && db;
    if (ok) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_stmt* probe = nullptr;
        ok = sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &probe, nullptr) == SQLITE_OK && probe &&
             sqlite3_step(probe) == SQLITE_ROW;
        // The probe must be finalized before the close below, which refuses a handle that still
        // has statements.
        sqlite3_finalize(probe);
    }
    if (ok) return db;
    // A failed open can still give a handle. Its message has to be read before the handle is
    // closed.
    if (db) reason = sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
}

} // namespace

std::string SQLiteReader::immutableURI(const std::filesystem::path& absolutePath) {
    std::string uri = "file://";
    for (const char c : absolutePath.string()) {
        switch (c) {
        case '%': uri += "%25"; break;
        case '?': uri += "%3F"; break;
        case '#': uri += "%23"; break;
        default: uri += c;
        }
    }
    return uri + "?immutable=1";
}

SQLiteReader::SQLiteReader(const std::filesystem::path& path, std::int64_t stepBudget) : stepBudget_(stepBudget) {
    std::string reason = "could not open";
    db_ = openProbed(path.string(), SQLITE_OPEN_READONLY, reason);
    if (!db_) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        // With immutable=1 SQLite takes no locks and looks for no changes, so the file must not be
        // written to while this handle is open.
        if (!ec) db_ = openProbed(immutableURI(absolute), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, reason);
        if (!db_) throw sqliteError(1, "Could not open the database: " + reason);
        immutable_ = true;
    }
    sqlite3_progress_handler(
        db_, stepsPerProgressCall,
        [](void* self) -> int {
            // Runs about once per 1,000 virtual machine steps; a nonzero result makes sqlite3_step
            // return SQLITE_INTERRUPT. A budget of 2,500 goes to 1,500, 500, then -500, so it
            // stops at the third call. SQLite holds this object's address, so the reader must stay
            // in place while db_ is open.
            auto& left = static_cast<SQLiteReader*>(self)->stepsLeft_;
            left -= stepsPerProgressCall;
            return left < 0 ? 1 : 0;
        },
        this);
}

SQLiteReader::~SQLiteReader() { sqlite3_close(db_); }

void SQLiteReader::query(std::string_view sql, const Handler& handler, const std::vector<std::string>& parameters) {
    stepsLeft_ = stepBudget_;
    sqlite3_stmt* statement = nullptr;
    // The view may lack a terminating NUL, hence the copy. SQL that is empty or only a comment
    // prepares without error but gives no statement, which is also raised here.
    if (sqlite3_prepare_v2(db_, std::string(sql).c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throw sqliteError(2, std::string("Query failed: ") + sqlite3_errmsg(db_));
    }
    // The statement is finalized however the handler leaves.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
    // Parameters are numbered from 1 and bound as text. SQLITE_TRANSIENT has SQLite take its own
    // copy.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(),
                          static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
    std::map<std::string, int, std::less<>> columns;
    // If two columns share a name, the later one wins.
    for (int i = 0; i < sqlite3_column_count(statement); ++i)
        if (const char* name = sqlite3_column_name(statement, i)) columns[name] = i;
    const Row row(statement, columns);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) handler(row);
    if (rc == SQLITE_INTERRUPT) throw sqliteError(2, "Query failed: interrupted");
}

// Any ImportError from the query, a spent budget included, counts as the table being absent. Views
// don't match.
bool SQLiteReader::tableExists(std::string_view name) {
    bool found = false;
    try {
        query("select 1 from sqlite_master where type='table' and name=?1", [&](const Row&) { found = true; },
              {std::string(name)});
    } catch (const ImportError&) {
        return false;
    }
    return found;
}

std::optional<int> SQLiteReader::Row::present(std::string_view column) const {
    const auto it = columns_.find(column);
    if (it == columns_.end() || sqlite3_column_type(statement_, it->second) == SQLITE_NULL) return std::nullopt;
    return it->second;
}

std::optional<std::string> SQLiteReader::Row::text(std::string_view column) const {
    const auto i = present(column);
    if (!i) return std::nullopt;
    // The text must be fetched before its byte count, as fetching may convert the value: the
    // integer 42 comes back as "42". Using the count keeps embedded NULs.
    const auto* chars = sqlite3_column_text(statement_, *i);
    if (!chars) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(sqlite3_column_bytes(statement_, *i)));
}

std::optional<std::int64_t> SQLiteReader::Row::integer(std::string_view column) const {
    const auto i = present(column);
    if (!i) return std::nullopt;
    // SQLite converts other types rather than failing: the text "12abc" gives 12, and text without
    // a leading number gives 0.
    return sqlite3_column_int64(statement_, *i);
}

std::optional<double> SQLiteReader::Row::real(std::string_view column) const {
    const auto i = present(column);
    if (!i) return std::nullopt;
    return sqlite3_column_double(statement_, *i);
}

std::optional<std::vector<std::uint8_t>> SQLiteReader::Row::blob(std::string_view column) const {
    const auto i = present(column);
    // Unlike the other getters this one converts nothing: text or a number gives no value. Neither
    // does a zero-length blob, for which SQLite returns a null pointer.
    if (!i || sqlite3_column_type(statement_, *i) != SQLITE_BLOB) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, *i));
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(statement_, *i));
}

} // namespace quarn::crv
