/*
 * Writes the input to a temporary file, imports tools from it and traps on too many tools, a
 * diameter out of range or an empty name. An ImportError is an accepted outcome.
 */
#include "FuzzTarget.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "QuarnCore/Import/ImportError.h"
#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"

// The importer opens a path, so each input becomes one file of this process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vtdb-fuzz-" + std::to_string(getpid()) + ".vtdb");
    {
        // The inner scope closes the stream, so the bytes are written out before the importer
        // opens the path.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const quarn::ImportedTools got = quarn::crv::VTDBToolDatabaseImporter().importTools(file);
        if (got.tools.size() > quarn::crv::VTDBToolDatabaseImporter::maxTools) __builtin_trap();
        // Negating the comparison makes a NaN diameter trap too.
        for (const auto& t : got.tools)
            if (!(t.diameter > 0) || t.diameter > 101.600001 || t.name.empty()) __builtin_trap();
    } catch (const quarn::ImportError&) {
    }
    std::error_code ec;
    // SQLite's side files go as well, because the next input reuses the same path.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + suffix, ec);
    return 0;
}
