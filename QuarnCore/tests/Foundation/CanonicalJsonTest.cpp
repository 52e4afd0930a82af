#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/CanonicalJson.h"
#include "QuarnCore/Foundation/Error.h"

namespace quarn {
namespace {

struct CanonicalRow {
    const char* note;
    std::string input;
    std::string canonical;
};

TEST(CanonicalJson, RewritesToTheOneText) {
    const CanonicalRow rows[] = {
        {"keys sorted at every level", R"({"b":1,"a":{"d":[{"z":0,"y":1}],"c":null}})",
         R"({"a":{"c":null,"d":[{"y":1,"z":0}]},"b":1})"},
        {"byte order, not letter order", R"({"a":1,"B":2,"é":3,"z":4})", "{\"B\":2,\"a\":1,\"z\":4,\"\xC3\xA9\":3}"},
        {"slashes escaped, also in keys", R"({"a/b":"http://x/"})", R"({"a\/b":"http:\/\/x\/"})"},
        {"escaped input written raw", R"(["\u00e9\ud83d\ude00"])", "[\"\xC3\xA9\xF0\x9F\x98\x80\"]"},
        {"control characters", R"(["\u0001\u001f\n\t\u007f"])", "[\"\\u0001\\u001f\\n\\t\x7F\"]"},
        {"spacing dropped", "[ 1 ,\n 2 ]", "[1,2]"},
        {"floats as Python writes them", "[1.0,1e15,1e16,0.0001,0.00001,-0.0,5e-324]",
         "[1.0,1000000000000000.0,1e+16,0.0001,1e-05,-0.0,5e-324]"},
        {"integers stay integers", "[18446744073709551615,-9223372036854775808,0]",
         "[18446744073709551615,-9223372036854775808,0]"},
        {"a bare value", R"("x/y")", R"("x\/y")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.note);
        EXPECT_EQ(CanonicalJson::rewrite(row.input), row.canonical);
    }
}

TEST(CanonicalJson, RefusesWhatHasNoText) {
    EXPECT_EQ(CanonicalJson::rewrite("{\"a\":"), std::nullopt);
    EXPECT_EQ(CanonicalJson::rewrite("[\"\xC0\xAF\"]"), std::nullopt); // over-long "/"
    EXPECT_THROW(CanonicalJson::write(nlohmann::json(std::nan(""))), EncodingError);
    EXPECT_THROW(CanonicalJson::write(nlohmann::json::array({"ok", "\xED\xA0\x80"})), EncodingError);
    // An ordered object comes out as sorted as any other.
    nlohmann::ordered_json ordered;
    ordered["z"] = 1;
    ordered["a"] = 2;
    EXPECT_EQ(CanonicalJson::write(ordered), R"({"a":2,"z":1})");
}

// Python's json module, which shares nothing with ours, writes the expected
// texts of generated values sent in any key order, spacing and escaping.
TEST(CanonicalJson, AgreesWithPython) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "python3 is part of the build's tools";
    const std::string script = std::string(QUARN_FIXTURES_DIR) + "/canonical-json/make_cases.py";
    std::FILE* pipe = ::popen(("/usr/bin/python3 " + script + " 85 600").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end = 0; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    ASSERT_EQ(lines.size(), 1200u);
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(CanonicalJson::rewrite(lines[i]), lines[i + 1]);
    }
}

} // namespace
} // namespace quarn
