// SHA-256, for the hashes by which the report's Content-Security-Policy admits
// its own style and script and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel::sim {

std::array<std::uint8_t, 32> Sha256(std::string_view bytes);

// Standard base64, with padding.
std::string Base64(const std::uint8_t* bytes, std::size_t size);

// A CSP source for an inline element's text: "'sha256-<base64>'".
std::string CspHashSource(std::string_view text);

}  // namespace qel::sim
