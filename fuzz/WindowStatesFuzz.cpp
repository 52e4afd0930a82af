#include "FuzzTarget.h"
#include "ScratchFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QRect>
#include <QString>

#include "QuarnPlatform/Settings/QSettingsStore.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/views/ChatPanel.h"

// The window states the application reads back from the user's defaults
// file, whatever another program or a crash left in it: the floating chat's
// frame, its folded state and the height it unfolds to. A frame is used only
// within its bounds, and unfolding never makes the window smaller than its
// content's minimum.
namespace {

using namespace quarn;

struct Window final : ChatWindowShade::Target {
    QRect shown{100, 100, 360, 560};
    int maxContent = QWIDGETSIZE_MAX;
    QRect frame() const override { return shown; }
    int frameHeight(int contentHeight) const override { return contentHeight + 28; }
    void setMaxContentHeight(int height) override { maxContent = height; }
    void setFrame(const QRect& frame, bool) override { shown = frame; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& file = fuzz::scratchFile("Tavren.json");
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        QSettingsStore store(QString::fromStdString(file.string()));
        Window window;
        if (const auto text = store.string(ChatWindow::frameKey))
            if (const auto frame = ChatWindow::storedFrame(*text)) {
                constexpr int largest = 100000;
                if (frame->width() <= 0 || frame->height() <= 0 || frame->width() > largest ||
                    frame->height() > largest || std::abs(frame->x()) > largest || std::abs(frame->y()) > largest)
                    __builtin_trap();
                window.shown = *frame;
            }
        (void)store.boolean(AssistantModel::panelCollapsedKey);
        // Folded then unfolded, and unfolded then folded, from the stored frame.
        for (const bool foldFirst : {true, false}) {
            ChatWindowShade shade(store);
            shade.shade(&window, foldFirst);
            shade.shade(&window, !foldFirst);
            if (foldFirst && window.shown.height() < window.frameHeight(ChatWindowShade::minContent)) __builtin_trap();
        }
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return 0;
}
