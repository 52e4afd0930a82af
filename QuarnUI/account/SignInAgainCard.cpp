/*
 * Shows a tinted card saying that the sign-in has ended and how many files wait, with a warning
 * beneath it when a different email is typed. Static functions build the sentences from plain
 * values, without needing a widget. The constructor creates the labels once; after that, the
 * setters store a value and call `refresh`, which works out both optional lines again and hides
 * one that has nothing to say. `resizeEvent` reserves height for the wrapped text.
 */
#include "QuarnUI/account/SignInAgainCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnUI/account/TintedBox.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

// Goes into the sentences below as a bare noun after "this", so it must read well there without an
// article.
constexpr const char* device = "computer";

std::string trimmed(const std::string& s) { return text::trim(s, " \t\r\n\v\f"); }

// Lowercases byte by byte, for comparison only. The cast matters because `std::tolower` is
// undefined for most negative values, which a plain `char` can hold for non-ASCII bytes.
std::string folded(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string SignInAgainCard::message() {
    return std::string("This ") + device +
           " is no longer signed in to your Tavren account, so Tavren Cloud and tool sync are paused." +
           " Sign in again to pick up where you left off.";
}

// Zero or a negative count gives no line. One has its own wording because the verb changes too: 1
// gives "1 file saved since then is waiting", 3 gives "3 files saved since then are waiting".
std::optional<std::string> SignInAgainCard::waitingLine(int n) {
    if (n < 1) return std::nullopt;
    const std::string tail = std::string(device) + " and will go up as soon as you sign in.";
    if (n == 1) return "1 file saved since then is waiting on this " + tail;
    return std::to_string(n) + " files saved since then are waiting on this " + tail;
}

// Gives no line while nothing waits or the typed text is blank. When the ended account's email is
// known, the warning appears only if the typed one differs, ignoring case and outer whitespace.
// When it is missing or blank, the two can't be compared, so any typed text brings the general
// sentence. As the comparison runs on whatever is typed so far, a half-typed matching email still
// counts as different.
std::optional<std::string> SignInAgainCard::otherAccountLine(int waiting, const std::optional<std::string>& lapsedEmail,
                                                             const std::string& typed) {
    const std::string t = trimmed(typed);
    if (waiting <= 0 || t.empty()) return std::nullopt;
    if (lapsedEmail) {
        const std::string l = trimmed(*lapsedEmail);
        if (!l.empty()) {
            if (folded(l) == folded(t)) return std::nullopt;
            return "Files waiting for " + l + " stay on this " + device + " and only go up to that account.";
        }
    }
    return std::string("Files waiting on this ") + device + " only go up to the account they were saved for.";
}

SignInAgainCard::SignInAgainCard(int waiting, std::optional<std::string> lapsedEmail, std::string typedEmail,
                                 QWidget* parent)
    : QWidget(parent), waiting_(waiting), lapsedEmail_(std::move(lapsedEmail)), typed_(std::move(typedEmail)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* card = new TintedBox(ViewStyle::accent(palette()), 0.08, 12, this);
    card->setObjectName("signInAgainCard");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    // One and a half times the line height of the enlarged font, in whole pixels: a height of 24
    // gives a symbol 36 wide.
    const int side = QFontMetrics(titleFont).height() * 3 / 2;
    auto* symbol = new QLabel(card);
    symbol->setPixmap(
        ViewStyle::symbol("person.crop.circle.badge.clock", ViewStyle::accent(palette())).pixmap(side, side));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* head = new QLabel(headline, card);
    head->setObjectName("signInAgainHeadline");
    QFont headFont = font();
    headFont.setPointSizeF(headFont.pointSizeF() * 1.2);
    headFont.setBold(true);
    head->setFont(headFont);
    head->setAccessibleDescription("heading");
    texts->addWidget(head);
    auto* body = new QLabel(QString::fromStdString(message()), card);
    body->setObjectName("signInAgainMessage");
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    texts->addWidget(body);
    message_ = body;
    // The card width that the text column can't use: left margin, symbol, gap and right margin.
    // With a 36 pixel symbol that is 82, so a card 400 wide leaves 318 for text. Keep it in step
    // with the margins and spacing set on `row`.
    textIndent_ = 16 + side + 14 + 16;

    waitingRow_ = new QWidget(card);
    auto* waitRow = new QHBoxLayout(waitingRow_);
    waitRow->setContentsMargins(0, 0, 0, 0);
    waitRow->setSpacing(6);
    auto* arrow = new QLabel(waitingRow_);
    const int small = QFontMetrics(font()).height();
    arrow->setPixmap(ViewStyle::symbol("arrow.up.circle", ViewStyle::secondary(palette())).pixmap(small, small));
    waitRow->addWidget(arrow, 0, Qt::AlignTop);
    waitingText_ = new QLabel(waitingRow_);
    waitingText_->setObjectName("signInAgainWaiting");
    waitingText_->setWordWrap(true);
    waitingText_->setTextFormat(Qt::PlainText);
    waitRow->addWidget(waitingText_, 1);
    texts->addWidget(waitingRow_);
    row->addLayout(texts, 1);
    column->addWidget(card);

    otherAccount_ = new QLabel(this);
    otherAccount_->setObjectName("signInAgainOtherAccount");
    otherAccount_->setWordWrap(true);
    // This line can contain the account's email, and plain text keeps Qt from reading any of it as
    // markup.
    otherAccount_->setTextFormat(Qt::PlainText);
    otherAccount_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    ViewStyle::tint(otherAccount_,
                    [](QPalette& pal) { pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal)); });
    column->addWidget(otherAccount_);
    // Must come after the labels and the card exist, since it writes to them and finds the card by
    // name.
    refresh();
}

void SignInAgainCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The sheet sizes itself before the lines know their width; give them their wrapped height.
    const int lines = width() - textIndent_;
    message_->setMinimumHeight(message_->heightForWidth(lines));
    // The arrow and its gap stand left of this text, so it wraps in 20 pixels less than the
    // message. A hidden line falls back to 0 instead of keeping the height of earlier text.
    waitingText_->setMinimumHeight(waitingText_->isVisible() ? waitingText_->heightForWidth(lines - 20) : 0);
    otherAccount_->setMinimumHeight(otherAccount_->isVisible() ? otherAccount_->heightForWidth(width()) : 0);
}

void SignInAgainCard::setWaiting(int waiting) {
    waiting_ = waiting;
    refresh();
}

void SignInAgainCard::setTypedEmail(std::string typed) {
    typed_ = std::move(typed);
    refresh();
}

// Puts both optional lines in step with the stored values. A line without text is hidden and also
// emptied, so no old sentence stays in its label.
void SignInAgainCard::refresh() {
    const auto line = waitingLine(waiting_);
    waitingRow_->setVisible(line.has_value());
    waitingText_->setText(QString::fromStdString(line.value_or("")));
    const auto other = otherAccountLine(waiting_, lapsedEmail_, typed_);
    otherAccount_->setVisible(other.has_value());
    otherAccount_->setText(QString::fromStdString(other.value_or("")));
    QString spoken = QString(headline) + ". " + QString::fromStdString(message());
    if (line) spoken += " " + QString::fromStdString(*line);
    // The name must match the one the constructor gives the card, as the result is used without a
    // null check. The spoken text joins headline, message and waiting line; the other-account
    // warning is a separate label outside the card and is not part of it.
    findChild<QWidget*>("signInAgainCard")->setAccessibleName(spoken);
}

} // namespace quarn
