/*
 * Converts between dotted-decimal IPv4 text and a 32-bit host-order value, parsing strictly and
 * formatting each octet from the high byte down.
 */
#include "simulator/ipv4_address.h"

namespace TavoKraSim {

std::optional<uint32_t> parseIpv4(const std::string& text) {
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
        uint32_t value = 0;
        size_t digits = 0;
        // The cap lets a fourth digit be read only so the check below rejects it: "0001" fails
        // instead of being taken as 1.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + static_cast<uint32_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return std::nullopt;
        }
        address = address << 8 | value;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return address;
}

std::string formatIpv4(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace TavoKraSim
