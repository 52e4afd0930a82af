/*
 * Checks a label that shortens its shown text to the room it has while keeping the full text.
 * text() is what is displayed and fullText() what was set; size hints are measured from the
 * latter, so the label can grow back. One test goes through widths and elide modes, the other sets
 * a new text at a fixed size.
 */
#include <gtest/gtest.h>

#include "FormWidgetsApp.h"

#include "QuarnKit/Widgets/ElidingLabel.h"

#include <QFontMetrics>

using namespace quarn;

namespace {

const QString caption = QStringLiteral("Showing 2 toolpaths. Drag to orbit, scroll to zoom.");

TEST(ElidingLabel, ShortensToItsWidthAndGivesTheWholeTextBack) {
    testing_support::formWidgetsApp();
    struct Case {
        const char* name;
        Qt::TextElideMode mode;
        int width;
        bool whole;
    };
    const Case cases[] = {
        {"room enough", Qt::ElideRight, 600, true},
        {"cut at the end", Qt::ElideRight, 140, false},
        {"cut in the middle", Qt::ElideMiddle, 140, false},
        {"hardly any room", Qt::ElideRight, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElidingLabel label(nullptr, c.mode);
        label.setContentsMargins(6, 6, 6, 6);
        label.setFullText(caption);
        label.resize(c.width, label.sizeHint().height());
        // Qt holds back the resize event of a hidden widget until it is shown, so showing the
        // label brings the new width into effect.
        label.show();
        // The margins count against the room: a label 140 wide has at most 128 left for text.
        const int room = label.contentsRect().width();
        EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), room) << label.text().toStdString();
        EXPECT_EQ(label.fullText(), caption);
        EXPECT_TRUE(label.property("elides").toBool());
        if (c.whole) {
            EXPECT_EQ(label.text(), caption);
            continue;
        }
        const QString shown = label.text();
        ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        // The ellipsis splits the shown text. What stands before it must open the caption; in a
        // very narrow label that part may be empty, which also passes.
        const QString head = shown.section(QChar(0x2026), 0, 0);
        EXPECT_TRUE(caption.startsWith(head)) << shown.toStdString();
        if (c.mode == Qt::ElideMiddle) {
            EXPECT_TRUE(caption.endsWith(shown.section(QChar(0x2026), 1)));
        }
        // Widened again, the whole text comes back.
        label.resize(label.sizeHint());
        EXPECT_EQ(label.text(), caption);
    }
}

TEST(ElidingLabel, AsksForTheWholeTextAndANewTextElidesAtOnce) {
    testing_support::formWidgetsApp();
    ElidingLabel label;
    label.setFullText("Short");
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance("Short"));
    EXPECT_LT(label.minimumSizeHint().width(), label.fontMetrics().horizontalAdvance(caption));
    label.resize(120, 20);
    // This label is never shown, so no resize event arrives and setFullText itself has to elide.
    label.setFullText(caption);
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.contentsRect().width());
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(caption));
}

} // namespace
