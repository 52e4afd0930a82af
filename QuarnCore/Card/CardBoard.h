/*
 * Gathers what the program needs to talk to a board's memory-card web API: paths, field names,
 * time limits, reply phrases and the differences between firmware families. CardBoard ties these
 * to one board, and its operations pass their requests to the shared exchange. The job runner
 * calls them in a fixed order: listing, upload, listing again, sometimes read, then start, with
 * remove clearing up after failures.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Card/CardHTTPMessage.h"
#include "QuarnCore/Card/CardListing.h"
#include "QuarnCore/Machine/Controller.h"

namespace quarn {

// The web API of Wi-Fi boards with a memory card.
namespace CardProtocol {
inline constexpr std::uint16_t httpPort = 80;
inline constexpr const char* presenceCommand = "[ESP200]";
inline constexpr const char* beforeRunCommand = "?";
inline constexpr const char* folder = "/";
inline constexpr const char* listPath = "/upload?path=/";
inline constexpr const char* uploadPath = "/upload";
inline constexpr const char* folderField = "path";
inline constexpr const char* fileField = "myfile[]";
inline constexpr const char* fileContentType = "application/octet-stream";
inline constexpr double connectTimeout = 5;
inline constexpr double requestTimeout = 8;
inline constexpr double startTimeout = 10;
inline constexpr double uploadStallTimeout = 30;
inline constexpr double uploadReplyTimeout = 90;
inline constexpr double readTimeout = 30;
inline constexpr int sendBuffer = 32768;
// In bytes, 256 KiB: a job smaller than this is read back and compared after the upload, even when
// the card lists its exact size.
inline constexpr std::int64_t readBackLimit = 262144;
// Counts the first try too, so 2 means one retry.
inline constexpr int uploadAttempts = 2;
inline constexpr double retryPause = 3;
// Old uploads are recognised by this prefix and the extension below, so files already on a card
// stop being cleaned up when either changes.
inline constexpr const char* filePrefix = "tavren-";
inline constexpr const char* fileExtension = ".nc";
// In seconds: an upload older than 24 hours counts as a leftover.
inline constexpr double leftoverAge = 86400;
// "not present" and "not detected" contain phrases of the list below, so a substring search has to
// try this list first.
inline constexpr const char* absentPhrases[] = {"no sd", "not present", "no card", "not detected", "absent", "not inserted"};
inline constexpr const char* presentPhrases[] = {"sd card detected", "detected", "present", "busy", "sd card ok"};

// Percent-encoding that keeps letters, digits and -_.!~*'() only.
std::string encode(std::string_view text);
std::string commandPath(std::string_view command);
std::string runCommand(std::string_view name);
std::string deletePath(std::string_view name);
std::string readPath(std::string_view name);
std::string uploadFileName(std::string_view name);
std::string sizeField(std::string_view name);
} // namespace CardProtocol

// The firmware family of a board, as far as its card API differs.
enum class CardDialect { mks, fluidNC, grblHAL };

namespace CardDialects {
// Gives a dialect even when no firmware is known, whereas fromRaw can answer with nothing.
CardDialect fromFirmware(std::optional<ControllerFirmware> firmware);
std::optional<CardDialect> fromRaw(std::string_view raw);
std::string rawValue(CardDialect d);
bool runsOverStream(CardDialect d);
bool runReplyComesAtEnd(CardDialect d);
std::string readPath(CardDialect d, std::string_view name);
std::string streamRunCommand(std::string_view name);
} // namespace CardDialects

enum class CardPresence { present, absent, unknown };

namespace CardPresences {
CardPresence parse(std::string_view reply);
}

// One board's web server: every operation blocks the calling thread and logs
// its request through `log`, which must be callable from any thread.
struct CardBoard {
    std::string host;
    std::uint16_t port = CardProtocol::httpPort;
    std::string noun;
    CardDialect dialect = CardDialect::mks;
    std::function<void(const std::string&)> log;
    std::shared_ptr<CardExchange> exchange;
    std::function<double()> clock; // seconds for the log's timings; steady clock when empty

    std::string command(const std::string& text, std::shared_ptr<CardCancel> cancel = {}) const;
    CardPresence presence() const;
    CardListing listing(std::shared_ptr<CardCancel> cancel = {}) const;
    // `bytes` is only a view, so the caller keeps the file's memory alive until this returns.
    CardHTTPResponse upload(const std::string& name, std::string_view bytes, std::shared_ptr<CardCancel> cancel,
                            const std::function<void(std::int64_t)>& progress) const;
    std::string read(const std::string& name, std::shared_ptr<CardCancel> cancel = {},
                     std::optional<std::int64_t> expectedSize = {}) const;
    // Takes no cancel token, so a partial file can still be deleted after the job's own token was
    // cancelled.
    void remove(const std::string& name) const;
    void start(const std::string& name) const;

  private:
    CardHTTPResponse get(const std::string& path, double timeout, bool logBody, std::shared_ptr<CardCancel> cancel,
                         std::size_t replyLimit = 4 * 1024 * 1024) const;
    CardHTTPResponse checked(const CardRequest& request, bool logBody) const;
};

} // namespace quarn
