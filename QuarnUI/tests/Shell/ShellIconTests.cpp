#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QScrollArea>
#include <QToolBar>

#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Plugins/QuarnPlugin.h"
#include "QuarnUI/model/CompiledPlugins.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/shell/WindowRegistry.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

// Relative luminance of an sRGB colour, as contrast ratios for text define it.
double relativeLuminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrastRatio(QRgb a, QRgb b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Swaps every button's icon for a transparent one of the same sizes and back,
// so two grabs of the window differ exactly where icons are painted.
struct IconSwap {
    std::vector<std::pair<QAbstractButton*, QIcon>> kept;
    explicit IconSwap(const std::vector<QAbstractButton*>& buttons) {
        QPixmap clear(64, 64);
        clear.fill(Qt::transparent);
        for (QAbstractButton* b : buttons) {
            kept.emplace_back(b, b->icon());
            b->setIcon(QIcon(clear));
        }
    }
    ~IconSwap() {
        for (auto& [b, icon] : kept) b->setIcon(icon);
    }
};

struct IconReading {
    QString name;      // the button's object name or text
    double contrast;   // the strongest icon pixel against what lies under it
    bool painted;      // some pixel of the icon differs from the background
};

// Reads every enabled, visible button with an icon from pixels of the whole
// window: once as drawn, once with the icons made transparent.
std::vector<IconReading> readIcons(QWidget& window, const std::vector<QAbstractButton*>& buttons) {
    const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage bare;
    {
        IconSwap swap(buttons);
        settle();
        bare = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    settle();
    std::vector<IconReading> out;
    for (QAbstractButton* b : buttons) {
        const QRect r = QRect(b->mapTo(&window, QPoint(0, 0)), b->size()).intersected(drawn.rect());
        IconReading reading{b->objectName().isEmpty() ? b->text() : b->objectName(), 1.0, false};
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb with = drawn.pixel(x, y), without = bare.pixel(x, y);
                if (with == without) continue;
                reading.painted = true;
                reading.contrast = std::max(reading.contrast, contrastRatio(with, without));
            }
        out.push_back(reading);
    }
    return out;
}

// The buttons of a column or bar that show an icon and can be used now.
std::vector<QAbstractButton*> iconButtons(QWidget* area) {
    std::vector<QAbstractButton*> out;
    for (QAbstractButton* b : area->findChildren<QAbstractButton*>())
        if (!b->icon().isNull() && b->isVisible() && b->isEnabled() && b->width() > 0) out.push_back(b);
    return out;
}

struct PaletteScope {
    QPalette before = QApplication::palette();
    explicit PaletteScope(const QPalette& p) { QApplication::setPalette(p); }
    ~PaletteScope() { QApplication::setPalette(before); }
};

TEST(ShellIcons, EveryIconReadsAtThreeToOneInLightAndDark) {
    testing::shellApp();
    for (const bool dark : {false, true}) {
        PaletteScope scheme(dark ? darkPalette() : lightPalette());
        ShellHarness h;
        const auto plugins = CompiledPlugins::all();
        h.m().plugins().load(plugins);
        h.show();
        // Something selected, so the inspector shows its buttons, and a step
        // to undo, so the toolbar's Undo is drawn enabled.
        h.m().editing().addPaths({testing::rectanglePath(40, 40, 30, 20), testing::rectanglePath(90, 40, 30, 20)}, true, "Draw");
        settle();
        MainWindow& w = h.window();
        std::vector<QAbstractButton*> buttons;
        for (QWidget* area : {static_cast<QWidget*>(w.findChild<QToolBar*>("toolbar")),
                              static_cast<QWidget*>(w.sidebar()), w.inspector()}) {
            ASSERT_TRUE(area);
            const auto found = iconButtons(area);
            EXPECT_FALSE(found.empty()) << area->objectName().toStdString();
            buttons.insert(buttons.end(), found.begin(), found.end());
        }
        for (const char* name : {"arrange.center", "arrange.flipH", "arrange.group", "inspector.delete"})
            EXPECT_TRUE(w.inspector()->findChild<QAbstractButton*>(name)) << name;

        // Buttons scrolled out of a column's view are read after scrolling to each.
        std::vector<QAbstractButton*> inView, scrolledAway;
        for (QAbstractButton* b : buttons) (b->visibleRegion().isEmpty() ? scrolledAway : inView).push_back(b);
        std::vector<IconReading> readings = readIcons(w, inView);
        for (QAbstractButton* b : scrolledAway) {
            for (QWidget* p = b->parentWidget(); p; p = p->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(b);
            settle();
            const auto one = readIcons(w, {b});
            readings.insert(readings.end(), one.begin(), one.end());
        }
        for (const IconReading& r : readings) {
            EXPECT_TRUE(r.painted) << (dark ? "dark " : "light ") << r.name.toStdString();
            EXPECT_GE(r.contrast, 3.0) << (dark ? "dark " : "light ") << r.name.toStdString();
        }
        // Each shows its own symbol, not the stand-in for an unknown name.
        for (QAbstractButton* b : buttons)
            EXPECT_TRUE(hasSymbolGlyph(b->icon().name().toStdString()))
                << b->objectName().toStdString() << " " << b->icon().name().toStdString();
        auto* settings = qobject_cast<QWidget*>(h.app->windows().open("settings"));
        ASSERT_TRUE(settings);
        auto* tabs = settings->findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_TRUE(hasSymbolGlyph(tabs->tabIcon(i).name().toStdString())) << tabs->tabText(i).toStdString();
        const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
        QDir().mkpath(dir);
        w.grab().save(dir + (dark ? "/main-window-icons-dark.png" : "/main-window-icons-light.png"));
        h.app->windows().closeAll();
    }
}

// A disabled toolbar button looks disabled: its icon is drawn in the
// palette's disabled text, fainter than the enabled one.
TEST(ShellIcons, DisabledToolbarIconsAreFainter) {
    testing::shellApp();
    for (const bool dark : {false, true}) {
        PaletteScope scheme(dark ? darkPalette() : lightPalette());
        ShellHarness h;
        h.show();
        MainWindow& w = h.window();
        auto* bar = w.findChild<QToolBar*>("toolbar");
        auto* undo = qobject_cast<QAbstractButton*>(bar->widgetForAction(w.toolbarAction("undo")));
        ASSERT_TRUE(undo);
        ASSERT_FALSE(undo->isEnabled());
        auto strongest = [](QAbstractButton* b) {
            const QImage img = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb background = img.pixel(1, 1);
            double best = 1;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) best = std::max(best, contrastRatio(img.pixel(x, y), background));
            return best;
        };
        const double off = strongest(undo);
        h.m().editing().addPaths({testing::rectanglePath(0, 0, 5, 5)}, false, "Draw");
        settle();
        ASSERT_TRUE(undo->isEnabled());
        const double on = strongest(undo);
        EXPECT_GT(on, 3.0) << dark;
        EXPECT_LT(off, on * 0.6) << dark;
    }
}

// Symbols the machine windows, run cards, jog pads, form categories, the
// export and job sheets, the chat, the library and the account ask for: each is drawn as itself, not as the stand-in
// square, and no two look alike.
TEST(ShellIcons, WindowAndSheetSymbolsHaveGlyphsOfTheirOwn) {
    testing::shellApp();
    const std::vector<std::string> names = {
        "arrow.up", "arrow.down", "arrow.left", "arrow.right", "arrow.left.and.right", "arrow.left.and.right.square",
        "arrow.up.arrow.down", "arrow.down.to.line", "arrow.up.left.and.arrow.down.right", "arrow.uturn.forward.circle",
        "arrow.triangle.turn.up.right.diamond", "circle.fill", "circle.grid.2x1", "pause.circle", "play.circle.fill",
        "questionmark.circle", "exclamationmark.octagon", "exclamationmark.octagon.fill", "hourglass", "sdcard",
        "cable.connector", "square.stack.3d.down.right", "gauge.with.dots.needle.100percent", "light.beacon.max",
        "list.number", "lock.doc", "slider.horizontal.3", "square.bottomhalf.filled",
        "square.grid.3x1.below.line.grid.1x2", "wrench.and.screwdriver",
        // The chat, the library, the account and the design update card.
        "cube.transparent", "bubble.left.and.bubble.right", "dock.rectangle", "lock.shield", "stop.fill",
        "doc.badge.plus", "icloud.and.arrow.down", "paperclip", "doc.text", "doc.plaintext", "doc.richtext",
        "envelope.badge", "paperplane", "gearshape", "line.3.horizontal.decrease.circle", "person.crop.circle",
        "person.crop.circle.badge.xmark", "person.crop.circle.badge.clock"};
    const auto render = [](const std::string& name) {
        QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        drawSymbol(p, name, QRectF(0, 0, 48, 48), Qt::black);
        return img;
    };
    const QImage standIn = render("no.such.symbol");
    std::map<std::string, QImage> drawn;
    for (const std::string& name : names) {
        EXPECT_TRUE(hasSymbolGlyph(name)) << name;
        const QImage img = render(name);
        EXPECT_NE(img, standIn) << name;
        for (const auto& [other, seen] : drawn) EXPECT_NE(img, seen) << name << " looks like " << other;
        drawn.emplace(name, img);
    }
    QImage sheet(8 * 56, int((names.size() + 7) / 8) * 56, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (std::size_t i = 0; i < names.size(); ++i) p.drawImage(int(i % 8) * 56 + 4, int(i / 8) * 56 + 4, drawn[names[i]]);
    p.end();
    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    sheet.save(dir + "/status-symbols.png");
}

// Check box and radio rims, as the application styles them, read at 3:1 on
// the window in both schemes, unticked and ticked: the contrast the desktop
// asks of a control's boundary.
TEST(ShellIcons, CheckBoxAndRadioRimsReadAtThreeToOneInLightAndDark) {
    testing::shellApp();
    for (const char* scheme : {"light", "dark"}) {
        AppDelegate::applyAppearance({{"QUARN_APPEARANCE", scheme}});
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* box = new QCheckBox("Prefill laser toolpaths", &window);
        auto* ticked = new QCheckBox("Show tabs", &window);
        ticked->setChecked(true);
        auto* radio = new QRadioButton("Inches", &window);
        auto* chosen = new QRadioButton("Millimetres", &window);
        chosen->setChecked(true);
        for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(ticked), static_cast<QWidget*>(radio),
                           static_cast<QWidget*>(chosen)})
            column->addWidget(w);
        window.show();
        settle();
        const QRgb background = QApplication::palette().color(QPalette::Window).rgb();
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{box, ticked, radio, chosen}) {
            SCOPED_TRACE(std::string(scheme) + " " + b->text().toStdString());
            const bool isRadio = qobject_cast<QRadioButton*>(b) != nullptr;
            QStyleOptionButton option;
            option.initFrom(b);
            const QRect indicator = b->style()->subElementRect(
                isRadio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, b);
            ASSERT_FALSE(indicator.isEmpty());
            const QImage picture = b->grab().toImage();
            // The strongest pixel near each side's middle: the rim must show on all four.
            const QPoint c = indicator.center();
            const std::vector<QPoint> sides{{indicator.left(), c.y()}, {indicator.right(), c.y()},
                                            {c.x(), indicator.top()}, {c.x(), indicator.bottom()}};
            for (const QPoint side : sides) {
                double best = 1;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint at = side + QPoint(dx, dy);
                        if (picture.rect().contains(at))
                            best = std::max(best, contrastRatio(picture.pixel(at), background));
                    }
                EXPECT_GE(best, 3.0) << "rim at " << side.x() << "," << side.y();
            }
        }
        QDir().mkpath(QUARN_SCREENSHOT_DIR);
        EXPECT_TRUE(window.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/check-boxes-" + scheme + ".png"));
    }
    AppDelegate::applyAppearance({{"QUARN_APPEARANCE", "light"}});
}

} // namespace
} // namespace quarn
