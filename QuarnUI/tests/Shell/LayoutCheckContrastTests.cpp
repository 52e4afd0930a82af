#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/toolpaths/editor/EditorRowParts.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

// The contrast part of the layout check, on one widget in a small window of
// the light scheme: what it flags and what it lets pass.
struct ContrastCase {
    const char* what;
    std::function<QWidget*(QWidget* parent)> make;
    // The colour the fault names, or empty where none is due.
    const char* faintInk;
};

void PrintTo(const ContrastCase& c, std::ostream* os) { *os << c.what; }

// The widget with `role` of its palette in `ink`.
template <class W>
W* inked(W* w, QPalette::ColorRole role, QColor ink) {
    QPalette p = w->palette();
    p.setColor(role, ink);
    w->setPalette(p);
    return w;
}

QLabel* greyLabel(const QString& text, QColor ink, QWidget* parent) {
    return inked(new QLabel(text, parent), QPalette::WindowText, ink);
}

const QColor oldGrey(142, 142, 147);   // 2.76:1 on the light window
const QColor markGrey(128, 128, 132);  // 3.4:1: enough for a mark, not for words

class LayoutCheckContrast : public ::testing::TestWithParam<ContrastCase> {};

TEST_P(LayoutCheckContrast, FlagsFaintTextAndNamesThePair) {
    const ContrastCase& c = GetParam();
    testing::guiTestApp();
    const testing::ApplicationLook look("light");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QWidget* w = c.make(&window);
    w->setObjectName("probe");
    column->addWidget(w);
    window.resize(320, 120);
    window.show();
    QApplication::processEvents();
    std::vector<testing::Fault> faint;
    for (const testing::Fault& f : testing::layoutFaults(&window))
        if (f.what.contains(":1 against")) faint.push_back(f);
    if (!*c.faintInk) {
        EXPECT_TRUE(faint.empty()) << c.what << ":\n" << testing::faultLines(faint);
        return;
    }
    ASSERT_EQ(faint.size(), 1u) << c.what << ":\n" << testing::faultLines(faint);
    EXPECT_TRUE(faint[0].path.endsWith("probe")) << faint[0].path.toStdString();
    // The pair: the text's colour and what is behind it.
    EXPECT_TRUE(faint[0].what.contains(QString(c.faintInk) + ") is ")) << faint[0].what.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, LayoutCheckContrast,
    ::testing::Values(
        // The old secondary grey on the window.
        ContrastCase{"grey label", [](QWidget* p) { return greyLabel("Bottom of the cut", oldGrey, p); }, "#8e8e93"},
        // Inactive: exempt.
        ContrastCase{"disabled grey label",
                     [](QWidget* p) {
                         QLabel* l = greyLabel("Bottom of the cut", oldGrey, p);
                         l->setEnabled(false);
                         return l;
                     },
                     ""},
        // A link in rich text, in its own colour.
        ContrastCase{"faint link",
                     [](QWidget* p) {
                         return new QLabel("Open <a href=\"x\" style=\"color: #ff9500\">Cut Order</a>", p);
                     },
                     "#ff9500"},
        // A check box's words are drawn in the window's text colour.
        ContrastCase{"faint check box",
                     [](QWidget* p) { return inked(new QCheckBox("Air assist", p), QPalette::WindowText, oldGrey); },
                     "#8e8e93"},
        // A push button's words on its own fill.
        ContrastCase{"faint push button",
                     [](QWidget* p) {
                         return inked(new QPushButton("Delete Field", p), QPalette::ButtonText, QColor(255, 149, 0));
                     },
                     "#ff9500"},
        // A default button: its fill is a gradient inside a rim of the
        // highlight; the text is measured on the fill, not on the rim.
        ContrastCase{"default button",
                     [](QWidget* p) {
                         auto* b = new QPushButton("Save G-code", p);
                         b->setDefault(true);
                         return b;
                     },
                     ""},
        // A tick alone is a graphic: 3:1 is its goal.
        ContrastCase{"mark", [](QWidget* p) { return greyLabel("\u2714", markGrey, p); }, ""},
        ContrastCase{"words in the mark's grey", [](QWidget* p) { return greyLabel("\u2714 Imported", markGrey, p); },
                     "#808084"}),
    [](const auto& info) {
        std::string name;
        for (const char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// The chosen segment of a segmented control reads as chosen by its fill, 3:1
// from the others, in either scheme; Fusion's checked shade alone is 1.2:1,
// and the check flags it.
TEST(LayoutCheckSegments, TheChosenSegmentStandsOutByItsFillInEitherScheme) {
    testing::guiTestApp();
    struct Control {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
        bool faint;
    };
    const Control controls[] = {
        {"a sheet's segmented picker",
         [](QWidget* p) {
             std::vector<QAbstractButton*> buttons;
             QWidget* row = SheetParts::segmented({"Grid", "Circle", "Fill material"}, buttons, [](std::size_t) {}, p);
             buttons[1]->setChecked(true);
             return row;
         },
         false},
        {"a toolpath editor's Side row",
         [](QWidget* p) {
             return EditorRowParts::segmentedRow("Side", {"Outside", "Inside", "On the line"}, 0, [](int) {}, p);
         },
         false},
        {"checked tool buttons that are no segmented control",
         [](QWidget* p) {
             auto* row = new QWidget(p);
             auto* layout = new QHBoxLayout(row);
             auto* group = new QButtonGroup(row);
             for (const char* title : {"Outside", "Inside"}) {
                 auto* b = new QToolButton(row);
                 b->setText(title);
                 b->setCheckable(true);
                 group->addButton(b);
                 layout->addWidget(b);
             }
             group->buttons().front()->setChecked(true);
             return row;
         },
         true},
    };
    for (const char* scheme : {"light", "dark"}) {
        const testing::ApplicationLook look(scheme);
        for (const Control& c : controls) {
            SCOPED_TRACE(std::string(scheme) + ": " + c.what);
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            column->addWidget(c.make(&window));
            window.resize(360, 80);
            window.show();
            QApplication::processEvents();
            std::vector<testing::Fault> segments, others;
            for (const testing::Fault& f : testing::layoutFaults(&window))
                (f.what.contains("chosen segment") ? segments : others).push_back(f);
            EXPECT_EQ(segments.size(), c.faint ? 1u : 0u) << testing::faultLines(segments);
            // Its words still read on the fill.
            EXPECT_TRUE(others.empty()) << testing::faultLines(others);
        }
    }
}

} // namespace
} // namespace quarn
