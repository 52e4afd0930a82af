#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "QuarnCore/Foundation/Text.h"

namespace quarn {

// The lookup launch hooks use for layers and toolpaths: a name equal to the
// text ignoring case, else the n-th item for a whole number n within the
// list, else the first name containing the text.
template <class Item> std::optional<Item> matchingByName(const std::string& query, const std::vector<Item>& items) {
    const std::string trimmed = text::trim(query, " \t");
    const QString q = QString::fromStdString(trimmed);
    for (const Item& item : items)
        if (QString::fromStdString(item.name).compare(q, Qt::CaseInsensitive) == 0) return item;
    bool number = !trimmed.empty();
    const std::size_t start = (number && (trimmed[0] == '+' || trimmed[0] == '-')) ? 1 : 0;
    if (start == trimmed.size()) number = false;
    for (std::size_t i = start; number && i < trimmed.size(); ++i)
        if (trimmed[i] < '0' || trimmed[i] > '9') number = false;
    if (number && trimmed.size() - start < 18) {
        const long long n = std::stoll(trimmed);
        if (n >= 1 && n <= static_cast<long long>(items.size())) return items[static_cast<std::size_t>(n - 1)];
    }
    for (const Item& item : items)
        if (QString::fromStdString(item.name).contains(q, Qt::CaseInsensitive)) return item;
    return std::nullopt;
}

} // namespace quarn
