#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuarnCore/Platform/DocumentText.h"
#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Platform/ReadResult.h"
#include "QuarnPlatform/Images/PictureFormat.h"
#include "QuarnPlatform/Pdf/PdfText.h"
#include "QuarnPlatform/Reading/ReaderBudget.h"
#include "QuarnPlatform/Reading/ReadingProtocol.h"

namespace quarn {

// What one reading program may spend. Its address space is bounded by the
// kernel (in the sanitizer build, whose shadow memory needs terabytes of
// address space, its resident memory is watched from here instead), its CPU
// time by the kernel for each request, its wall time by this side's time-out.
struct ReadingLimits {
    std::int64_t memoryBytes = std::int64_t{1536} << 20;
    double cpuSeconds = 8;
    double wallSeconds = 15;
    // CPU seconds one program may spend over its life before another is started.
    double lifetimeCpuSeconds = 600;
    // What all of one client's programs may take together: as many run at once
    // as it holds whole (at least one), and reads beyond them wait.
    std::int64_t allProgramsBytes = std::int64_t{3072} << 20;
    // Where the budget's reads in flight are counted with the user's other
    // processes' (see SharedSlots): the runtime folder's when not given; none
    // when empty.
    std::optional<std::string> sharedSlots;
};

// Outside pictures and documents read by tavren-reader, a program of ours
// started beside the application, with hard limits and no network: a file
// that makes a decoder take too much memory or time, or crash, costs that
// program, never the application, and comes back as a refusal. Programs are
// kept for the next request (a folder of thumbnails starts one) and started
// again after one was ended; both its memories are emptied before each
// request. A request read while OutgoingReads is held goes to a program that
// has read nothing, which is ended after it. What comes back is checked here
// before use. Safe from any thread: each call has a program to itself.
class ReadingClient {
public:
    explicit ReadingClient(std::string program = besideApplication(), ReadingLimits limits = {});
    // The programs' stderr (their decoders' warnings, a sanitizer's report)
    // on `messages` rather than this process's.
    ReadingClient(std::string program, ReadingLimits limits, int messages);
    ~ReadingClient();
    ReadingClient(const ReadingClient&) = delete;
    ReadingClient& operator=(const ReadingClient&) = delete;

    // tavren-reader in the folder of the running executable, else where an
    // installation keeps it.
    static std::string besideApplication();
    // The places besideApplication looks in, in its order.
    static std::vector<std::string> placesLookedIn();
    const std::string& program() const { return program_; }

    ReadResult<DecodedGray> grey(std::span<const std::uint8_t> data, std::int64_t maxPixels) const;
    // Grey rows handed to `sink` from the program's answer; a refusal is told
    // to `sink.refused`.
    bool greyRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const;
    // GrayImage::decode's picture at `maxSide`, made in the program.
    ReadResult<KeptGrey> keptGrey(std::span<const std::uint8_t> data, std::int64_t maxSide) const;
    ReadResult<DecodedColor> colour(std::span<const std::uint8_t> data, std::int64_t maxPixels) const;
    ReadResult<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data, int maxSide) const;
    ReadResult<pdfText::Extracted> pdfText(std::span<const std::uint8_t> data, const pdfText::Limits& limits) const;
    // qtpictures::readUpright's picture.
    ReadResult<UprightPicture> upright(std::span<const std::uint8_t> data, int maxSide) const;
    // qtpictures::factsOf, answered by the program.
    ReadResult<PictureFacts> facts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) const;

    // From now on one program is kept started ahead, so that a read finds one
    // waiting rather than paying for a start: one is started now, away from
    // the caller, and another whenever one is taken or ended.
    void keepSpare() const;
    // True once a spare (a program that has read nothing) is waiting and no
    // other is wanted or being started, within `timeout`.
    bool awaitSpare(std::chrono::milliseconds timeout) const;

    // Programs started so far, spares among them.
    int started() const;
    const ReadingLimits& limits() const { return limits_; }

    // The client the application reads outside bytes with; none until installed.
    static std::shared_ptr<const ReadingClient> current();
    static void install(std::shared_ptr<const ReadingClient> client);

    struct Program;
    class Programs;
    // Copies exactly `size` more bytes of an answer into `into`; false past
    // the answer's end.
    using Payload = std::function<bool(void* into, std::size_t size)>;

