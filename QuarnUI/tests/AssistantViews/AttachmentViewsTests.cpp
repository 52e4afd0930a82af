/*
 * Drives the attachment chip, the tray and the reference-images field the way a user would:
 * clicking their buttons, handing them mime data and sending paste keys. Loading runs in two
 * stages, a job given to the field's worker and then a merge through the main thread's event loop,
 * so tests run the event loop between a drop, paste or pick and the check of its result. Some
 * tests swap in a worker that runs jobs at once or holds them for the test to release, and one
 * keeps the default worker. The clipboard and the active window are shared by the whole process,
 * so tests that paste set both first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnUI/tests/fixtures/TestPictures.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

using Bytes = ChatAttachment::Bytes;

QByteArray pngBytes(int w, int h) { return testing::solidPng(w, h); }

// Fills in the attachment by hand instead of going through the loader. Each call draws a fresh id,
// so two pictures stay distinct to id-based removal even when they share a name.
ChatAttachment picture(const std::string& name) {
    const QByteArray png = pngBytes(30, 20);
    ChatAttachment a;
    a.id = Uuid::random();
    a.name = name;
    a.kind = ChatAttachment::Kind::image;
    a.mimeType = "image/png";
    a.data = Bytes(png.begin(), png.end());
    return a;
}

// A one-page PDF with one line of text, its cross-reference table computed.
std::string smallPdf() {
    // The /Length entry below is computed from this string, 38 bytes as it stands, so the text can
    // change without a second edit.
    const std::string stream = "BT /F1 12 Tf 10 50 Td (Cut list) Tj ET";
    // Position sets the object number: index 0 is written as "1 0 obj". References such as "2 0 R"
    // and the trailer's "/Root 1 0 R" rely on this order, so moving an entry means renumbering
    // them.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the first digit of its number. The
        // header is 9 bytes long, which makes the first offset 9.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The count is one more than the objects, here 6, because the table starts with the free entry
    // for object 0.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a
        // space, the letter, a space and the newline. The space before the newline is part of that
        // count. Offset 9 becomes "0000000009 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // startxref gives the position of the word "xref", recorded before the table was appended;
    // readers start there to find the objects.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Does nothing unless QUARN_SCREENSHOT_DIR is defined at build time. The result of saving is
// ignored, so a failed write never fails a test.
void saveShot(QWidget& w, const char* name) {
#ifdef QUARN_SCREENSHOT_DIR
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    w.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/" + name + ".png");
#else
    (void)w;
    (void)name;
#endif
}

class AttachmentViewsTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite. The application comes first because Qt widgets cannot be
    // constructed without one.
    static void SetUpTestSuite() {
        testing::guiTestApp();
        ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
    }

    // Runs dropped loads at once, on this thread, posting the result as the
    // real worker does.
    static void inline_(ReferenceImagesField& field) {
        field.setWorker([](std::function<void()> job) { job(); });
    }

    // New for each test, so queued files and recorded panels do not carry over. As a fixture
    // member it outlives the fields created inside a test body.
    testing::ScriptedDialogs dialogs_;
};

TEST_F(AttachmentViewsTest, ChipsShowThumbnailOrSymbolAndStayNarrow) {
    const std::string longName = "a very long file name for a reference picture of the oak sign.png";
    // Its thumbnail made as the loader reads it.
    const QByteArray png = pngBytes(30, 20);
    auto loaded = ChatAttachmentLoader::image(Bytes(png.begin(), png.end()), longName);
    // Stops here if the loader returned its other alternative, since std::get would then throw.
    ASSERT_TRUE(std::holds_alternative<ChatAttachment>(loaded));
    AttachmentChip chip = AttachmentChip::of(std::get<ChatAttachment>(loaded));
    ASSERT_TRUE(chip.thumbnail);
    ASSERT_TRUE(chip.picture);
    EXPECT_EQ(chip.picture->width, 30);
    bool removed = false;
    AttachmentChipView view(chip, [&] { removed = true; }, false);
    view.show();
    EXPECT_TRUE(view.showsThumbnail());
    EXPECT_LE(view.width(), AttachmentChipView::maxWidth);
    const auto* name = view.findChild<QLabel*>("chipName");
    ASSERT_TRUE(name);
    // U+2026 is the single ellipsis character. Only the label is shortened; the tooltip checked
    // below still carries the full name.
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(".png")) << "shortened in the middle, the extension kept";
    EXPECT_TRUE(name->text().startsWith("a very"));
    auto* remove = view.findChild<QToolButton*>("chipRemove");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip().toStdString(), "Remove " + longName);
    EXPECT_EQ(remove->accessibleName(), remove->toolTip());
    remove->click();
    EXPECT_TRUE(removed);

    // Without pixels the kind's symbol shows.
    chip.picture = nullptr;
    AttachmentChipView broken(chip, nullptr, false);
    EXPECT_FALSE(broken.showsThumbnail());
    EXPECT_EQ(broken.findChild<QToolButton*>("chipRemove"), nullptr);
}

TEST_F(AttachmentViewsTest, TheFieldCountsAddsAndRemovesByID) {
    ReferenceImagesField field(dialogs_);
    inline_(field);
    int changes = 0;
    field.onChanged = [&] { ++changes; };
    field.resize(380, 200);
    field.show();
    const auto* counter = field.findChild<QLabel*>("referenceCounter");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->text(), "Reference images (optional): attach, drop or paste pictures to work from.");

    const auto first = picture("first.png");
    field.add({first});
    EXPECT_EQ(counter->text(), "1 reference image");
    field.add({picture("second.png")});
    EXPECT_EQ(counter->text(), "2 reference images");
    // One notification for each add call.
    EXPECT_EQ(changes, 2);

    // A PDF dropped as a file ends in its issue.
    QTemporaryDir dir;
    const std::string pdfPath = (std::filesystem::path(dir.path().toStdString()) / "plan.pdf").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the drop reads it.
    std::ofstream(pdfPath, std::ios::binary) << smallPdf();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(pdfPath))});
    field.drop(drop);
    EXPECT_TRUE(field.issues().empty()) << "merged on the main thread, through the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(field.issues().size(), 1u);
    EXPECT_EQ(field.issues()[0].message, "plan.pdf: only images can be used here.");
    EXPECT_EQ(field.issues()[0].name, "plan.pdf");
    saveShot(field, "reference-images-field");

    // One remove action for both: the chip's id and the issue's id.
    auto* dismiss = field.findChild<QToolButton*>("issueDismiss");
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_TRUE(field.issues().empty());
    EXPECT_EQ(field.images().size(), 2u);
    QCoreApplication::processEvents(); // the tray's old rows go
    QToolButton* removeFirst = nullptr;
    // The remove buttons share one object name, so the tooltip is what tells them apart.
    for (auto* b : field.findChildren<QToolButton*>("chipRemove"))
        if (b->toolTip() == "Remove first.png") removeFirst = b;
    ASSERT_TRUE(removeFirst);
    removeFirst->click();
    ASSERT_EQ(field.images().size(), 1u);
    EXPECT_EQ(field.images()[0].name, "second.png");
    EXPECT_EQ(counter->text(), "1 reference image");
}

TEST_F(AttachmentViewsTest, ThePasteKeyTakesPicturesAndLeavesTextToTheField) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    // The field sits beside the line edit, which holds the focus. The paste key is therefore sent
    // to another widget, and the field has to pick it up from there.
    auto* field = new ReferenceImagesField(dialogs_, &window);
    column->addWidget(edit);
    column->addWidget(field);
    inline_(*field);
    window.show();
    window.activateWindow();
    // activateWindow() only asks the window system, which may answer later or not at all. This
    // sets Qt's own record at once.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    field->setPasteActive(true);

    // Allocated with new because the clipboard takes ownership in setMimeData(). The data passed
    // to drop() stays on the stack.
    auto* copied = new QMimeData;
    copied->setData("image/png", pngBytes(12, 8));
    QApplication::clipboard()->setMimeData(copied);
    // Tried first with the picture already on the clipboard, so an empty result can only come from
    // the extra modifier.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->images().empty()) << "Ctrl+Shift+V is not the paste key here";
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(field->images().empty()) << "decoded off the main thread, merged through the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(field->images().size(), 1u);
    EXPECT_EQ(field->images()[0].name, "Pasted image.png");
    EXPECT_TRUE(edit->text().isEmpty()) << "the field received nothing";

    QApplication::clipboard()->setText("plain words");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->images().size(), 1u);
    EXPECT_EQ(edit->text(), "plain words");

    // Unsupported: only the note, and neither drops nor pastes are taken.
    field->setSupported(false);
    EXPECT_FALSE(field->acceptDrops());
    EXPECT_TRUE(field->findChild<QLabel*>("referenceNote")->isVisible());
    EXPECT_EQ(field->findChild<QLabel*>("referenceNote")->text(),
              "Reference images work with Google Gemini (Settings › AI Images).");
    EXPECT_FALSE(field->findChild<QLabel*>("referenceCounter")->isVisible());
    // The setText() call above replaced the clipboard's contents and with them the earlier mime
    // object, so a new one is needed.
    auto* again = new QMimeData;
    again->setData("image/png", pngBytes(12, 8));
    QApplication::clipboard()->setMimeData(again);
    edit->clear();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QMimeData dropped;
    dropped.setData("image/png", pngBytes(12, 8));
    // Calling drop() directly bypasses the acceptDrops flag, so the method itself has to refuse.
    // The one image left is the earlier paste, which survives the switch to unsupported.
    field->drop(dropped);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->images().size(), 1u) << "neither a paste nor a drop is taken";
    saveShot(window, "reference-images-unsupported");
}

TEST_F(AttachmentViewsTest, TheTrayShowsOnlyWhatItHas) {
    std::vector<Uuid> removed;
    AttachmentTray tray([&](const Uuid& id) { removed.push_back(id); });
    tray.setContents({}, {});
    EXPECT_TRUE(tray.isHidden());
    AttachmentIssue issue{Uuid::random(), "", "One message can carry at most 10 files."};
    tray.setContents({}, {issue});
    tray.show();
    EXPECT_TRUE(tray.isVisible());
    EXPECT_FALSE(tray.findChild<QWidget*>("chipScroller")->isVisible()) << "no empty scroller";
    auto* message = tray.findChild<QLabel*>("issueMessage");
    ASSERT_TRUE(message);
    // A QLabel guesses the format by default, so a message containing markup could be rendered as
    // rich text.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    tray.findChild<QToolButton*>("issueDismiss")->click();
    // Comparing with a one-element list checks both the id and that the callback ran exactly once.
    EXPECT_EQ(removed, std::vector{issue.id});
}

TEST_F(AttachmentViewsTest, APasteInAnotherWindowIsLeftAlone) {
    QWidget mine, other;
    auto* field = new ReferenceImagesField(dialogs_, &mine);
    inline_(*field);
    auto* elsewhere = new QLineEdit(&other);
    mine.show();
    other.show();
    QApplication::setActiveWindow(&mine);
    field->setPasteActive(true); // notes this window
    auto* copied = new QMimeData;
    copied->setData("image/png", pngBytes(12, 8));
    QApplication::clipboard()->setMimeData(copied);
    QTest::keyClick(elsewhere, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->images().empty());
    // Same clipboard and same key, now in the field's own window. It shows that the picture was
    // usable and that the window made the difference above.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->images().size(), 1u);
}

TEST_F(AttachmentViewsTest, LoadsFinishingOutOfTurnMergeInTheOrderTheyCame) {
    QTemporaryDir dir;
    std::vector<QUrl> urls;
    for (const char* name : {"one.png", "two.png"}) {
        const auto path = std::filesystem::path(dir.path().toStdString()) / name;
        const QByteArray png = pngBytes(10, 10);
        std::ofstream(path, std::ios::binary).write(png.constData(), png.size());
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    }
    ReferenceImagesField field(dialogs_);
    std::vector<std::function<void()>> held;
    field.setWorker([&](std::function<void()> job) { held.push_back(std::move(job)); });
    // One drop per file, so each becomes a job of its own that can be finished separately.
    for (const auto& url : urls) {
        QMimeData drop;
        drop.setUrls({url});
        field.drop(drop);
    }
    ASSERT_EQ(held.size(), 2u);
    // The later job finishes first. Its result is held back, and once the first job is done a
    // single pass of the event loop merges both in drop order.
    held[1]();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field.images().empty()) << "the second waits for the first";
    held[0]();
    QCoreApplication::processEvents();
    ASSERT_EQ(field.images().size(), 2u);
    EXPECT_EQ(field.images()[0].name, "one.png");
    EXPECT_EQ(field.images()[1].name, "two.png");
}

TEST_F(AttachmentViewsTest, TheDefaultWorkerHandsTheResultBackToTheMainThread) {
    ReferenceImagesField field(dialogs_);
    QMimeData drop;
    drop.setData("image/png", pngBytes(16, 16));
    bool onMain = false;
    // onMain starts out false, so the check at the end also fails if this callback never runs.
    field.onChanged = [&] { onMain = QThread::currentThread() == qApp->thread(); };
    field.drop(drop);
    // The default worker finishes at an unknown moment, so this waits on a condition instead of
    // running the event loop once. If the wait runs out, the size check below fails.
    testing::settleUntil([&] { return !field.images().empty(); }, 10'000);
    ASSERT_EQ(field.images().size(), 1u);
    // Raw image data has no file name, so the field supplies one by route: this for a drop,
    // "Pasted image.png" for a paste.
    EXPECT_EQ(field.images()[0].name, "Dropped image.png");
    EXPECT_TRUE(onMain);
}

TEST_F(AttachmentViewsTest, ThePaperClipReadsThePickedFiles) {
    QTemporaryDir dir;
    const auto path = std::filesystem::path(dir.path().toStdString()) / "board.png";
    const QByteArray png = pngBytes(20, 20);
    std::ofstream(path, std::ios::binary).write(png.constData(), png.size());
    ReferenceImagesField field(dialogs_);
    std::vector<std::function<void()>> held;
    field.setWorker([&](std::function<void()> job) { held.push_back(std::move(job)); });
    // The answer for the next file dialog. The first click uses it up, so the second click finds
    // none and counts as cancelled.
    dialogs_.files.push_back(path.string());
    auto* clip = field.findChild<QToolButton*>("attachButton");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->toolTip(), "Attach reference images (or drop or paste them)");
    EXPECT_EQ(clip->accessibleName(), "Attach files");
    clip->click();
    EXPECT_FALSE(clip->isEnabled()) << "the clip waits while the files load";
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    QCoreApplication::processEvents();
    EXPECT_TRUE(clip->isEnabled());
    ASSERT_EQ(field.images().size(), 1u);
    EXPECT_EQ(field.images()[0].name, "board.png");
    // Calling back() on an empty list is undefined, so the test stops here if no panel was
    // recorded.
    ASSERT_FALSE(dialogs_.panels.empty());
    EXPECT_EQ(dialogs_.panels.back().message, "Choose reference images");
    EXPECT_EQ(dialogs_.panels.back().acceptLabel, "Attach");
    clip->click(); // cancelled: nothing changes
    // Finished jobs are not removed from the list, so a size of 1 means the second click started
    // no new load.
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(field.images().size(), 1u);
}

} // namespace
} // namespace quarn
