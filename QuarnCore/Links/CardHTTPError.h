/*
 * Describes a failed web exchange as a value that can be thrown, compared and worded. The static
 * functions are the way to make one, as the constructor is private; they fill in just what their
 * kind needs.
 */
#pragma once

#include <string>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// A failed exchange with a board's web server. reason() words it for a noun
// ("board", "laser"); what() uses "board".
class CardHTTPError : public Error {
  public:
    enum class Kind { unreachable, status, timedOut, connectionLost, cancelled, badReply };

    // The host is kept for this kind only and the code for status() only. The others leave an
    // empty host and 0, so two errors of such a kind compare equal.
    static CardHTTPError unreachable(const std::string& host) { return {Kind::unreachable, host, 0}; }
    static CardHTTPError status(int code) { return {Kind::status, {}, code}; }
    static CardHTTPError timedOut() { return {Kind::timedOut, {}, 0}; }
    static CardHTTPError connectionLost() { return {Kind::connectionLost, {}, 0}; }
    static CardHTTPError cancelled() { return {Kind::cancelled, {}, 0}; }
    static CardHTTPError badReply() { return {Kind::badReply, {}, 0}; }

    Kind kind() const { return kind_; }
    const std::string& host() const { return host_; }
    int statusCode() const { return status_; }
    std::string reason(const std::string& noun) const;

    bool operator==(const CardHTTPError& o) const {
        return kind_ == o.kind_ && host_ == o.host_ && status_ == o.status_;
    }

  private:
    CardHTTPError(Kind kind, std::string host, int status);
    // Static because the constructor calls it for the base class, before any member of the object
    // exists.
    static std::string word(Kind kind, const std::string& host, int status, const std::string& noun);

    Kind kind_;
    std::string host_;
    int status_;
};

} // namespace quarn
