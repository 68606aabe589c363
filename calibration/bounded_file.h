// Reading a whole file whose size and kind come from outside the program.
#ifndef KRA64_CALIBRATION_BOUNDED_FILE_H
#define KRA64_CALIBRATION_BOUNDED_FILE_H

#include <cstddef>
#include <string>

namespace TavoKra {

enum class FileRead { done, cannotOpen, notARegularFile, tooLarge };

// Appends the content of the regular file at path, read in text mode, to
// content. Nothing else is read: a path that cannot be opened gives
// cannotOpen; a FIFO, a device or a folder gives notARegularFile without
// waiting on it; a file whose size is more than maxBytes gives tooLarge
// without reading it. At most the size the file had when opened is read,
// and one byte more: a file that has it (it grew, or it is a pseudo-file of
// size 0 that reads without end) gives tooLarge. A failed read gives
// notARegularFile. Nothing is appended unless the result is done.
FileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content);

}  // namespace TavoKra

#endif
