#include "QuarnPlatform/Reading/ReadingServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSemaphore>
#include <QThreadPool>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/PictureFormat.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Pdf/PdfText.h"
#include "QuarnPlatform/Reading/Confinement.h"
#include "QuarnPlatform/Reading/ReadingProtocol.h"

namespace quarn::reading {

namespace {

std::atomic<bool> allocationFailed{false};

void noteFailedAllocation() {
    allocationFailed = true;
    throw std::bad_alloc();
}

double cpuSecondsUsed() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
}

// This request's CPU share, from what the program has spent so far: past it
// the kernel ends the program.
void limitCpu(double seconds) {
    rlimit cpu{};
    if (::getrlimit(RLIMIT_CPU, &cpu) != 0) return;
    auto soft = static_cast<rlim_t>(std::ceil(cpuSecondsUsed() + std::max(seconds, 0.0)));
    if (cpu.rlim_max != RLIM_INFINITY) soft = std::min(soft, cpu.rlim_max);
    cpu.rlim_cur = soft;
    ::setrlimit(RLIMIT_CPU, &cpu);
}

bool readWhole(int fd, void* into, std::size_t size) {
    auto* at = static_cast<std::uint8_t*>(into);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeWhole(int fd, const void* from, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(from);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The start of the answer memory as this program has it mapped: kept from
// one answer to the next of a batch, so the pages are not faulted in again.
struct Room {
    std::uint8_t* at = nullptr;
    std::size_t size = 0;
} room;

// Where an answer of `size` bytes is written; null when the application gave
// less room than that.
std::uint8_t* answerRoom(std::size_t size) {
    if (size <= room.size && room.at) return room.at;
    struct stat given {};
    if (::fstat(answerMemoryFd, &given) != 0 || static_cast<std::uint64_t>(given.st_size) < size) return nullptr;
    if (room.at) ::munmap(room.at, room.size);
    room = {};
    const std::size_t bytes = std::max<std::size_t>(size, 1);
    // Populated in one go: a fault a page costs more than writing the page.
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, answerMemoryFd, 0);
    if (mapped == MAP_FAILED) return nullptr;
    room = {static_cast<std::uint8_t*>(mapped), bytes};
    return room.at;
}

// The request being answered, whose number every header tells back.
std::atomic<std::uint64_t> answering{0};

// Tells the application a picture's size ahead of its pixels.
void announce(Layout layout, std::int64_t width, std::int64_t height, std::uint64_t bytes) {
    Answer sized;
    sized.request = answering;
    sized.outcome = Outcome::sized;
    sized.layout = layout;
    sized.width = width;
    sized.height = height;
    sized.bytes = bytes;
    writeWhole(answerFd, &sized, sizeof sized);
}

// Between batches the program holds no more memory than it needs to wait.
void rest() {
    if (room.at) ::munmap(room.at, room.size);
    room = {};
    for (const int fd : {inputFd, answerMemoryFd}) {
        struct stat given {};
        // To the end of the last page, which is otherwise only cleared.
        const off_t page = ::sysconf(_SC_PAGESIZE);
        if (::fstat(fd, &given) == 0 && given.st_size > 0)
            ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, (given.st_size + page - 1) / page * page);
    }
    ::malloc_trim(0);
}

// How long the program waits for the next request of a batch before it rests.
constexpr int restAfterMs = 1000;

// A heap larger than this is given back before the answer goes: the budget
// shared with the user's other processes counts a program only while it
// reads, so it must not hold a large picture's heap once it has answered.
constexpr std::size_t keptBetweenReads = std::size_t{128} << 20;

void giveBackLargeHeap() {
    if (::mallinfo2().arena > keptBetweenReads) ::malloc_trim(0);
}

Answer refusal(PictureRefusal why) {
    Answer answer;
    answer.outcome = Outcome::refused;
    answer.refusal = static_cast<std::uint32_t>(why);
    return answer;
}

// Why a decode answered nothing: memory it could not have, what the format's
// own checks say of the bytes, or the kind of a valid picture not read.
PictureRefusal reasonOf(std::span<const std::uint8_t> data, std::optional<PictureRefusal> told) {
    if (allocationFailed || errno == ENOMEM) return PictureRefusal::needsMemory;
    if (told && *told != PictureRefusal::damaged) return *told;
    const auto admitted = admitPicture(data, pictureFormats::brought);
    if (!admitted) return told ? *told : admitted.refusal;
    // A valid picture of a kind the decoders do not read is named as such.
    return unreadPictureKind(data).value_or(PictureRefusal::damaged);
}

// An answer, whose bytes are in the answer memory.
struct Reply {
    Answer answer;
};

Reply refused(PictureRefusal why) {
    return {refusal(why)};
}

Reply bytesReply(std::span<const std::uint8_t> bytes, Layout layout) {
    std::uint8_t* into = answerRoom(bytes.size());
    if (!into) return refused(PictureRefusal::needsMemory);
    if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
    Reply reply;
    reply.answer.outcome = Outcome::done;
    reply.answer.layout = layout;
    reply.answer.bytes = bytes.size();
    return reply;
}

Reply greyOf(std::span<const std::uint8_t> data, const Request& request) {
    Reply reply;
    std::size_t width = 0;
    bool alpha = false;
    std::uint16_t* levels = nullptr;
    std::int64_t rows = 0;
    std::optional<PictureRefusal> told;
    GrayRowSink sink;
    sink.begin = [&](std::int64_t w, std::int64_t h, bool hasAlpha) {
        if (w <= 0 || h <= 0 || w > request.maxPixels || h > request.maxPixels / w) return false;
        width = static_cast<std::size_t>(w);
        alpha = hasAlpha;
        // The rows go straight where the application reads them.
        const std::size_t bytes = width * static_cast<std::size_t>(h) * (alpha ? 4 : 2);
        levels = reinterpret_cast<std::uint16_t*>(answerRoom(bytes));
        if (!levels) return told = PictureRefusal::needsMemory, false;
        announce(alpha ? Layout::grey16Alpha16 : Layout::grey16, w, h, bytes);
        reply.answer.width = w;
        reply.answer.height = h;
        return true;
    };
    sink.row = [&](std::int64_t y, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alphas) {
        if (y != rows || y >= reply.answer.height || grey.size() != width || (alpha && alphas.size() != width))
            return false;
        std::uint16_t* row = levels + static_cast<std::size_t>(y) * width * (alpha ? 2 : 1);
        std::memcpy(row, grey.data(), width * 2);
        if (alpha) std::memcpy(row + width, alphas.data(), width * 2);
        ++rows;
        return true;
    };
    sink.refused = [&told](PictureRefusal why) {
        if (!told) told = why;
    };
    if (!QtImageCodec().decodeRows(data, request.maxPixels, sink) || reply.answer.width <= 0 ||
        rows != reply.answer.height)
        return refused(reasonOf(data, told));
    reply.answer.outcome = Outcome::done;
    reply.answer.layout = alpha ? Layout::grey16Alpha16 : Layout::grey16;
    reply.answer.bytes = width * static_cast<std::size_t>(rows) * (alpha ? 4 : 2);
    return reply;
}

// The grey path's picture made here, so only the picture it keeps goes back:
// never the rows at full size.
Reply keptOf(std::span<const std::uint8_t> data, const Request& request) {
    GrayImage image;
    try {
        // Held to the path's cap, not the file's size: this program's limits bound the decode.
        const QtImageCodec codec{QtImageCodec::InBoundedProcess{}};
        image = GrayImage::decode(data, request.maxSide, &codec);
    } catch (const GrayImage::DecodeError& refusedHere) {
        const auto why = refusedHere.reason();
        return refused(reasonOf(data, why == PictureRefusal::notAPicture ? std::nullopt : std::optional(why)));
    }
    const std::size_t bytes = image.pixels.size();
    std::uint8_t* into = answerRoom(bytes);
    if (!into) return refused(PictureRefusal::needsMemory);
    // Its levels are steps of 1/255, so a byte holds each exactly.
    for (std::size_t i = 0; i < bytes; ++i)
        into[i] = static_cast<std::uint8_t>(std::lround(std::clamp(image.pixels[i], 0.0f, 1.0f) * 255.0f));
    Reply reply;
    reply.answer.outcome = Outcome::done;
    reply.answer.layout = Layout::grey8;
    reply.answer.width = image.width;
    reply.answer.height = image.height;
    reply.answer.bytes = bytes;
    return reply;
}

// The header's answers to a PictureReader's questions, so the application
// asks none of Qt's format plug-ins itself.
Reply factsOf(std::span<const std::uint8_t> data, const Request& request) {
    const auto read = qtpictures::factsOf(data, request.maxPixels);
    if (!read) return refused(read.refusal());
    Facts facts;
    std::strncpy(facts.format, read->format.c_str(), sizeof facts.format - 1);
    facts.upright = read->upright ? 1 : 0;
    facts.alpha = !read->alpha ? 0 : *read->alpha ? 2 : 1;
    facts.fitsWhole = read->fitsWhole ? 1 : 0;
    facts.wholeReadRefusal = read->wholeReadRefusal ? 1 + static_cast<std::uint32_t>(*read->wholeReadRefusal) : 0;
    Reply reply = bytesReply(std::span(reinterpret_cast<const std::uint8_t*>(&facts), sizeof facts), Layout::facts);
    reply.answer.width = read->width;
    reply.answer.height = read->height;
    return reply;
}

Reply colourOf(std::span<const std::uint8_t> data, const Request& request) {
    Reply reply;
    bool roomless = false;
    PictureRefusal why = PictureRefusal::damaged;
    const qtpictures::DamageWatch damage;
    const bool read =
        QtImageCodec().decodeColorInto(data, request.maxPixels, [&](std::int64_t width, std::int64_t height) {
            const bool first = reply.answer.width == 0;
            reply.answer.width = width;
            reply.answer.height = height;
            const auto bytes = static_cast<std::size_t>(width * height) * 4;
            std::uint8_t* into = answerRoom(bytes);
            roomless = !into;
            if (into && first) announce(Layout::rgba8, width, height, bytes);
            return into;
        }, &why);
    if (!read) return refused(roomless ? PictureRefusal::needsMemory : reasonOf(data, why));
    reply.answer.outcome = Outcome::done;
    reply.answer.layout = Layout::rgba8;
    reply.answer.bytes = static_cast<std::uint64_t>(reply.answer.width * reply.answer.height) * 4;
    reply.answer.cut = damage.seen() ? 1 : 0;
    return reply;
}

Reply thumbnailOf(std::span<const std::uint8_t> data, const Request& request) {
    PictureRefusal why = PictureRefusal::damaged;
    auto png = QtImageThumbnailer().thumbnailPNG(data, request.maxSide, &why);
    if (!png) return refused(reasonOf(data, why));
    return bytesReply(*png, Layout::bytes);
}

Reply uprightOf(std::span<const std::uint8_t> data, const Request& request) {
    PictureRefusal why = PictureRefusal::damaged;
    const qtpictures::DamageWatch damage;
    const auto read = qtpictures::readUpright(data, request.maxSide, &why);
    if (!read) return refused(reasonOf(data, why));
    const bool alpha = read->hasAlphaChannel();
    const QImage image = read->convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull()) return refused(PictureRefusal::needsMemory);
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    std::uint8_t* pixels = answerRoom(rowBytes * static_cast<std::size_t>(image.height()));
    if (!pixels) return refused(PictureRefusal::needsMemory);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels + rowBytes * std::size_t(y), image.constScanLine(y), rowBytes);
    Reply reply;
    reply.answer.outcome = Outcome::done;
    reply.answer.layout = Layout::rgba8;
    reply.answer.bytes = rowBytes * static_cast<std::size_t>(image.height());
    reply.answer.width = image.width();
    reply.answer.height = image.height();
    reply.answer.opaque = alpha ? 0 : 1;
    reply.answer.cut = damage.seen() ? 1 : 0;
    return reply;
}

