/*
 * Drives the post processors sheet, its editor form and the settings pane as a user would, by
 * clicking widgets found by object name, and checks the result in the widgets and in the stored
 * posts. Most sheet tests go through PostsSheetHarness: posts are saved to its model, open()
 * builds a sheet over that model, and edits replace the sheet's draft. Answers to a question are
 * queued before the click that raises it. Two tests go further out: one feeds template previews to
 * an installed interpreter, the other saves screenshots.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Post/PostSamples.h"
#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/model/CustomPostsModel.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/sheets/PostEditorForm.h"
#include "QuarnUI/sheets/PostProcessorsSheet.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Everything but the id and name is a blank post's. The sheet knows such a post by a prefixed id:
// one stored as "a1" is selected as "custom-a1" and has the row "row.custom-a1".
CustomPost storedPost(const std::string& id, const std::string& name) {
    CustomPost p = CustomPost::blank();
    p.id = id;
    p.name = name;
    return p;
}

// A model whose custom posts go into the shared registry; they leave it again afterwards.
struct PostsSheetHarness {
    // Declared first because members are initialised in order: the application must exist before
    // the model harness and any widget are made.
    bool ready = (shellApp(), true);
    ModelHarness h;
    std::unique_ptr<PostProcessorsSheet> sheet;

    // The sheet goes first, while the model it was built on is still alive, as members are
    // destroyed only after this body. The shared registry outlives the test, so it is then given
    // an empty list, or the next test would find these posts in it.
    ~PostsSheetHarness() {
        sheet.reset();
        CustomPosts::install({}, PostProcessorRegistry::shared());
    }
    // May be called again: the new sheet replaces the old one, so widget pointers taken from the
    // earlier sheet are dead afterwards. Without an id the sheet chooses its own selection.
    void open(std::optional<std::string> initial = std::nullopt) {
        sheet = std::make_unique<PostProcessorsSheet>(h.m().plugins(), h.m().dialogs(), h.m().stores(), h.m(), std::move(initial));
        sheet->show();
        settle();
    }
    QToolButton* row(const std::string& id) const { return sheet->findChild<QToolButton*>(QString::fromStdString("row." + id)); }
    // Needs a selected custom post: with a built-in selected there is no draft to copy from. The
    // other fields keep their unsaved values.
    void editName(const std::string& name) {
        CustomPost d = *sheet->draft();
        d.name = name;
        sheet->setDraft(d);
    }
};

TEST(PostProcessorsSheet, OpeningPicksAlphaOrTheFirstBuiltIn) {
    PostsSheetHarness s;
    s.open();
    const auto builtins = s.sheet->builtins();
    ASSERT_FALSE(builtins.empty());
    EXPECT_EQ(s.sheet->selection(), builtins.front().id);
    EXPECT_FALSE(s.sheet->draft().has_value());
    ASSERT_NE(s.sheet->duplicateButton(), nullptr) << "the read-only pane of a built-in";

    // Saved in the opposite order to the one expected, so that picking Alpha cannot come from the
    // order of saving.
    s.h.m().stores().customPosts().save(storedPost("b1", "beta"));
    s.h.m().stores().customPosts().save(storedPost("a1", "Alpha"));
    s.open();
    EXPECT_EQ(s.sheet->selection(), "custom-a1");
    ASSERT_TRUE(s.sheet->draft().has_value());
    EXPECT_EQ(s.sheet->draft()->name, "Alpha");
    ASSERT_NE(s.row("custom-b1"), nullptr);
    EXPECT_EQ(s.row("custom-b1")->text(), "beta .nc");
}

// From the main window the sheet opens on the post the job writes with, not on
// the first in the list; a job that writes none opens as a bare sheet does.
TEST(PostProcessorsSheet, TheMainWindowsSheetOpensOnTheJobsPost) {
    registerJobSheets(true);
    const SheetRegistry::Factory* factory = SheetRegistry::factory(ViewRequests::Sheet::postProcessors);
    ASSERT_TRUE(factory);
    struct Case {
        const char* name;
        std::function<void(Project&)> job;
        std::optional<std::string> opensOn; // none: as the bare sheet opens
    };
    // Alpha is stored in every case and is what a bare sheet picks, so "custom-b1" can only come
    // from the job. The missing post sets millimeters too, so its fallback is the same "grbl-mm"
    // as when the job names no post.
    const Case cases[] = {
        {"the machine's own post", [](Project& p) { p.job.units = Units::millimeters; }, "grbl-mm"},
        {"a post the job names",
         [](Project& p) {
             p.job.units = Units::millimeters;
             p.job.routerPostID = "shark-inch";
         },
         "shark-inch"},
        {"one of the user's posts, not the first", [](Project& p) { p.job.routerPostID = "custom-b1"; }, "custom-b1"},
        {"a named post this computer lacks",
         [](Project& p) {
             p.job.units = Units::millimeters;
             p.job.routerPostID = "gone-post";
         },
         "grbl-mm"},
        {"no router work", [](Project& p) { p.job.noRouter = true; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostsSheetHarness s;
        s.h.m().stores().customPosts().save(storedPost("a1", "Alpha"));
        s.h.m().stores().customPosts().save(storedPost("b1", "beta"));
        s.h.m().document().mutate("Job", c.job);
        // No parent is passed, so this pointer is the sheet's only owner. It is declared after the
        // harness and so destroyed before the model the sheet uses.
        std::unique_ptr<QDialog> made((*factory)(s.h.m(), nullptr));
        auto* sheet = qobject_cast<PostProcessorsSheet*>(made.get());
        ASSERT_TRUE(sheet);
        sheet->show();
        settle();
        // A second, bare sheet on the same model supplies the expected selection for a job without
        // router work, so that case does not repeat the rule for the default.
        s.open();
        const std::optional<std::string> bare = s.sheet->selection();
        ASSERT_TRUE(bare);
        EXPECT_EQ(sheet->selection(), c.opensOn.value_or(*bare));
        // Only "custom-b1" gets here, hence the fixed name; another custom case would need its
        // own.
        if (c.opensOn && c.opensOn->starts_with("custom-")) {
            ASSERT_TRUE(sheet->draft());
            EXPECT_EQ(sheet->draft()->name, "beta");
        }
    }
}

TEST(PostProcessorsSheet, LeavingSavesValidEditsAndAsksOnlyAboutInvalidOnes) {
    PostsSheetHarness s;
    s.h.m().stores().customPosts().save(storedPost("a1", "Alpha"));
    s.h.m().stores().customPosts().save(storedPost("b1", "beta"));
    s.open();
    s.editName("Alpha renamed");
    s.row("custom-b1")->click();
    settle();
    EXPECT_TRUE(s.h.dialogs.asked.empty());
    EXPECT_EQ(s.sheet->selection(), "custom-b1");
    EXPECT_EQ(s.h.m().stores().customPosts().post("a1")->name, "Alpha renamed");
    ASSERT_NE(s.row("custom-a1"), nullptr);
    EXPECT_EQ(s.row("custom-a1")->text(), "Alpha renamed .nc");

    // A cleared name cannot be saved: Keep Editing stays, Discard moves on.
    s.editName("");
    // The answer is queued first because the question is asked and answered inside the click. Here
    // 1 keeps editing and 0, further down, discards.
    s.h.dialogs.answers = {1};
    s.row("custom-a1")->click();
    // The whole list is compared, so this also shows that nothing was asked earlier.
    ASSERT_EQ(s.h.dialogs.asked, std::vector<std::string>{"Discard your changes?"});
    EXPECT_EQ(s.h.dialogs.messages.back(), "Give the post processor a name.");
    EXPECT_EQ(s.sheet->selection(), "custom-b1");
    EXPECT_EQ(s.sheet->draft()->name, "");
    s.h.dialogs.answers = {0};
    s.row("custom-a1")->click();
    EXPECT_EQ(s.sheet->selection(), "custom-a1");
    // The discarded empty name never reached the store.
    EXPECT_EQ(s.h.m().stores().customPosts().post("b1")->name, "beta");
}

TEST(PostProcessorsSheet, SaveBarFollowsTheCleanedCopy) {
    PostsSheetHarness s;
    s.h.m().stores().customPosts().save(storedPost("a1", "Alpha"));
    s.open();
    EXPECT_FALSE(s.sheet->saveButton()->isEnabled());
    // Cleaning turns this back into "Alpha", the stored name, so there is nothing to save or
    // revert.
    s.editName("  Alpha  ");
    EXPECT_FALSE(s.sheet->saveButton()->isEnabled()) << "blanks that cleaning removes are no change";
    EXPECT_FALSE(s.sheet->revertButton()->isEnabled());
    s.editName("Alpha 2");
    EXPECT_TRUE(s.sheet->saveButton()->isEnabled());
    EXPECT_TRUE(s.sheet->revertButton()->isEnabled());
    s.sheet->saveButton()->click();
    EXPECT_FALSE(s.sheet->saveButton()->isEnabled());
    EXPECT_EQ(s.h.m().stores().customPosts().post("a1")->name, "Alpha 2");

    // This draft differs from the stored post and still has a name, so only its size can keep Save
    // disabled: the header alone is 5000 characters against a limit of 4096 bytes.
    CustomPost big = *s.sheet->draft();
    big.header = std::string(5000, 'x');
    s.sheet->setDraft(big);
    EXPECT_FALSE(s.sheet->saveButton()->isEnabled());
    ASSERT_NE(s.sheet->findChild<QWidget*>("notSaved"), nullptr);
    EXPECT_EQ(s.sheet->sizeText(), QString("%1 of 4096 bytes").arg(big.cleaned().byteCount()));

    // The preview follows the unsaved copy.
    const auto* preview = s.sheet->findChild<QPlainTextEdit*>("preview");
    ASSERT_NE(preview, nullptr);
    // The expected text is built from the cleaned draft, so the preview must keep up even with a
    // draft too large to save.
    EXPECT_EQ(preview->toPlainText().toStdString(), CustomPostSample::gcode(PostProcessor(big.cleaned())));
}

TEST(PostProcessorsSheet, DuplicatesAndTheLimit) {
    PostsSheetHarness s;
    s.open();
    const PostProcessor first = s.sheet->builtins().front();
    s.sheet->duplicateButton()->click();
    ASSERT_TRUE(s.sheet->draft().has_value());
    const std::string copy = s.sheet->draft()->name;
    EXPECT_TRUE(copy.ends_with(" copy")) << copy;
    // Duplicating selected the copy, so the built-in is selected again; its second copy then meets
    // a taken name and gets " 2".
    s.row(first.id)->click();
    s.sheet->duplicateButton()->click();
    EXPECT_EQ(s.sheet->draft()->name, copy + " 2");

    // Two copies exist already and i runs from 2 to 48, adding 47 more: 49 in all, one short of
    // the limit. The equal names do no harm, since the ids differ.
    for (int i = 2; i < 49; ++i)
        s.h.m().stores().customPosts().add(storedPost("n" + std::to_string(i), "Post"));
    settle();
    ASSERT_EQ(s.h.m().stores().customPosts().posts().size(), 49u);
    EXPECT_TRUE(s.sheet->templateMenuButton()->isEnabled());
    QAction* blank = nullptr;
    for (QAction* a : s.sheet->templateMenuButton()->menu()->actions())
        if (a->objectName() == "template.blank") blank = a;
    ASSERT_NE(blank, nullptr);
    blank->trigger();
    settle();
    EXPECT_EQ(s.h.m().stores().customPosts().posts().size(), 50u);
    EXPECT_FALSE(s.sheet->templateMenuButton()->isEnabled());
    EXPECT_EQ(s.sheet->templateMenuButton()->toolTip(), "You have 50 post processors, the most Tavren keeps");
}

TEST(PostEditorForm, DerivedRows) {
    shellApp();
    CustomPost post = storedPost("f1", "Form");
    // The form keeps no post of its own here: it reads and writes this local one through the two
    // callbacks, so the post must be declared before the form and outlive it.
    PostEditorForm form([&]() -> const CustomPost& { return post; }, [&](CustomPost p) { post = std::move(p); });
    form.show();
    settle();
    auto* feed = form.findChild<QCheckBox*>("post.feedOnRapids");
    feed->click();
    EXPECT_EQ(post.rapidFeed, 2100);
    auto* rapid = form.findChild<QLineEdit*>("post.rapidFeed");
    ASSERT_TRUE(rapid->isVisibleTo(&form));
    // Typed feeds are held between 1 and 100000: 0 and -7 become 1, 250000 becomes 100000, and
    // 3000 stays.
    for (auto [typed, stored] : {std::pair{"0", 1}, std::pair{"-7", 1}, std::pair{"250000", 100000}, std::pair{"3000", 3000}}) {
        rapid->setText(typed);
        // Setting the text from code does not emit this signal, so it is sent by hand to make the
        // form take the value.
        Q_EMIT rapid->editingFinished();
        EXPECT_EQ(post.rapidFeed, stored) << typed;
    }
    feed->click();
    EXPECT_FALSE(post.rapidFeed.has_value());
    EXPECT_FALSE(rapid->isVisibleTo(&form));

    form.findChild<QCheckBox*>("post.cncWait")->click();
    EXPECT_EQ(post.spinUpMs, 5000);
    EXPECT_EQ(form.findChild<QLabel*>("post.waitLabel")->text(), "Wait 5 s after starting");
    // One step is half a second, 5000 ms to 4500 ms, and the label shows a decimal only when there
    // is one.
    form.findChild<QDoubleSpinBox*>("post.wait")->stepDown();
    EXPECT_EQ(post.spinUpMs, 4500);
    EXPECT_EQ(form.findChild<QLabel*>("post.waitLabel")->text(), "Wait 4.5 s after starting");
    EXPECT_EQ(PostEditorForm::waitLabel(600000), "Wait 600 s after starting");
    // 0.0005 s is 0.5 ms, which rounds up to 1 rather than down to 0.
    EXPECT_EQ(PostEditorForm::waitMilliseconds(0.0005), 1) << "halves away from zero";
}

TEST(PostProcessorSettingsView, ListsTheUsersPosts) {
    PostsSheetHarness s;
    PostProcessorSettingsView pane(s.h.m().plugins(), s.h.m().dialogs(), s.h.m().stores(), s.h.m());
    EXPECT_NE(pane.findChild<QLabel*>("postsNone"), nullptr);
    // A nameless post can only arrive by sync; it is listed all the same.
    const CustomPost nameless = storedPost("a1", "");
    // Written straight into the synced preferences, past the editor, which refuses an empty name;
    // the reload makes the store read it.
    s.h.m().stores().syncedPrefs().setJSON(nameless.jsonText(), nameless.prefKey());
    s.h.m().stores().customPosts().reload();
    settle();
    const auto rows = pane.findChildren<QLabel*>("postRow");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->text(), " .nc");
}

// LinuxCNC's own interpreter reads the Mach3 and LinuxCNC templates' previews.
TEST(PostProcessorsSheet, TemplatePreviewsParseInRs274) {
    if (!std::filesystem::exists("/usr/bin/rs274")) GTEST_SKIP() << "rs274 is not installed";
    for (const auto& t : CustomPost::templates()) {
        if (!t.id.starts_with("mach3") && !t.id.starts_with("linuxcnc")) continue;
        CustomPost post = t.post;
        post.id = "preview";
        const std::string gcode = CustomPostSample::gcode(PostProcessor(post.cleaned()));
        const ScratchFolder scratch("post-preview");
        const auto file = scratch / (t.id + ".ngc");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the interpreter opens it.
        std::ofstream(file) << gcode;
        // Error output joins the text read below, so a failure shows its reason, and the empty
        // input keeps the program from waiting for keys.
        const std::string command = "/usr/bin/rs274 -g " + file.string() + " 2>&1 </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        const int status = pclose(pipe);
        std::filesystem::remove(file);
        EXPECT_EQ(status, 0) << t.id << "\n" << out;
        // A zero exit status is not taken as enough: the output must also show that the program's
        // end was reached.
        EXPECT_NE(out.find("PROGRAM_END"), std::string::npos) << t.id << " stopped early\n" << out;
    }
}

// Pictures for people to look at: a built-in post and one of the user's, light and dark.
TEST(PostProcessorsSheet, Screenshots) {
    PostsSheetHarness s;
    CustomPost mine = CustomPost::mach3(Units::millimeters);
    mine.id = "shop0001";
    mine.name = "Shop router";
    s.h.m().stores().customPosts().save(mine);
    // The palette belongs to the whole application, so it is put back at the end. The checks
    // between are expectations, which do not leave the test early and skip that.
    const QPalette before = QApplication::palette();
    for (auto [palette, name] : {std::pair{lightPalette(), "light"}, std::pair{darkPalette(), "dark"}}) {
        QApplication::setPalette(palette);
        s.open();
        s.sheet->resize(1000, 720);
        settle();
        EXPECT_TRUE(s.sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/post-processors-custom-" + name + ".png"));
        // The id is given because a bare open would pick the user's post again.
        s.open(s.sheet->builtins().front().id);
        s.sheet->resize(1000, 720);
        settle();
        EXPECT_TRUE(s.sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/post-processors-builtin-" + name + ".png"));
    }
    QApplication::setPalette(before);
}

} // namespace
