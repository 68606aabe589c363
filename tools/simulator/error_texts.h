// The texts behind result codes. Fixed failures keep their code; a failure
// with a text of its own (naming the address that refused) gets a code of
// its own from ownTextBase up, so that threads failing at the same moment
// never read each other's text.
#ifndef KRA64_SIMULATOR_ERROR_TEXTS_H
#define KRA64_SIMULATOR_ERROR_TEXTS_H

#include "simulator/result_code.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TavoKraSim {

class ErrorTexts {
public:
    static constexpr int32_t ownTextBase = 1000;
    // After this many different texts the oldest code is given again.
    static constexpr size_t maxOwnTexts = 256;

    int32_t codeFor(const DeviceError& error);
    std::string text(int32_t code) const;

private:
    std::vector<std::string> ownTexts;
    size_t nextReused = 0;
};

}  // namespace TavoKraSim

#endif
