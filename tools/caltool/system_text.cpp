/*
 * Converts between the program's 8-bit system texts and the platform's own texts. On Windows,
 * arguments are read from the wide command line and turned into the ANSI code page, and an
 * argument that loses characters is refused. Console output is widened again for WriteConsoleW. On
 * other systems, arguments and output pass through as bytes, and utf8FromSystem only replaces byte
 * runs that are not UTF-8.
 */
#include "caltool/system_text.h"

#include "caltool/usage_error.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#include <shellapi.h>
#endif

namespace caltool {

#ifdef _WIN32

namespace {

std::wstring wideFromSystem(const std::string& text) {
    if (text.empty()) return {};
    // The first call with a null buffer only measures the length; the second call fills a string
    // of exactly that size.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Empty result and lossy = true when a character has no place in the code page.
std::string systemFromWide(const wchar_t* wide, bool& lossy) {
    lossy = false;
    // A length of -1 makes the count include the terminating NUL, which the resize at the end
    // removes again.
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    BOOL usedDefault = FALSE;
    // UTF-8 and UTF-7 code pages take no default-character flag.
    const UINT codePage = GetACP();
    const bool flagsAllowed = codePage != CP_UTF8 && codePage != CP_UTF7;
    WideCharToMultiByte(CP_ACP, flagsAllowed ? WC_NO_BEST_FIT_CHARS : 0, wide, -1, text.data(), length, nullptr,
                        flagsAllowed ? &usedDefault : nullptr);
    lossy = usedDefault != FALSE;
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the wide command line cannot be split, the narrow argv is used as it is, with no check of
    // the code page.
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    std::string refused;
    for (int i = 1; i < count; ++i) {
        bool lossy = false;
        arguments.push_back(systemFromWide(wide[i], lossy));
        // Only the first lossy argument is named, in its converted form as it ended up in the code
        // page.
        if (lossy && refused.empty()) refused = arguments.back();
    }
    // The array is freed before any throw, so a refused argument does not leak it.
    LocalFree(wide);
    if (!refused.empty()) {
        throw UsageError("the argument '" + refused + "' has characters outside the system code page (" +
                         std::to_string(GetACP()) + "); the module cannot open such a path either");
    }
    return arguments;
}

void writeText(std::FILE* stream, const std::string& text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle; a file or pipe gets the bytes unchanged
    // through fwrite.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // Text still buffered in the C stream goes out first, so the order of output is kept.
        std::fflush(stream);
        const std::wstring wide = wideFromSystem(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string utf8FromSystem(const std::string& text) {
    const std::wstring wide = wideFromSystem(text);
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

#else

std::string utf8FromSystem(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte's high bits: 0xxxxxxx is 1 byte, 110xxxxx is 2,
        // 1110xxxx is 3 and 11110xxx is 4. A continuation byte or any other lead gets 0, which
        // marks it invalid.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            // This is U+FFFD in UTF-8. Only one byte is skipped, so decoding picks up again at the
            // very next byte. Example: a lone "\xC3" at the end of the text becomes U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void writeText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

#endif

}  // namespace caltool
