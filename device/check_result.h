// Turns a device library result code into an exception.
#ifndef KRA64_DEVICE_CHECK_RESULT_H
#define KRA64_DEVICE_CHECK_RESULT_H

#include <cstdint>

namespace TavoKra {

// Returns for 0; otherwise throws std::runtime_error carrying the library's
// own error text for the result, unchanged (possibly empty).
void checkResult(int32_t result);

}  // namespace TavoKra

#endif
