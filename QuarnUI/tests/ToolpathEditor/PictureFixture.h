#pragma once

#include <cstdint>
#include <vector>

#include <QBuffer>
#include <QImage>

namespace quarn::testing {

// The image as a whole PNG file, as a placed picture keeps it.
inline std::vector<std::uint8_t> pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

} // namespace quarn::testing
