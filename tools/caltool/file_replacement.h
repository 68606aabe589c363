// Writing a file so that an existing one is replaced only by a complete new
// one: the text goes to a new file in the same folder, which is then renamed
// over the target.
#ifndef KRA64_CALTOOL_FILE_REPLACEMENT_H
#define KRA64_CALTOOL_FILE_REPLACEMENT_H

#include <functional>
#include <string>

namespace caltool {

// Hands the content to `write` piece by piece, in order.
using ContentWriter = std::function<void(const std::function<void(const std::string& piece)>& write)>;

class FileReplacement {
public:
    // Creates the new file beside target and writes content to disk. Throws
    // std::runtime_error naming the path when that fails.
    FileReplacement(const std::string& target, const std::string& content);
    // The same with content that is written as it is made, never held whole.
    FileReplacement(const std::string& target, const ContentWriter& content);
    // Removes the new file unless commit() has put it in place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The complete new file, readable before it replaces the target.
    const std::string& newFile() const { return newFile_; }
    // Renames the new file over the target. Throws std::runtime_error.
    void commit();

private:
    std::string target_;
    std::string newFile_;
    bool committed_ = false;
};

// The whole content of a file the program writes without replacement rules
// (the plot): the same steps, committed at once.
void replaceFile(const std::string& target, const std::string& content);

}  // namespace caltool

#endif
