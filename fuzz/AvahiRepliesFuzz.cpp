#include "FuzzTarget.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QString>
#include <QVariant>

#include "QuarnPlatform/Network/AvahiServiceBrowser.h"

// A ResolveService reply as the Avahi daemon (or whatever owns its name on
// the bus) sends it: each argument's type and value from the input, a byte
// choosing the type and the next ones its value, so short, long and mistyped
// replies all come.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    QVariantList arguments;
    std::size_t at = 0;
    const auto take = [&](std::size_t n) {
        const std::size_t from = at;
        at = std::min(size, at + n);
        return QByteArray(reinterpret_cast<const char*>(data) + from, qsizetype(at - from));
    };
    while (at < size && arguments.size() < 16) {
        const std::uint8_t kind = data[at++];
        const std::size_t length = at < size ? data[at++] % 64 : 0;
        const QByteArray bytes = take(length);
        quint64 number = 0;
        for (char c : bytes.left(8)) number = number * 256 + static_cast<unsigned char>(c);
        switch (kind % 6) {
        case 0: arguments << QVariant(qint32(number)); break;
        case 1: arguments << QVariant(quint32(number)); break;
        case 2: arguments << QVariant(QString::fromUtf8(bytes)); break;
        case 3: arguments << QVariant(bytes); break;
        case 4: arguments << QVariant(QString::fromLatin1(bytes)); break;
        default: arguments << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Server"))); break;
        }
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
                                                             QStringLiteral("org.freedesktop.Avahi.Server"),
                                                             QStringLiteral("ResolveService"));
    const QDBusMessage reply = (size > 0 && data[0] == 0xFF) ? call.createErrorReply(QStringLiteral("org.freedesktop.Avahi.TimeoutError"), QStringLiteral("Timeout reached"))
                                                             : call.createReply(arguments);
    if (const auto endpoint = AvahiServiceBrowser::resolvedEndpoint(reply); endpoint && endpoint->host.empty())
        __builtin_trap();
    return 0;
}
