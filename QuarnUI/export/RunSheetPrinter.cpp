/*
 * Turns the run sheet into a styled text document and prints it. print builds the whole document
 * first, then shows the print panel, and render paginates it onto the chosen printer only after
 * the user accepts. Each paragraph's look comes from styleOf.
 */
#include "QuarnUI/export/RunSheetPrinter.h"

#include <memory>

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "QuarnUI/look/OutsideText.h"

namespace quarn::RunSheetPrinter {

namespace {

// The look of one paragraph: font size, weight and colour, then the left margin and the gap below
// it, in points.
struct PrintStyle {
    double points;
    bool bold;
    bool grey;
    double indent;
    double after;
};

PrintStyle styleOf(RunSheetPrint::Style s) {
    using S = RunSheetPrint::Style;
    switch (s) {
    case S::title: return {18, true, false, 0, 6};
    case S::head: return {11, false, false, 0, 2};
    case S::headGrey: return {11, false, true, 0, 2};
    case S::headGap: return {11, false, false, 0, 8};
    case S::stepHeading: return {12, true, false, 0, 2};
    case S::stepDetail: return {11, false, true, 22, 2};
    case S::stepNote: return {11, false, false, 22, 2};
    case S::stepGap: return {11, false, false, 0, 6};
    }
    // Reached only by a value outside the listed styles, which then prints as ordinary head text.
    return {11, false, false, 0, 2};
}

} // namespace

QTextDocument* textDocument(const std::vector<RunSheetPrint::Paragraph>& paragraphs) {
    auto* doc = new QTextDocument;
    doc->setDocumentMargin(0);
    QTextCursor cursor(doc);
    bool first = true;
    for (const auto& p : paragraphs) {
        const PrintStyle s = styleOf(p.style);
        QTextBlockFormat block;
        // Indents in points; the document's layout works in the device's points.
        block.setLeftMargin(s.indent);
        block.setBottomMargin(s.after);
        QTextCharFormat chars;
        chars.setFontPointSize(s.points);
        chars.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        chars.setForeground(s.grey ? QColor(0x55, 0x55, 0x55) : QColor(Qt::black));
        // A new document already holds one empty block. The first paragraph formats that block;
        // inserting another would leave a blank line at the top.
        if (first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(chars);
            first = false;
        } else {
            cursor.insertBlock(block, chars);
        }
        cursor.insertText(QString::fromStdString(p.text), chars);
    }
    return doc;
}

void render(QTextDocument& document, QPagedPaintDevice& device) {
    // Has to come before print, which divides the text into pages by the device's page layout.
    device.setPageMargins(QMarginsF(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin),
                          QPageLayout::Point);
    document.print(&device);
}

void print(const RunSheetHeader& header, const std::vector<RunSheetStep>& steps, const RunSheet& sheet,
           QWidget* parent) {
    // Built before the panel opens, so the paper shows the run sheet as it was when print was
    // called. The pointer frees it on cancel as well.
    std::unique_ptr<QTextDocument> doc(textDocument(RunSheetPrint::document(header, steps, sheet)));
    QPrinter printer;
    const QString title = QStringLiteral("Run Sheet: ") + OutsideText::name(header.jobName).isolated();
    printer.setDocName(title);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted) return;
    render(*doc, printer);
}

} // namespace quarn::RunSheetPrinter
