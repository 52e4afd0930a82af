// Pictures another program offers on the clipboard, pasted in the real window
// (Ctrl+V on the canvas, the trace sheet's Paste Image): their bytes go to the
// picture reader as they came, and nothing of them is decoded here.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QPushButton>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

const QString qtImage = QStringLiteral("application/x-qt-image");

// Another program's offer as the platform's clipboard hands it over: its one
// target's bytes on request, and Qt's own image of them, which the platform
// makes by decoding the bytes here with whatever plug-in reads them.
class AnotherProgramsOffer final : public QMimeData {
public:
    AnotherProgramsOffer(QString type, QByteArray bytes) : type_(std::move(type)), bytes_(std::move(bytes)) {}
    QStringList formats() const override { return {type_, qtImage}; }
    bool hasFormat(const QString& type) const override { return type == type_ || type == qtImage; }
    std::atomic<int> decodesAsked{0};

protected:
    QVariant retrieveData(const QString& type, QMetaType as) const override {
        if (type == type_) return bytes_;
        if (type != qtImage) return {};
        ++const_cast<AnotherProgramsOffer*>(this)->decodesAsked;
        if (as.id() == QMetaType::QImage) return QImage::fromData(bytes_);
        return bytes_;
    }

private:
    QString type_;
    QByteArray bytes_;
};

// Stands for the reading program: keeps what it was handed and refuses it,
// as the program refuses every format it does not read.
class ReaderStandIn final : public ImageCodec {
public:
    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data, std::int64_t) const override {
        keep(data);
        return std::nullopt;
    }
    bool decodeRows(std::span<const std::uint8_t> data, std::int64_t, const GrayRowSink& sink) const override {
        keep(data);
        return sink.refuse(PictureRefusal::notAPicture);
    }
    ReadResult<DecodedColor> readColour(std::span<const std::uint8_t> data, std::int64_t) const override {
        keep(data);
        return PictureRefusal::notAPicture;
    }
    ReadResult<UprightPicture> readUpright(std::span<const std::uint8_t> data, int) const override {
        keep(data);
        return PictureRefusal::notAPicture;
    }
    ReadResult<PictureFacts> readFacts(std::span<const std::uint8_t> data, std::int64_t) const override {
        keep(data);
        return PictureRefusal::notAPicture;
    }
    bool boundsItsDecode() const override { return true; }
    std::vector<QByteArray> handed() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return handed_;
    }

private:
    void keep(std::span<const std::uint8_t> data) const {
        const std::lock_guard<std::mutex> hold(lock_);
        handed_.emplace_back(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    }
    mutable std::mutex lock_;
    mutable std::vector<QByteArray> handed_;
};

QByteArray bigEndian(std::uint32_t v) {
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}
QByteArray littleEndian16(std::uint16_t v) { return QByteArray(1, char(v)) + char(v >> 8); }
QByteArray littleEndian32(std::uint32_t v) { return littleEndian16(std::uint16_t(v)) + littleEndian16(std::uint16_t(v >> 16)); }

