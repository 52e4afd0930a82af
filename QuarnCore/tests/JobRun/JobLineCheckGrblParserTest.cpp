#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QuarnCore/JobRun/JobLineCheck.h"

using namespace quarn;

namespace {

std::vector<std::string> split(const std::string& text, const std::string& by) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
        out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}

std::vector<std::vector<std::string>> rows(const std::string& name, std::size_t columns) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "grbl-leave-out" / name);
    std::vector<std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        out.push_back(split(line, " | "));
        EXPECT_EQ(out.back().size(), columns) << line;
    }
    return out;
}

// Two states as the table and the recording write them: codes alike, numbers
// to a ten-thousandth.
bool sameState(const std::string& meant, const std::string& grbl) {
    const auto a = split(meant, " "), b = split(grbl, " ");
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].empty() || b[i].empty() || a[i][0] != b[i][0])
            return false;
        if (a[i][0] == 'G' ? a[i] != b[i]
                           : std::abs(std::strtod(a[i].c_str() + 1, nullptr) - std::strtod(b[i].c_str() + 1, nullptr)) >
                                 1e-4)
            return false;
    }
    return true;
}

} // namespace

// Every leave-out the check offers, put to Grbl 1.1h's own parser
// (fixtures/grbl-leave-out/record_leave_outs.py): Grbl refuses the line as
// written, takes the line as sent, and leaves the motion, plane, units,
// distance and feed modes, the feed and the target where the written line
// meant them. Where no leave-out keeps that, the job is refused.
TEST(JobLineCheckGrblParser, LeftOutLinesDoWhatTheFileMeant) {
    const auto table = rows("leave-outs.txt", 4);
    const auto grbl = rows("leave-outs.grbl.txt", 5);
    ASSERT_FALSE(table.empty());
    ASSERT_EQ(table.size(), grbl.size()) << "record leave-outs.grbl.txt again with record_leave_outs.py";
    for (std::size_t r = 0; r < table.size(); ++r) {
        const auto& row = table[r];
        const auto& said = grbl[r];
        SCOPED_TRACE(row[1]);
        ASSERT_EQ(said[0], row[1]) << "record leave-outs.grbl.txt again";
        EXPECT_NE(said[1], "0") << "Grbl takes the line as written: nothing needs leaving out";
        std::vector<std::string> lines = split(row[0], " ; ");
        lines.push_back(row[1]);
        const auto check = JobLineCheck::check(lines, JobLineCheck::Dialect::grbl11);
        if (row[2] == "-") {
            ASSERT_TRUE(check.refusal) << "offered: "
                                       << (check.refused.empty() ? std::string("nothing")
                                                                 : check.refused.back().without.value_or("?"));
            EXPECT_NE(check.refusal->find("\u201C" + row[1] + "\u201D"), std::string::npos) << *check.refusal;
            continue;
        }
        ASSERT_FALSE(check.refusal) << *check.refusal;
        ASSERT_EQ(check.refused.size(), 1u);
        EXPECT_EQ(check.refused[0].line.index, static_cast<int>(lines.size()) - 1);
        EXPECT_EQ(check.refused[0].without, row[2] == "(nothing)" ? std::string() : row[2]);
        ASSERT_EQ(said[2], row[2]) << "record leave-outs.grbl.txt again";
        EXPECT_EQ(said[3], "0") << "Grbl refuses the line as sent";
        EXPECT_TRUE(sameState(row[3], said[4])) << "meant " << row[3] << ", Grbl runs " << said[4];
    }
}