Reply textOf(std::span<const std::uint8_t> data, const Request& request) {
    pdfText::Limits limits;
    limits.maxTextBytes = static_cast<std::size_t>(request.maxTextBytes);
    limits.maxPages = request.maxPages;
    limits.maxSeconds = request.pdfSeconds;
    const auto extracted = pdfText::extract(data, limits);
    if (!extracted) return refused(allocationFailed ? PictureRefusal::needsMemory : PictureRefusal::damaged);
    Reply reply = bytesReply(std::span(reinterpret_cast<const std::uint8_t*>(extracted->text.data()), extracted->text.size()),
                             Layout::bytes);
    reply.answer.cut = extracted->cut ? 1 : 0;
    return reply;
}

Reply replyTo(const Request& request) {
    struct stat given {};
    if (::fstat(inputFd, &given) != 0 || static_cast<std::uint64_t>(given.st_size) < request.inputBytes)
        return refused(PictureRefusal::readerStopped);
    const std::uint8_t* input = nullptr;
    if (request.inputBytes > 0) {
        void* mapped = ::mmap(nullptr, request.inputBytes, PROT_READ, MAP_PRIVATE, inputFd, 0);
        if (mapped == MAP_FAILED) return refused(PictureRefusal::needsMemory);
        input = static_cast<const std::uint8_t*>(mapped);
    }
    const std::span<const std::uint8_t> data(input, request.inputBytes);
    Reply reply;
    allocationFailed = false;
    errno = 0;
    try {
        switch (request.task) {
        case Task::grey: reply = greyOf(data, request); break;
        case Task::colour: reply = colourOf(data, request); break;
        case Task::thumbnail: reply = thumbnailOf(data, request); break;
        case Task::pdfText: reply = textOf(data, request); break;
        case Task::upright: reply = uprightOf(data, request); break;
        case Task::kept: reply = keptOf(data, request); break;
        case Task::facts: reply = factsOf(data, request); break;
        default: reply = refused(PictureRefusal::readerStopped); break;
        }
    } catch (const std::bad_alloc&) {
        reply = refused(PictureRefusal::needsMemory);
    } catch (...) {
        reply = refused(PictureRefusal::damaged);
    }
    if (input) ::munmap(const_cast<std::uint8_t*>(input), request.inputBytes);
    return reply;
}

