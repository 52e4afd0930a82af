#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <QImage>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnPlatform/Images/PictureFormat.h"

// Outside pictures read through the installed ImageCodec: in the application
// the reading program's, which refuses every picture as a reader not
// installed until one is. Nothing here asks Qt's format plug-ins.
namespace quarn {

// ImageCodec::readColour of the installed codec.
ReadResult<DecodedColor> readColourPicture(std::span<const std::uint8_t> data, std::int64_t maxPixels);

// ImageCodec::readUpright of the installed codec, RGBA (RGBX when it has no
// alpha channel).
// `damaged`, when given, is told whether it was read past damage in its data.
ReadResult<QImage> readUprightPicture(std::span<const std::uint8_t> data, int maxSide, bool* damaged = nullptr);

// ImageCodec::readFacts of the installed codec.
ReadResult<PictureFacts> readPictureFacts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap = 0);

// A picture of outside bytes of one of `allowed` whole, for showing (a
// project's placed pictures, catalog thumbnails): read as readUprightPicture
// reads it, ARGB32 with alpha or RGB32 without, at most
// qtpictures::maxLoadedPixels; none for bytes of another format.
std::optional<QImage> readShownPicture(std::span<const std::uint8_t> data, PictureFormats allowed);

// A colour picture as a QImage that takes its pixels over.
QImage imageOf(DecodedColor picture, bool opaque = false);

// Outside bytes read in this process, by Qt's readers, libheif and poppler,
// for tests and benches that ask for it by name: the application reads
// through its reading program (installReadingProgram).
void installInProcessReading();

} // namespace quarn
