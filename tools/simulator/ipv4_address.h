// IPv4 addresses in dotted text, the only host form the device takes.
#ifndef KRA64_SIMULATOR_IPV4_ADDRESS_H
#define KRA64_SIMULATOR_IPV4_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>

namespace TavoKraSim {

// "a.b.c.d" with four decimal numbers of 0 to 255 (at most three digits
// each), nothing else; the address in host byte order.
std::optional<uint32_t> parseIpv4(const std::string& text);
std::string formatIpv4(uint32_t address);

}  // namespace TavoKraSim

#endif
