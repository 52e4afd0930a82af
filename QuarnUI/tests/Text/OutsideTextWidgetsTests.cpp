/*
 * Checks how outside names are placed in sentences, selectors, item rows and menu rows. Each test
 * makes an OutsideText first and hands it to isolated() or to an outside:: helper, then measures
 * the result with font metrics or looks for the marks around it. Where a selector or item row
 * shortens a name, the whole of it must remain in the tool tip.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QStandardItem>

#include "QuarnUI/look/OutsideTextWidgets.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn::outside_widgets {
namespace {

// Only a name that could turn our words around is isolated in them; any
// other stands as it came, so our sentences read as they always did.
TEST(OutsideTextWidgets, ASentenceIsolatesOnlyWhatCouldTurnItAround) {
    const struct {
        const char* what;
        QString name;
        bool isolated;
    } rows[] = {
        {"letters, digits and signs", QStringLiteral("Pocket 6mm (v2) & more!"), false},
        {"a joined emoji", QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 shop"), false},
        {"Hebrew", QString::fromUtf8("שלום"), true},
        {"Arabic-Indic digits", QString::fromUtf8("\xD9\xA1\xD9\xA2"), true},
        {"a right-to-left override", QString(QChar(0x202E)) + QStringLiteral("abc"), true},
        {"a lone pop of an isolate", QStringLiteral("abc") + QChar(0x2069), true},
        {"a right-to-left letter past the basic plane", QString::fromUcs4(U"\U00010800"), true},
    };
    // An isolated name must carry both marks, and any other must equal its text() exactly. U+10800
    // is stored as a surrogate pair, so its direction shows only when the pair is read as one
    // scalar.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const OutsideText name = OutsideText::name(row.name);
        const QString shown = name.isolated();
        if (row.isolated) {
            EXPECT_TRUE(shown.startsWith(QChar(0x2068)) && shown.endsWith(QChar(0x2069))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, name.text());
        }
    }
}

TEST(OutsideTextWidgets, ASelectorKeepsToItsRoomAndTellsTheWholeName) {
    testing::guiTestApp();
    QComboBox box;
    // The box is held to its room before any row is added, and the size hint below is checked with
    // the long name already in it.
    outside::holdToRoom(box);
    const OutsideText longName = OutsideText::name(QString(200, QChar(u'W')));
    outside::addItem(box, OutsideText::name(QStringLiteral("Top & bottom")), 1);
    outside::addItem(box, longName, 2);
    const QFontMetrics metrics = box.fontMetrics();
    EXPECT_EQ(box.itemText(0), QStringLiteral("Top & bottom"));
    EXPECT_FALSE(box.itemData(0, Qt::ToolTipRole).isValid()) << "a name shown whole needs no tip";
    EXPECT_LE(metrics.horizontalAdvance(box.itemText(1)), outside::roomWidth(metrics));
    EXPECT_TRUE(box.itemText(1).endsWith(QChar(0x2026)));
    EXPECT_EQ(box.itemData(1, Qt::ToolTipRole).toString(), longName.text());
    // The hint also covers the frame and arrow, so it is compared with a quarter of the whole
    // name's width, not with roomWidth().
    EXPECT_LT(box.sizeHint().width(), metrics.horizontalAdvance(longName.text()) / 4);

    // No model takes this row, so the test owns it and must delete it.
    std::unique_ptr<QStandardItem> row(outside::item(longName, metrics));
    EXPECT_LE(metrics.horizontalAdvance(row->text()), outside::roomWidth(metrics));
    EXPECT_EQ(row->toolTip(), longName.text());
}

TEST(OutsideTextWidgets, AMenuRowShowsItsAmpersandAndKeepsToItsWidth) {
    testing::guiTestApp();
    // Braces are needed: with round brackets this would declare a function.
    const QFontMetrics metrics{QFont()};
    // Qt reads a single "&" in a menu row as a shortcut mark and hides it, so it is doubled. A
    // selector row, as tested above, keeps it single.
    EXPECT_EQ(outside::menuText(OutsideText::name(QStringLiteral("Oak & walnut")), metrics, 1000),
              QStringLiteral("Oak && walnut"));
    const QString cut = outside::menuText(OutsideText::name(QString(300, QChar(u'x'))), metrics, 120);
    EXPECT_LE(metrics.horizontalAdvance(cut), 120);
}

} // namespace
} // namespace quarn::outside_widgets
