// quarn-catalog: builds a static design catalog from a folder of design files.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogBuilder.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"

namespace {

// Returns 2 so that main can return the call itself; a build that throws ends with 1 instead.
int usage(const char* why) {
    if (why) std::cerr << "quarn-catalog: " << why << "\n";
    std::cerr << "usage: quarn-catalog <designs folder> <output folder> --thumbnail-size N --max-bytes N\n"
                 "                     [--name TEXT] [--summary TEXT] [--homepage URL] [--date YYYY-MM-DD]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quarn;
    std::vector<std::string> positional;
    CatalogBuilder::Options options;
    bool haveSize = false, haveBytes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option or a folder. With nothing left, i stays put and the result is empty. The argument
        // is taken whatever it looks like: `--name --date` sets the name to `--date`.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // The comma drops the 2 from usage, so asking for help exits with 0.
        if (arg == "--help" || arg == "-h") return usage(nullptr), 0;
        if (arg == "--thumbnail-size" || arg == "--max-bytes") {
            const auto text = value();
            const auto number = text ? text::parseInt64(*text) : std::nullopt;
            // A missing value and text that does not parse are both empty here, so one test
            // refuses them together with 0 and negative numbers.
            if (!number || *number <= 0) return usage((arg + " takes a whole number above 0").c_str());
            if (arg == "--thumbnail-size") {
                // Checked while the number is still 64 bits wide, so the cast to int below cannot
                // cut it short.
                if (*number > 4096) return usage("--thumbnail-size takes at most 4096");
                options.thumbnailSize = static_cast<int>(*number);
                haveSize = true;
            } else {
                options.maxFileBytes = *number;
                haveBytes = true;
            }
        } else if (arg == "--name" || arg == "--summary" || arg == "--homepage" || arg == "--date") {
            const auto text = value();
            // Only a missing value is refused; an empty one is stored. The conditional below
            // yields the chosen field itself, so a repeated option replaces its earlier text.
            if (!text) return usage((arg + " takes a value").c_str());
            (arg == "--name"       ? options.name
             : arg == "--summary"  ? options.summary
             : arg == "--homepage" ? options.homepage
                                   : options.date) = *text;
        } else if (arg.rfind("--", 0) == 0) {
            // A single dash is not caught: `-x` counts as a folder.
            return usage(("unknown option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    // Counted after the loop, so options may stand before, between or after the folders.
    if (positional.size() != 2) return usage("give the designs folder and the output folder");
    if (!haveSize || !haveBytes) return usage("--thumbnail-size and --max-bytes are required");

    const ImporterRegistry importers(true);
    const QtVectorPainter painter;
    try {
        const auto report = CatalogBuilder::build(positional[0], positional[1], importers, options, &painter);
        std::cout << report.index.entries.size() << " design" << (report.index.entries.size() == 1 ? "" : "s")
                  << " in " << report.index.categories.size() << " categor"
                  << (report.index.categories.size() == 1 ? "y" : "ies") << " written to " << positional[1] << "\n";
        // Warnings and skipped designs are only reported; the exit status stays 0.
        for (const auto& line : report.warnings) std::cout << "warning: " << line << "\n";
        for (const auto& line : report.skipped) std::cout << "skipped: " << line << "\n";
    } catch (const std::exception& e) {
        std::cerr << "quarn-catalog: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
