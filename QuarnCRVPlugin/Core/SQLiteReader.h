#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quarn::crv {

// Read-only access to an SQLite file that another program owns. Nothing is
// ever written: the file opens read-only, or, when that fails (a WAL database
// in a folder we may not write), as an immutable file. The schema is not
// trusted: its functions cannot run, and every query has a work budget.
// Failures throw ImportError of errorDomain: code 1 when the file does not open,
// code 2 when a statement does not prepare or runs out of its budget.
class SQLiteReader {
public:
    static constexpr std::string_view errorDomain = "Quarn.SQLite";
    // SQLite's virtual-machine steps one query may take before it is ended.
    static constexpr std::int64_t defaultStepBudget = 200'000'000;

    // The current result row; valid only inside the handler's call. Each read
    // gives nothing for a column the statement does not have or an SQL NULL.
    class Row {
    public:
        std::optional<std::string> text(std::string_view column) const;
        std::optional<std::int64_t> integer(std::string_view column) const;
        std::optional<double> real(std::string_view column) const;
        // Only a value stored as a BLOB.
        std::optional<std::vector<std::uint8_t>> blob(std::string_view column) const;

    private:
        friend class SQLiteReader;
        Row(sqlite3_stmt* statement, const std::map<std::string, int, std::less<>>& columns)
            : statement_(statement), columns_(columns) {}
        std::optional<int> present(std::string_view column) const;
        sqlite3_stmt* statement_;
        const std::map<std::string, int, std::less<>>& columns_;
    };
    using Handler = std::function<void(const Row&)>;

    explicit SQLiteReader(const std::filesystem::path& path, std::int64_t stepBudget = defaultStepBudget);
    ~SQLiteReader();
    SQLiteReader(const SQLiteReader&) = delete;
    SQLiteReader& operator=(const SQLiteReader&) = delete;

    // Runs one fixed statement with its text parameters bound in order and calls
    // the handler per row. A step error ends the rows quietly; running out of
    // the budget throws code 2 "Query failed: interrupted".
    void query(std::string_view sql, const Handler& handler, const std::vector<std::string>& parameters = {});
    // True only for a table (not a view) of that name; a failing query is false.
    bool tableExists(std::string_view name);
    // Whether the plain read-only open failed and the file was opened immutable.
    bool immutable() const { return immutable_; }

    // The URI that opens the absolute path immutable; '%', '?' and '#' are escaped.
    static std::string immutableURI(const std::filesystem::path& absolutePath);

private:
    sqlite3* db_ = nullptr;
    bool immutable_ = false;
    std::int64_t stepBudget_;
    std::int64_t stepsLeft_ = 0;
};

} // namespace quarn::crv
