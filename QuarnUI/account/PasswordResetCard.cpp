#include "QuarnUI/account/PasswordResetCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnUI/shell/CalmNote.h"
#include "QuarnUI/shell/ViewStyle.h"

namespace quarn {

std::string PasswordResetText::problem(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CloudError& e) {
        if (e.status == 429 || e.code == "rate_limited") return rateLimited;
        return e.message;
    } catch (const TransportError& e) {
        // Only no answer at all is "offline"; a refused certificate says so itself.
        const auto k = e.kind();
        if (k == TransportError::Kind::cannotConnect || k == TransportError::Kind::hostNotFound ||
            k == TransportError::Kind::timedOut)
            return offline;
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

namespace {

// The accent-tinted notice card of the account screens.
class NoticeCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = ViewStyle::accent(palette());
        fill.setAlphaF(0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

PasswordResetSentCard::PasswordResetSentCard(std::string email, SendAgain sendAgain, std::function<void()> back,
                                             TaskQueue& clock, QWidget* parent)
    : QWidget(parent), email_(std::move(email)), sendAgain_(std::move(sendAgain)), back_(std::move(back)),
      clock_(clock) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* card = new NoticeCard(this);
    card->setObjectName("passwordResetSent");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto* symbol = new QLabel(card);
    const int side = QFontMetrics(font()).height() * 3 / 2;
    symbol->setPixmap(ViewStyle::symbol("envelope.badge", ViewStyle::accent(palette())).pixmap(side, side));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* headline = new QLabel("Check Your Email", card);
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 1.35);
    title.setBold(true);
    headline->setFont(title);
    texts->addWidget(headline);
    const QString body = "We sent a link to " + QString::fromStdString(CloudLog::maskForDisplay(email_)) +
                         " to choose a new password. It can take a few minutes; check spam too.";
    auto* bodyLabel = new QLabel(body, card);
    bodyLabel->setObjectName("resetSentBody");
    bodyLabel->setWordWrap(true);
    bodyLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(bodyLabel);
    row->addLayout(texts, 1);
    card->setAccessibleName("Check Your Email. " + body);
    column->addWidget(card);

    noteView_ = new CalmNote(QString(), this);
    noteView_->setObjectName("resetNote");
    column->addWidget(noteView_);
    sentAgainLabel_ = new QLabel("Sent again.", this);
    sentAgainLabel_->setObjectName("resetSentAgain");
    sentAgainLabel_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    column->addWidget(sentAgainLabel_);
    restCaption_ = new QLabel("You can send it again in a minute.", this);
    restCaption_->setObjectName("resetRestCaption");
    restCaption_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    column->addWidget(restCaption_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(60);
    spinner->setTextVisible(false);
    spinner_ = spinner;
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    sendAgainButton_ = new QPushButton("Send Again", this);
    sendAgainButton_->setObjectName("resetSendAgain");
    connect(sendAgainButton_, &QPushButton::clicked, this, &PasswordResetSentCard::send);
    buttons->addWidget(sendAgainButton_);
    auto* backButton = new QPushButton("Back to Sign In", this);
    backButton->setObjectName("backToSignIn");
    backButton->setDefault(true);
    connect(backButton, &QPushButton::clicked, this, [this] {
        if (back_) back_();
    });
    buttons->addWidget(backButton);
    column->addLayout(buttons);

    rest();
}

PasswordResetSentCard::~PasswordResetSentCard() {
    if (restTimer_) clock_.cancel(*restTimer_);
}

void PasswordResetSentCard::rest() {
    if (restTimer_) clock_.cancel(*restTimer_);
    resting_ = true;
    const QPointer<PasswordResetSentCard> self(this);
    restTimer_ = clock_.after(restSeconds, [self] {
        if (!self) return;
        self->restTimer_.reset();
        self->resting_ = false;
        self->refresh();
    });
    refresh();
}

void PasswordResetSentCard::send() {
    if (working_ || resting_) return;
    working_ = true;
    note_.reset();
    sentAgain_ = false;
    refresh();
    const QPointer<PasswordResetSentCard> self(this);
    sendAgain_([self](CloudResult<CloudNothing> r) {
        if (!self) return;
        self->working_ = false;
        if (r.error) {
            self->note_ = PasswordResetText::problem(r.error);
            self->refresh();
            return;
        }
        self->sentAgain_ = true;
        ++self->sends_;
        self->rest();
    });
}

void PasswordResetSentCard::refresh() {
    noteView_->setVisible(note_.has_value());
    if (note_) noteView_->setText(QString::fromStdString(*note_));
    sentAgainLabel_->setVisible(!note_ && sentAgain_);
    restCaption_->setVisible(resting_);
    spinner_->setVisible(working_);
    sendAgainButton_->setEnabled(!working_ && !resting_);
}

} // namespace quarn
