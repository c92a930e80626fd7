// Base64 (standard alphabet with "+" and "/", "=" padding, no line breaks).
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace tvx {

void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace tvx
