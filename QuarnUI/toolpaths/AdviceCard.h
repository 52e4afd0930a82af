#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "QuarnUI/look/CalmCard.h"

class QLabel;

namespace quarn {

struct Tool;
namespace BitAdvisor {
struct Finding;
}

enum class AdviceTone { warning, tip, danger };

// The tinted advice box the application uses for warnings, tips and dangers:
// the tone's symbol (or a given one), a bold headline, an optional message
// and optional controls under them.
class AdviceCard : public CalmCard {
    Q_OBJECT
public:
    AdviceCard(AdviceTone tone, const QString& headline, const QString& message = {},
               const std::optional<QString>& symbol = std::nullopt, const std::optional<QString>& help = std::nullopt,
               QWidget* actions = nullptr, QWidget* parent = nullptr);

    static QColor tint(AdviceTone tone);
    static QString defaultSymbol(AdviceTone tone);

    AdviceTone tone() const { return tone_; }
    QString symbolName() const { return symbol_; }
    QLabel* headlineLabel() const { return headline_; }
    // None when the message is empty.
    QLabel* messageLabel() const { return message_; }
    void setHeadline(const QString& headline);
    void setMessage(const QString& message);

private:
    AdviceTone tone_;
    QString symbol_;
    QLabel* headline_ = nullptr;
    QLabel* message_ = nullptr;
};

// An advice card for one finding of the bit advisor, with a button that
// uses the recommended bit from My Tools and a store link.
class BitFindingCard : public AdviceCard {
    Q_OBJECT
public:
    explicit BitFindingCard(const BitAdvisor::Finding& finding, std::function<void(const Tool&)> use = {},
                            QWidget* parent = nullptr);
    static QString helpText(const BitAdvisor::Finding& finding);
};

// A link to the store page of a bit; nothing for a laser setting.
class AmazonBitLink : public QWidget {
    Q_OBJECT
public:
    explicit AmazonBitLink(const Tool& tool, QWidget* parent = nullptr);
    // The address the link opens; empty for a laser setting.
    const QString& address() const { return address_; }

private:
    QString address_;
};

} // namespace quarn
