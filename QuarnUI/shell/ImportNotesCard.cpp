#include "QuarnUI/shell/ImportNotesCard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

struct KindLook {
    const char* mark;
    QColor markColor; // invalid: the secondary text colour
    bool boxed;
};

KindLook lookOf(ImportNote::Kind kind) {
    switch (kind) {
    case ImportNote::Kind::check: return {"\u26A0", QColor(255, 149, 0), true};
    case ImportNote::Kind::imported: return {"\u2714", QColor(52, 199, 89), false};
    case ImportNote::Kind::notImported: return {"\u2296", QColor(), false};
    // The circled i (U+24D8) is in none of the fonts we ship: a box was drawn.
    case ImportNote::Kind::notes: return {"\u2139", QColor(0, 122, 255), false};
    }
    return {"", QColor(), false};
}

// The orange box behind the "Check before cutting" section.
class CheckBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(QColor(255, 149, 0, 23));
        p.setPen(QPen(QColor(255, 149, 0, 56), 1));
        p.drawRoundedRect(r, 10, 10);
    }
};

} // namespace

QString ImportNotesCard::heading(ImportNote::Kind kind) { return QString::fromUtf8(ImportNote::heading(kind).data(), ImportNote::heading(kind).size()); }

ImportNotesCard::ImportNotesCard(const ImportReport& report, bool scrolls, std::function<void()> done, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(cardWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 22, 22, 22);
    col->setSpacing(0);
    auto* title = new QLabel(QString::fromStdString(report.title), this);
    title->setObjectName("importTitle");
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    title->setMaximumHeight(QFontMetrics(tf).lineSpacing() * 2 + 2);
    col->addWidget(title);
    col->addSpacing(16);

    auto* list = new QWidget;
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(18);
    for (const ImportReport::Section& s : report.sections) {
        const KindLook look = lookOf(s.kind);
        QFrame* box = look.boxed ? new CheckBox : new QFrame;
        box->setObjectName(QString("section-%1").arg(static_cast<int>(s.kind)));
        auto* sc = new QVBoxLayout(box);
        sc->setContentsMargins(look.boxed ? 12 : 0, look.boxed ? 12 : 0, look.boxed ? 12 : 0, look.boxed ? 12 : 0);
        sc->setSpacing(8);
        auto* h = new QLabel(heading(s.kind));
        QFont hf = h->font();
        hf.setWeight(QFont::DemiBold);
        h->setFont(hf);
        if (s.kind != ImportNote::Kind::check) {
            ViewStyle::tint(h, [](QPalette& pal) {
                pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
            });
        }
        sc->addWidget(h);
        for (const std::string& line : s.lines) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* mark = new QLabel(QString::fromUtf8(look.mark));
            mark->setFixedWidth(18);
            mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            ViewStyle::tint(mark, [ink = look.markColor](QPalette& mp) {
                mp.setColor(QPalette::WindowText, ink.isValid() ? ink : mp.color(QPalette::PlaceholderText));
            });
            auto* text = new QLabel(QString::fromStdString(line));
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(mark, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            sc->addLayout(row);
        }
        sections->addWidget(box);
    }
    if (scrolls) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName("importScroll");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(list);
        list->setFixedWidth(cardWidth - 44 - scroll->verticalScrollBar()->sizeHint().width());
        list->adjustSize();
        scroll->setFixedHeight(std::min(maxListHeight, list->sizeHint().height() + 2));
        col->addWidget(scroll);
    } else {
        col->addWidget(list);
    }
    col->addSpacing(18);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, [done] {
        if (done) done();
    });
    buttons->addWidget(ok);
    col->addLayout(buttons);
}

} // namespace quarn