// An icon of one 1 × 1 PNG whose text chunk declares 2 GB it does not hold:
// libpng takes the memory for it before it finds the bytes missing.
QByteArray iconOfAHugeTextChunk() {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QByteArray header = QByteArray("IHDR") + bigEndian(1) + bigEndian(1) + QByteArray("\x08\x00\x00\x00\x00", 5);
    png += bigEndian(13) + header + bigEndian(0);
    png += bigEndian(2'000'000'000) + QByteArray("tEXtComment") + QByteArray(1, '\0') + QByteArray(16, 'x');
    QByteArray ico = littleEndian16(0) + littleEndian16(1) + littleEndian16(1);
    ico += QByteArray("\x01\x01\x00\x00", 4) + littleEndian16(1) + littleEndian16(32) +
           littleEndian32(std::uint32_t(png.size())) + littleEndian32(22);
    return ico + png;
}

// A network graphic declaring a frame of 16384 × 16384, and nothing more.
QByteArray mngOfAHugeFrame() {
    QByteArray mng("\x8aMNG\r\n\x1a\n", 8);
    const QByteArray header = QByteArray("MHDR") + bigEndian(16384) + bigEndian(16384) + bigEndian(1) + bigEndian(0) +
                              bigEndian(0) + bigEndian(0) + bigEndian(0x41);
    mng += bigEndian(28) + header + bigEndian(0);
    return mng + bigEndian(0) + QByteArray("MEND") + bigEndian(0);
}

struct Offer {
    const char* type;
    QByteArray bytes;
};

std::vector<Offer> hostileOffers() {
    return {
        {"image/ico", iconOfAHugeTextChunk()},
        {"image/mng", mngOfAHugeFrame()},
        {"image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg' width='8000' height='8000'>"
                          "<rect width='8000' height='8000' fill='black'/></svg>"},
        {"image/x-xpm", "/* XPM */\nstatic char* p[] = {\"8000 8000 1 1\", \"a c #000000\", \"a\"};\n"},
        {"image/tga", QByteArray("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x1f\x40\x1f\x20\x08", 18) +
                          QByteArray(64, '\0')},
    };
}

// Megabytes the process held at most since the mark was reset to what it holds now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct OfferedPicturesWindow : ::testing::Test {
    ShellHarness h;
    std::shared_ptr<const ImageCodec> previous = ImageCodec::current();
    std::shared_ptr<ReaderStandIn> reader = std::make_shared<ReaderStandIn>();
    OfferedPicturesWindow() {
        ImageCodec::install(reader);
        h.show();
        h.window().resize(1280, 800);
        h.window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&h.window()));
        settle(8);
        // Whatever the launch shows first is put away.
        if (QDialog* first = h.window().presentations().currentSheet()) first->reject();
        settle(8);
    }
    ~OfferedPicturesWindow() override {
        QGuiApplication::clipboard()->clear();
        settle();
        ImageCodec::install(previous);
    }
    AppModel& m() { return h.m(); }
};

// Each door, each offer: the offer's bytes reach the reader once, untouched;
// Qt's image of them is never asked for; the window takes well under 256 MB
// for it. `paste` pastes in the window and waits until the door is done.
template <class Paste>
void expectHandedToTheReader(OfferedPicturesWindow& w, const char* door, Paste paste, QWidget* shown) {
    for (const Offer& o : hostileOffers()) {
        SCOPED_TRACE(std::string(door) + ", " + o.type);
        auto* offer = new AnotherProgramsOffer(o.type, o.bytes);
        QGuiApplication::clipboard()->setMimeData(offer);
        settle();
        const std::size_t handedBefore = w.reader->handed().size();
        const double before = statusMegabytes("VmRSS:");
        resetPeak();
        QElapsedTimer mainThread;
        mainThread.start();
        paste();
        const qint64 pasteMs = mainThread.elapsed();
        const double peak = statusMegabytes("VmHWM:");
        EXPECT_EQ(offer->decodesAsked.load(), 0);
        const std::vector<QByteArray> handed = w.reader->handed();
        ASSERT_GT(handed.size(), handedBefore);
        for (std::size_t i = handedBefore; i < handed.size(); ++i) EXPECT_EQ(handed[i], o.bytes) << i;
        EXPECT_LT(peak - before, 256) << "the paste took " << pasteMs << " ms on the main thread";
        EXPECT_TRUE(w.m().document().project().images->empty());
        // What the user is told of a picture the reader refuses.
        if (std::string(o.type) == "image/ico") {
            settle(8);
            QDir().mkpath(QUARN_SCREENSHOT_DIR);
            EXPECT_TRUE(shown->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/offered-icon-" + door + ".png"));
        }
    }
}

TEST_F(OfferedPicturesWindow, CtrlVOnTheCanvasHandsTheOfferedBytesToTheReader) {
    auto* canvas = h.window().findChild<CanvasView*>("canvas");
    ASSERT_NE(canvas, nullptr);
    expectHandedToTheReader(*this, "canvas", [&] {
        // The last alert put away, and the canvas given the keys again.
        m().messages().setAlert(std::nullopt);
        h.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window()));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->rect().center());
        settle();
        ASSERT_TRUE(canvas->hasFocus());
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil(m(), [&] { return !m().editing().placingPicture() && m().messages().alert(); }, 5));
        EXPECT_EQ(m().messages().alert()->title, "Couldn't place the picture");
    }, &h.window());
}

TEST_F(OfferedPicturesWindow, TheTraceSheetsPasteHandsTheOfferedBytesToTheReader) {
    m().view().setSheetShown(ViewRequests::Sheet::imageTrace, true);
    settle(8);
    QDialog* sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    auto* paste = sheet->findChild<QPushButton*>("trace.paste");
    ASSERT_NE(paste, nullptr);
    expectHandedToTheReader(*this, "trace-sheet", [&] {
        paste->click();
        settle();
    }, sheet);
    sheet->reject();
    settle(8);
}

} // namespace
