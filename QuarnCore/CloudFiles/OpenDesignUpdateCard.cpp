/*
 * Builds the wording that offers a newer revision of the open design. make turns the revision's
 * device and date into a headline and picks the message and buttons by whether there are unsaved
 * changes. The labels all name the device through one helper, so a missing name reads the same
 * everywhere.
 */
#include "QuarnCore/CloudFiles/OpenDesignUpdateCard.h"

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/DateText.h"

namespace quarn {

namespace OpenDesignUpdateText {

std::string device(const std::optional<std::string>& name) {
    const std::string trimmed = name ? characters::trimmedWhitespace(*name) : std::string();
    // A name of nothing but spaces ends up here too, not as a gap in the sentence.
    return trimmed.empty() ? "another device" : trimmed;
}

std::string headline(const std::optional<std::string>& name, const std::string& time) {
    return "Updated on " + device(name) + " at " + time;
}

std::string undoLabel(const std::optional<std::string>& name) { return "Load changes from " + device(name); }

std::string beforeLabel(const std::optional<std::string>& name) { return "Before update from " + device(name); }

std::string fromLabel(const std::optional<std::string>& name, const std::string& time) {
    return "From " + device(name) + ", " + time;
}

std::string time(double date, double now, const std::string& timeZone, const std::string& locale) {
    const std::string clock = datetext::format(date, datetext::Style::none, datetext::Style::shortStyle, locale, timeZone);
    // Used only to compare days, so the locale is fixed and the user's own can't affect the
    // result.
    const auto day = [&](double at) { return datetext::formatPattern(at, "yyyy-MM-dd", "en_US_POSIX", timeZone); };
    // Calendar days count, not hours: 23:50 seen at 00:10 gets its date, though only 20 minutes
    // have passed.
    if (day(date) == day(now)) return clock;
    return datetext::formatSkeleton(date, "MMMd", locale, timeZone) + ", " + clock;
}

} // namespace OpenDesignUpdateText

OpenDesignUpdateCard OpenDesignUpdateCard::make(const RemoteRevision& update, bool unsaved, double now,
                                                const std::string& timeZone, const std::string& locale) {
    OpenDesignUpdateCard card;
    card.headline =
        OpenDesignUpdateText::headline(update.device, OpenDesignUpdateText::time(update.at, now, timeZone, locale));
    card.primary = OpenDesignUpdateText::load;
    if (unsaved) {
        card.message = OpenDesignUpdateText::unsavedToo;
        card.primarySubtitle = OpenDesignUpdateText::loadSubtitle;
        card.secondary = OpenDesignUpdateText::keepEditing;
    } else {
        // message and primarySubtitle stay empty here, which text() relies on to give the headline
        // alone.
        card.secondary = OpenDesignUpdateText::notNow;
    }
    return card;
}

std::string OpenDesignUpdateCard::text() const { return message.empty() ? headline : headline + ". " + message; }

} // namespace quarn
