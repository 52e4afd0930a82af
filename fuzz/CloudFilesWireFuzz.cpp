#include "FuzzTarget.h"

#include <cstdlib>
#include <string>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/CloudFiles/CloudFilesWire.h"

// The files API's replies as the server sends them: each reader either gives
// its record or fails as an unreadable reply, and never keeps a row whose id
// could name a folder above the cache.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto fit = [](const CloudFile& row) {
        if (row.id.empty() || row.id == "." || row.id == "..") std::abort();
    };
    try {
        const CloudFilesChanges changes = CloudFilesWire::parseChanges(bytes);
        for (const auto& row : changes.files) fit(row);
    } catch (const CloudError&) {
    }
    try {
        (void)CloudFilesWire::parseDownload(bytes);
    } catch (const CloudError&) {
    }
    try {
        (void)CloudFilesWire::parseUsage(bytes);
    } catch (const CloudError&) {
    }
    try {
        if (const auto row = CloudFilesWire::parseRow(bytes)) fit(*row);
    } catch (const CloudError&) {
    }
    try {
        const CloudFileUploadStart start = CloudFilesWire::parseStart(bytes);
        if (start.unchanged) fit(*start.unchanged);
        if (start.upload) {
            if (start.upload->partSize && *start.upload->partSize <= 0) std::abort();
            for (const auto& part : start.upload->parts)
                if (part.number < 1 || part.number > 10000) std::abort();
        }
    } catch (const CloudError&) {
    }
    try {
        if (const auto row = CloudFilesWire::conflictRow(bytes)) fit(*row);
    } catch (const CloudError&) {
    }
    try {
        (void)CloudFilesWire::status(bytes);
    } catch (const CloudError&) {
    }
    return 0;
}