// Qt's picture code hands a large conversion to its thread pool in shares
// and waits for them all; a pool thread the kernel cannot give a stack (no
// address space left under the limit) leaves its share undone and the
// conversion waiting for good. So the pool's threads are all started now,
// with small stacks, and kept: a decode never asks for another one. False
// when none could be started.
bool startHelperThreads() {
    constexpr int helperStackBytes = 512 << 10;
    constexpr int startedWithinMs = 1000;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setStackSize(helperStackBytes);
    pool->setExpiryTimeout(-1);
    const int wanted = std::max(1, pool->maxThreadCount());
    // Held until every thread has taken one, so each task has a thread of its own.
    auto started = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < wanted; ++i)
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    int running = 0;
    while (running < wanted && started->tryAcquire(1, startedWithinMs)) ++running;
    go->release(wanted);
    return running > 0;
}

// The filter refused a call: the program's last word names it, so the
// application's log tells which (its stderr may be a file, which it cannot
// write), and the program ends as the filter would have ended it.
void filtered(int, siginfo_t* info, void*) {
    Answer last;
    last.outcome = Outcome::filtered;
    last.request = answering;
    last.systemCall = info->si_syscall;
    (void)!::write(answerFd, &last, sizeof last);
    ::_exit(5);
}

bool reportFilteredCalls() {
    struct sigaction action {};
    action.sa_sigaction = filtered;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    return ::sigaction(SIGSYS, &action, nullptr) == 0;
}

