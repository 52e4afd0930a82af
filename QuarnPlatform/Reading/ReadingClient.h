#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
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
};

// Outside pictures and documents read by tavren-reader, a program of ours
// started beside the application, with hard limits and no network: a file
// that makes a decoder take too much memory or time, or crash, costs that
// program, never the application, and comes back as a refusal. Programs are
// kept for the next request (a folder of thumbnails starts one) and started
// again after one was ended. What comes back is checked here before use.
// Safe from any thread: each call has a program to itself.
class ReadingClient {
public:
    explicit ReadingClient(std::string program = besideApplication(), ReadingLimits limits = {});
    ~ReadingClient();
    ReadingClient(const ReadingClient&) = delete;
    ReadingClient& operator=(const ReadingClient&) = delete;

    // tavren-reader in the folder of the running executable.
    static std::string besideApplication();

    std::optional<DecodedGray> grey(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                    PictureRefusal* why = nullptr) const;
    // Grey rows handed to `sink` from the program's answer.
    bool greyRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const;
    std::optional<DecodedColor> colour(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                       PictureRefusal* why = nullptr) const;
    std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data, int maxSide,
                                                          PictureRefusal* why = nullptr) const;
    std::optional<pdfText::Extracted> pdfText(std::span<const std::uint8_t> data, const pdfText::Limits& limits,
                                              PictureRefusal* why = nullptr) const;
    // qtpictures::readUpright's picture, RGBA (RGBX when it has no alpha channel).
    std::optional<QImage> upright(std::span<const std::uint8_t> data, int maxSide, PictureRefusal* why = nullptr) const;

    // From now on one program is kept started ahead, so that a read finds one
    // waiting rather than paying for a start: one is started now, away from
    // the caller, and another whenever one is taken or ended.
    void keepSpare() const;
    // True once a program is waiting for a request and no spare is wanted or
    // being started, within `timeout`.
    bool awaitSpare(std::chrono::milliseconds timeout) const;

    // Programs started so far, spares among them.
    int started() const;
    const ReadingLimits& limits() const { return limits_; }

    // The client the application reads outside bytes with; none until installed.
    static std::shared_ptr<const ReadingClient> current();
    static void install(std::shared_ptr<const ReadingClient> client);

    struct Program;
    // Copies exactly `size` more bytes of an answer into `into`; false past
    // the answer's end.
    using Payload = std::function<bool(void* into, std::size_t size)>;

private:
    // The request's answer, of at most `most` bytes, handed with its bytes to
    // `use`, which reads them all into what it hands on; false with the reason
    // when refused, or when `use` refuses what came back. `likelyBytes` tells
    // what the answer likely holds, by the input's header (0 when unknown).
    // `prepare` is told a picture's size while it is decoded (within `most`,
    // and maybe not the answer's), to make room for it meanwhile.
    bool ask(const reading::Request& request, std::span<const std::uint8_t> data, std::uint64_t most,
             const std::function<std::uint64_t()>& likelyBytes, PictureRefusal* why,
             const std::function<bool(const reading::Answer&, const Payload&)>& use,
             const std::function<void(const reading::Answer&)>& prepare = {}) const;
    // greyRows, with `prepare` told the picture's size while it is decoded.
    bool readGrey(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink,
                  const std::function<void(std::int64_t width, std::int64_t height, bool alpha)>& prepare) const;
    std::unique_ptr<Program> take() const;
    void giveBack(std::unique_ptr<Program> program) const;
    // A program was taken or ended: a spare is started when none waits.
    void wantSpare() const;
    void startSpares() const;

    std::string program_;
    ReadingLimits limits_;
    // Declared ahead of the programs, each of which holds one till it ends.
    mutable ProgramSlots slots_;
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<Program>> idle_;
    mutable int started_ = 0;
    mutable std::condition_variable changed_;
    mutable bool keepingSpare_ = false;
    mutable bool startingSpare_ = false;
    mutable bool stopping_ = false;
    // Spares asked for and looked at: a spare that fails to start is tried
    // again at the next take, never in a loop.
    mutable std::uint64_t sparesWanted_ = 0, sparesSeen_ = 0;
    mutable std::thread spareStarter_;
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

private:
    std::shared_ptr<const ReadingClient> client_;
};

class ReadingThumbnailer final : public ImageThumbnailer {
public:
    explicit ReadingThumbnailer(std::shared_ptr<const ReadingClient> client) : client_(std::move(client)) {}
    std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data,
                                                          int maxSide) const override {
        return client_->thumbnailPNG(data, maxSide);
    }

private:
    std::shared_ptr<const ReadingClient> client_;
};

// ImageCodec::decodeColor of the picture paths through the installed reading
// client, or read here when none is. `why` is told the client's refusal.
std::optional<DecodedColor> readColourPicture(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                              PictureRefusal* why = nullptr);

// qtpictures::readUpright through the installed reading client, or read here when none is.
std::optional<QImage> readUprightPicture(std::span<const std::uint8_t> data, int maxSide,
                                         PictureRefusal* why = nullptr);

// A picture of outside bytes of one of `allowed` whole, for showing (a
// project's placed pictures, catalog thumbnails): read as readUprightPicture
// reads it, ARGB32 with alpha or RGB32 without, at most
// qtpictures::maxLoadedPixels; none for bytes of another format.
std::optional<QImage> readShownPicture(std::span<const std::uint8_t> data, PictureFormats allowed);

namespace pdfText {
// A PDF's text through the installed reading client, or read here when none is.
std::optional<Extracted> read(std::span<const std::uint8_t> data, const Limits& limits = {},
                              PictureRefusal* why = nullptr);
} // namespace pdfText

} // namespace quarn
