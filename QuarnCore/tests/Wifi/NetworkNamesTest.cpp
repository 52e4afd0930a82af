/*
 * Holds the text rules for Wi-Fi names and errors to fixed expectations. Tables of rows pass
 * through functions that make a network name printable, turn a NetworkManager activation reason
 * into a join error, and sort D-Bus call failures by error name and message.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Wifi/NetworkNames.h"

using namespace quarn;
using Kind = WifiJoinError::Kind;

TEST(WifiText, DisplaySSID) {
    struct Row {
        // A std::string, so the row with an embedded null keeps all five bytes.
        std::string raw;
        std::string shown;
    };
    const Row rows[] = {
        {"MKS_AB12", "MKS_AB12"},
        {"Café ☕", "Café ☕"},
        {"evil\u202Egnp.exe", "evil\\u{202E}gnp.exe"},
        {"two\nlines\t", "two\\u{A}lines\\u{9}"},
        {std::string("nul\0x", 5), "nul\\u{0}x"},
        {"\xff\xfe" "ab", "\uFFFD\uFFFDab"},
        {"\xc2\x85" "next", "\\u{85}next"},
        {"\u2066iso\u2069", "\\u{2066}iso\\u{2069}"},
    };
    for (const Row& r : rows) EXPECT_EQ(WifiText::displaySSID(r.raw), r.shown) << r.shown;
}

TEST(WifiText, NetworkManagerFailures) {
    struct Row {
        unsigned reason;
        bool withPassword;
        Kind kind;
    };
    // Reason 7 means a refused password only if one was sent; reason 8 means it even without.
    const Row rows[] = {
        {7, true, Kind::passwordRefused}, {8, false, Kind::passwordRefused}, {11, true, Kind::passwordRefused},
        {7, false, Kind::other},          {53, true, Kind::notFound},        {5, true, Kind::other},
    };
    for (const Row& r : rows)
        EXPECT_EQ(WifiText::activationFailure(r.reason, r.withPassword).kind, r.kind) << r.reason << r.withPassword;
    EXPECT_EQ(WifiText::activationFailure(7, false).message, "The network needs a password: add it in Edit…");

    EXPECT_EQ(WifiText::callFailure("org.freedesktop.NetworkManager.PermissionDenied", "Not authorized").kind,
              Kind::denied);
    EXPECT_EQ(WifiText::callFailure("org.freedesktop.NetworkManager.Settings.InvalidProperty",
                                    "802-11-wireless-security.psk: property is invalid")
                  .kind,
              Kind::passwordRefused);
    // With no message text, the error name itself serves as the reason.
    EXPECT_EQ(WifiText::callFailure("org.freedesktop.DBus.Error.NoReply", "").reason,
              "org.freedesktop.DBus.Error.NoReply");
}
