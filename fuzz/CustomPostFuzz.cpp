#include "FuzzTarget.h"

#include <map>
#include <string>
#include <string_view>

#include "QuarnCore/Post/CustomPost.h"

// A custom post as synced preferences bring it ("post.<id>" holds its JSON
// text): read, checked and cleaned as the post editor does, its texts expanded
// as a program's header is, and read back the same once written.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto post = CustomPost::fromJsonText(text);
    if (!post) return 0;
    (void)post->problems();
    (void)post->displayName();
    (void)post->streamFamily();
    (void)post->forStreaming();
    const CustomPost clean = post->cleaned();
    const std::map<std::string, std::string> values{{"filename", "Sign"}, {"date", "2026-12-30"}, {"units", "mm"},
                                                    {"toolname", "1/4 in end mill"}};
    for (const std::string* t : {&clean.startCodes, &clean.header, &clean.footer, &clean.spindleOn, &clean.toolChangeText,
                                 &clean.programEnd})
        (void)CustomPost::expand(*t, values);
    const auto again = CustomPost::fromJsonText(post->jsonText());
    if (!again || *again != *post) __builtin_trap();
    return 0;
}
