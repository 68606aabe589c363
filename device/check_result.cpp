#include "device/check_result.h"

#include "device/device_limits.h"
#include "device/tavokra_api.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace TavoKra {

void checkResult(int32_t result) {
    if (result == 0) {
        return;
    }
    // A negative length from a confused library must not size the buffer,
    // nor may an absurd one; the library writes as many bytes as it reports,
    // so a text it reports too long is not asked for at all.
    const int32_t length = TavoKraGetErrorLength(result);
    if (length > maxErrorTextLength) {
        throw std::runtime_error("The device library reports an error text longer than a KRA64 can have.");
    }
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::vector<char> text(size + 1, '\0');
    TavoKraGetError(result, text.data());
    text[size] = '\0';
    throw std::runtime_error(std::string(text.data()));
}

}  // namespace TavoKra