private:
    // The request sent to a program with `data` as its input, the room for
    // `likelyBytes` of answer made meanwhile: the program it went to, or why
    // it could not go. A program found ended as it goes takes one of `retries`.
    ReadResult<std::unique_ptr<Program>> send(const reading::Request& request, std::span<const std::uint8_t> data,
                                              std::uint64_t likelyBytes, int& retries) const;
    // The program's answer to what was sent, of at most `most` bytes: `sized`
    // is told a picture's size while it is decoded (within `most`, and maybe
    // not the answer's), to make room for it meanwhile. A refusal, or a
    // program that stopped or answered what cannot be, gives the reason.
    ReadResult<reading::Answer> receive(Program& program, std::uint64_t most,
                                        const std::function<void(const reading::Answer&)>& sized) const;
    // A request's answer, its bytes read by `use`, which must read them all;
    // `use` gives the value, or none when it refuses what came back.
    template <class T, class Use>
    ReadResult<T> ask(const reading::Request& request, std::span<const std::uint8_t> data, std::uint64_t most,
                      std::uint64_t likelyBytes, Use&& use,
                      const std::function<void(const reading::Answer&)>& sized = {}) const;
    // The program ended for `reason`, which is answered.
    PictureRefusal ended(std::unique_ptr<Program> program, PictureRefusal reason) const;
    // greyRows, with `sized` told the picture's size while it is decoded.
    bool readGrey(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink,
                  const std::function<void(std::int64_t width, std::int64_t height, bool alpha)>& sized) const;

    std::string program_;
    ReadingLimits limits_;
    int messages_ = 2;
    SharedSlots shared_;
    // The programs started and waiting, safe from any thread.
    std::unique_ptr<Programs> programs_;
};

// The picture paths' codec over a reading client: header facts (pixelsPerByte)
// are told here, every decode runs in the reading program.
class ReadingImageCodec final : public ImageCodec {
public:
    explicit ReadingImageCodec(std::shared_ptr<const ReadingClient> client) : client_(std::move(client)) {}
    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data,
                                      std::int64_t maxPixels = defaultMaxPixels) const override;
    bool decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const override;
    std::int64_t pixelsPerByte(std::span<const std::uint8_t> data) const override;
    std::optional<DecodedColor> decodeColor(std::span<const std::uint8_t> data, std::int64_t maxPixels) const override;
    ReadResult<DecodedColor> readColour(std::span<const std::uint8_t> data, std::int64_t maxPixels) const override {
        return client_->colour(data, maxPixels);
    }
    ReadResult<UprightPicture> readUpright(std::span<const std::uint8_t> data, int maxSide) const override {
        return client_->upright(data, maxSide);
    }
    ReadResult<PictureFacts> readFacts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) const override {
        return client_->facts(data, wholeReadCap);
    }
    bool boundsItsDecode() const override { return true; }
    bool keepsGrey() const override { return true; }
    ReadResult<KeptGrey> keptGrey(std::span<const std::uint8_t> data, std::int64_t maxSide) const override {
        return client_->keptGrey(data, maxSide);
    }

private:
    std::shared_ptr<const ReadingClient> client_;
};

class ReadingThumbnailer final : public ImageThumbnailer {
public:
    explicit ReadingThumbnailer(std::shared_ptr<const ReadingClient> client) : client_(std::move(client)) {}
    std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data,
                                                          int maxSide) const override {
        return client_->thumbnailPNG(data, maxSide).optional();
    }

private:
    std::shared_ptr<const ReadingClient> client_;
};

class ReadingDocumentText final : public DocumentText {
public:
    explicit ReadingDocumentText(std::shared_ptr<const ReadingClient> client) : client_(std::move(client)) {}
    ReadResult<DocumentTextRead> pdfText(std::span<const std::uint8_t> data,
                                         const DocumentTextLimits& limits) const override {
        return client_->pdfText(data, limits);
    }

private:
    std::shared_ptr<const ReadingClient> client_;
};

// The application's reading, installed at its launch: the reading program at
// `program` behind every reading interface (ImageCodec, ImageThumbnailer,
// DocumentText). A program not there refuses each read as a reader not
// installed, naming the places it was looked for. Returns the client.
std::shared_ptr<const ReadingClient> installReadingProgram(std::string program = ReadingClient::besideApplication(),
                                                           ReadingLimits limits = {});

} // namespace quarn
