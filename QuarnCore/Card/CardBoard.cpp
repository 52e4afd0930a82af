/*
 * Talks to a controller's SD card over HTTP: lists, uploads, reads back, deletes and starts files.
 * CardProtocol builds the paths and command texts, and CardDialects holds what differs between
 * firmwares. Each operation fills a CardRequest and passes it through checked, so a status outside
 * 200 to 299 surfaces as a CardHTTPError. Of the operations, presence turns such errors into a
 * value, and start absorbs one particular timeout.
 */
#include "QuarnCore/Card/CardBoard.h"

#include <algorithm>

#include "QuarnCore/Foundation/PercentEncoding.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace CardProtocol {

std::string encode(std::string_view text) {
    // The predicate names the bytes that stay as they are, the same set as JavaScript's
    // encodeURIComponent. Slash, ampersand and equals are not among them, so a file name cannot
    // break up the query or path it is put in.
    return percentEncoded(text, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string commandPath(std::string_view command) { return "/command?commandText=" + encode(command); }
// The name stays unescaped here because commandPath encodes the whole command; encoding it twice
// would turn the percent signs into %25.
std::string runCommand(std::string_view name) { return "[ESP220]/" + std::string(name); }
std::string deletePath(std::string_view name) { return "/upload?path=/&action=delete&filename=" + encode(name); }
std::string readPath(std::string_view name) { return "/SD/" + encode(name); }
std::string uploadFileName(std::string_view name) { return "/" + std::string(name); }
std::string sizeField(std::string_view name) { return "/" + std::string(name) + "S"; }

} // namespace CardProtocol

namespace CardDialects {

CardDialect fromFirmware(std::optional<ControllerFirmware> firmware) {
    if (firmware == ControllerFirmware::grblHAL) return CardDialect::grblHAL;
    if (firmware == ControllerFirmware::fluidNC) return CardDialect::fluidNC;
    // Unknown firmware also lands here, since an empty optional equals neither value above.
    return CardDialect::mks;
}

std::optional<CardDialect> fromRaw(std::string_view raw) {
    for (CardDialect d : {CardDialect::mks, CardDialect::fluidNC, CardDialect::grblHAL})
        if (rawValue(d) == raw) return d;
    return std::nullopt;
}

std::string rawValue(CardDialect d) {
    switch (d) {
    case CardDialect::mks: return "mks";
    case CardDialect::fluidNC: return "fluidNC";
    case CardDialect::grblHAL: return "grblHAL";
    }
    return "mks";
}

bool runsOverStream(CardDialect d) { return d == CardDialect::grblHAL; }
bool runReplyComesAtEnd(CardDialect d) { return d == CardDialect::fluidNC; }

std::string readPath(CardDialect d, std::string_view name) {
    // Only the case of the directory differs between dialects.
    return (d == CardDialect::mks ? "/SD/" : "/sd/") + CardProtocol::encode(name);
}

std::string streamRunCommand(std::string_view name) { return "$F=/" + std::string(name); }

} // namespace CardDialects

namespace CardPresences {

CardPresence parse(std::string_view reply) {
    const std::string lower = text::asciiLower(reply);
    // Absent phrases are tried first, so a reply that contains both kinds counts as absent.
    for (const char* phrase : CardProtocol::absentPhrases)
        if (lower.find(phrase) != std::string::npos) return CardPresence::absent;
    for (const char* phrase : CardProtocol::presentPhrases)
        if (lower.find(phrase) != std::string::npos) return CardPresence::present;
    return CardPresence::unknown;
}

} // namespace CardPresences

CardHTTPResponse CardBoard::checked(const CardRequest& request, bool logBody) const {
    CardHTTPResponse r = cardRequest(*exchange, request, logBody, log, clock);
    if (r.status < 200 || r.status > 299) throw CardHTTPError::status(r.status);
    return r;
}

CardHTTPResponse CardBoard::get(const std::string& path, double timeout, bool logBody,
                                std::shared_ptr<CardCancel> cancel, std::size_t replyLimit) const {
    CardRequest r;
    r.host = host;
    r.port = port;
    r.method = "GET";
    r.path = path;
    r.timeout = timeout;
    r.replyTimeout = timeout;
    r.cancel = std::move(cancel);
    r.replyLimit = replyLimit;
    return checked(r, logBody);
}

std::string CardBoard::command(const std::string& text, std::shared_ptr<CardCancel> cancel) const {
    return get(CardProtocol::commandPath(text), CardProtocol::requestTimeout, true, std::move(cancel)).text();
}

CardPresence CardBoard::presence() const {
    try {
        return CardPresences::parse(get(CardProtocol::commandPath(CardProtocol::presenceCommand),
                                        CardProtocol::requestTimeout, true, {})
                                        .text());
    } catch (const CardHTTPError&) {
        // A failed request says nothing about the card, so it must not be reported as absent.
        return CardPresence::unknown;
    }
}

CardListing CardBoard::listing(std::shared_ptr<CardCancel> cancel) const {
    const auto r = get(CardProtocol::listPath, CardProtocol::requestTimeout, true, std::move(cancel));
    auto listing = CardListing::parse(r.body);
    // A successful status with a body that does not parse is an error too, not an empty card.
    if (!listing) throw CardHTTPError::badReply();
    return *listing;
}

CardHTTPResponse CardBoard::upload(const std::string& name, std::string_view bytes, std::shared_ptr<CardCancel> cancel,
                                   const std::function<void(std::int64_t)>& progress) const {
    const CardMultipart form(name, static_cast<std::int64_t>(bytes.size()), CardMultipart::makeBoundary());
    CardRequest r;
    r.host = host;
    r.port = port;
    r.method = "POST";
    r.path = CardProtocol::uploadPath;
    r.contentType = form.contentType();
    // The file travels between the form's head and tail, so the bytes delivered on the wire exceed
    // the file's size.
    r.body = {form.head, bytes, form.tail};
    r.timeout = CardProtocol::uploadStallTimeout;
    r.replyTimeout = CardProtocol::uploadReplyTimeout;
    r.cancel = std::move(cancel);
    const auto headSize = static_cast<std::int64_t>(form.head.size());
    const auto fileSize = static_cast<std::int64_t>(bytes.size());
    if (progress)
        r.progress = [&progress, headSize, fileSize](std::int64_t delivered) {
            // Converts wire bytes to file bytes. With a 200-byte head and a 1000-byte file, 150
            // delivered reports 0, 700 reports 500, and 1250, already in the tail, stays at 1000.
            progress(std::clamp<std::int64_t>(delivered - headSize, 0, fileSize));
        };
    return checked(r, true);
}

std::string CardBoard::read(const std::string& name, std::shared_ptr<CardCancel> cancel,
                            std::optional<std::int64_t> expectedSize) const {
    // A read-back far longer than the job cannot be the job.
    std::size_t limit = 4 * 1024 * 1024;
    // An expected size of 1,000,000 allows 1,065,536 bytes; an unknown or negative size keeps the
    // 4 MiB limit, and the sign test stops a negative from becoming a huge unsigned value.
    if (expectedSize && *expectedSize >= 0) limit = static_cast<std::size_t>(*expectedSize) + 64 * 1024;
    return get(CardDialects::readPath(dialect, name), CardProtocol::readTimeout, false, std::move(cancel), limit).body;
}

void CardBoard::remove(const std::string& name) const {
    get(CardProtocol::deletePath(name), CardProtocol::requestTimeout, true, {});
}

void CardBoard::start(const std::string& name) const {
    get(CardProtocol::commandPath(CardProtocol::beforeRunCommand), CardProtocol::requestTimeout, true, {});
    // The preparing command stays outside this try: if it fails or times out, the error leaves
    // start and the run command is not sent.
    try {
        get(CardProtocol::commandPath(CardProtocol::runCommand(name)), CardProtocol::requestTimeout, true, {});
    } catch (const CardHTTPError& e) {
        // Only a timeout on a dialect that replies at the end of the run is tolerated; everything
        // else is rethrown unchanged. A normal return therefore does not prove that the job is
        // running.
        if (e.kind() != CardHTTPError::Kind::timedOut || !CardDialects::runReplyComesAtEnd(dialect)) throw;
        if (log)
            log("Card: no reply to the run command yet (FluidNC answers when the file ends); the status shows whether "
                "it started");
    }
}

} // namespace quarn