// Qt's messages (a decoder's warnings) straight to stderr: its own handler
// would look for a journal to send them to.
void toStderr(QtMsgType, const QMessageLogContext&, const QString& message) {
    const QByteArray line = message.toLocal8Bit() + '\n';
    writeWhole(2, line.constData(), std::size_t(line.size()));
}

// The handlers of the formats brought in that Qt keeps as plugins are loaded
// ahead of the first request, so a program started ahead pays for none of
// that with its first picture, and none is looked for once it is shut in.
void loadFormatHandlers() {
    for (const char* format : {"jpeg", "tiff", "gif", "webp"}) {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader reader(&nothing, format);
        reader.canRead();
    }
}

} // namespace

int serve(std::string_view build) {
    // Only the channel, stderr and the memfds of the bytes to read and of the answer are kept.
    if (::syscall(SYS_close_range, 5u, ~0u, 0u) != 0)
        for (int fd = 5; fd < 1024; ++fd) ::close(fd);
    std::set_new_handler(noteFailedAllocation);
    // Its file size limit is 0: a warning to a stderr that is the
    // application's log file would otherwise end it; the write just fails.
    ::signal(SIGXFSZ, SIG_IGN);
    qInstallMessageHandler(toStderr);
    // The heap is kept for the next picture of a batch (large blocks would
    // otherwise be mapped afresh, and each page faulted in, for every one).
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // One heap for every thread: a thread's own would reserve 64 MB of the
    // address space the limit allows.
    ::mallopt(M_ARENA_MAX, 1);
    loadFormatHandlers();
    // Before any other thread, so that all of them hold it; the allow-list
    // below shuts the program in where the kernel has no Landlock.
    closeFileSystem();
    if (!reportFilteredCalls() || !startHelperThreads() || !confine()) return 2;
    // Its own build said, so the application names a reader of another one.
    Answer ready;
    ready.outcome = Outcome::ready;
    ready.bytes = std::min<std::uint64_t>(buildVersion().size(), maxBuildBytes);
    if (!writeWhole(answerFd, &ready, sizeof ready) || !writeWhole(answerFd, buildVersion().data(), ready.bytes))
        return 0;
    if (build != buildVersion()) return 4;
    while (true) {
        pollfd next{requestFd, POLLIN, 0};
        if (::poll(&next, 1, restAfterMs) == 0) rest();
        Request request;
        if (!readWhole(requestFd, &request, sizeof request)) return 0;
        if (request.magic != requestMagic) return 3;
        if (request.task == Task::stop) return 0;
        answering = request.number;
        Answer taken;
        taken.outcome = Outcome::taken;
        taken.request = request.number;
        if (!writeWhole(answerFd, &taken, sizeof taken)) return 0;
        limitCpu(request.cpuSeconds);
        Reply reply = replyTo(request);
        giveBackLargeHeap();
        reply.answer.request = request.number;
        reply.answer.cpuUsed = cpuSecondsUsed();
        if (!writeWhole(answerFd, &reply.answer, sizeof reply.answer)) return 0;
    }
}

} // namespace quarn::reading
