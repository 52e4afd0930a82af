#pragma once

// Every reader of outside bytes has one target: a file <Name>Fuzz.cpp that
// defines the entry below. Built with libFuzzer it explores; linked with
// Replay.cpp it reads the committed corpus once, in the normal test run.
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quarn::fuzz {
inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }
} // namespace quarn::fuzz
