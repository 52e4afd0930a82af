#include "FuzzTarget.h"

#include <cstdlib>
#include <string>

#include <QRegularExpression>
#include <QString>

#include "QuarnUI/assistant/views/ChatMarkdown.h"

// A model's reply shown in the chat: whatever it holds, the label gets only
// the markup the reader makes, every other "<" escaped, and links only to
// addresses it allows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    QString html = ChatMarkdown::html(std::string(reinterpret_cast<const char*>(data), size));
    static const QRegularExpression link(QStringLiteral("<a href=\"([^\"<>]*)\">"));
    for (auto it = link.globalMatch(html); it.hasNext();) {
        QString url = it.next().captured(1);
        url.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        if (!ChatMarkdown::linkAllowed(url)) std::abort();
    }
    html.remove(link);
    for (const char* tag : {"<span style=\"white-space:pre-wrap\">", "</span>", "<b>", "</b>", "<i>", "</i>", "<s>",
                            "</s>", "<code style=\"font-family:monospace\">", "</code>", "</a>"})
        html.remove(QString::fromLatin1(tag));
    if (html.contains('<') || html.contains('>')) std::abort();
    return 0;
}
