#include "QuarnUI/look/OutsideTextWidgets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStandardItem>

#include "QuarnKit/Widgets/ElidingLabel.h"

namespace quarn::outside {

QString inSentence(const OutsideText& text) {
    const QString& s = text.text();
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI: return text.isolated();
        default: break;
        }
    }
    return text.text();
}

void setText(QLabel& label, const OutsideText& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text.text());
}

void setText(ElidingLabel& label, const OutsideText& text) {
    label.setTextFormat(Qt::PlainText);
    label.setFullText(text.text());
    label.setToolTip(text.text());
}

void keepToRoom(QWidget& widget) {
    QSizePolicy policy = widget.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    widget.setSizePolicy(policy);
}

QString menuText(const OutsideText& name, const QFontMetrics& metrics, int width) {
    return name.elided(metrics, width).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int roomWidth(const QFontMetrics& metrics) { return metrics.averageCharWidth() * roomCharacters; }

QStandardItem* item(const OutsideText& name, const QFontMetrics& metrics) {
    const QString shown = name.elided(metrics, roomWidth(metrics));
    auto* row = new QStandardItem(shown);
    if (shown != name.text()) row->setToolTip(name.text());
    return row;
}

void holdToRoom(QComboBox& box) {
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box.setMinimumContentsLength(12);
    QSizePolicy policy = box.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    box.setSizePolicy(policy);
}

void addItem(QComboBox& box, const OutsideText& name, const QVariant& data) {
    const QFontMetrics metrics = box.fontMetrics();
    const QString shown = name.elided(metrics, roomWidth(metrics));
    box.addItem(shown, data);
    if (shown != name.text()) box.setItemData(box.count() - 1, name.text(), Qt::ToolTipRole);
}

} // namespace quarn::outside
