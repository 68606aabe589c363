/*
 * Turns errors into result codes and codes back into texts. codeFor returns the fixed code of an
 * error that has no text of its own. For an error with its own text, it gives the code of an
 * identical stored text, or a new slot, and once maxOwnTexts slots are in use it reuses them in
 * turn. text reverses this mapping.
 */
#include "simulator/error_texts.h"

namespace TavoKraSim {

int32_t ErrorTexts::codeFor(const DeviceError& error) {
    if (!error.hasOwnText()) {
        return static_cast<int32_t>(error.code());
    }
    const std::string text = error.what();
    for (size_t i = 0; i < ownTexts.size(); ++i) {
        if (ownTexts[i] == text) {
            return ownTextBase + static_cast<int32_t>(i);
        }
    }
    size_t slot = ownTexts.size();
    if (slot < maxOwnTexts) {
        ownTexts.push_back(text);
    } else {
        // When the store is full, slots are overwritten in order from 0, so code 1000 is the first
        // to be given again.
        slot = nextReused;
        nextReused = (nextReused + 1) % maxOwnTexts;
        ownTexts[slot] = text;
    }
    return ownTextBase + static_cast<int32_t>(slot);
}

std::string ErrorTexts::text(int32_t code) const {
    if (isResultCode(code)) {
        return fixedResultText(static_cast<ResultCode>(code));
    }
    if (code >= ownTextBase && static_cast<size_t>(code - ownTextBase) < ownTexts.size()) {
        return ownTexts[static_cast<size_t>(code - ownTextBase)];
    }
    return "Unknown result code " + std::to_string(code) + ".";
}

}  // namespace TavoKraSim
