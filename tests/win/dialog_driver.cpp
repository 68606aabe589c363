/*
 * Finds the module's configuration dialog by its caption and drives it from a second thread while
 * the calling thread sits in CConfigure. Small helpers read controls and press them through window
 * messages. Every wait polls every 20 ms against a GetTickCount64 deadline. saveScreenshot copies
 * the window's rectangle of the screen into a DIB section and writes it as a BMP file.
 */
#include "dialog_driver.h"

#include "check.h"

#include <cstdio>
#include <thread>
#include <vector>

const char* const configurationCaption = "Tavo KRA64(W) Configuration";

namespace {

HWND findConfigurationDialog() {
    HWND dialog = FindWindowA(nullptr, configurationCaption);
    // A window with the caption that is still hidden does not count, so the driver waits until the
    // dialog is shown.
    return dialog != nullptr && IsWindowVisible(dialog) ? dialog : nullptr;
}

struct OwnedSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK matchOwnedDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<OwnedSearch*>(parameter);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    // EnumWindows visits top-level windows only. A window matches when its owner, its visibility
    // and the standard dialog class all agree.
    if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) && std::string(className) == "#32770") {
        search->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND waitForWindow(const std::function<HWND()>& find, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND window = find()) return window;
        if (GetTickCount64() >= deadline) return nullptr;
        Sleep(20);
    }
}

bool waitUntilGone(HWND window, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // A window counts as gone only once its handle is no longer valid; a hidden window that still
    // exists keeps the wait going.
    while (IsWindow(window)) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(20);
    }
    return true;
}

HWND findOwnedDialog(HWND owner) {
    OwnedSearch search{owner, nullptr};
    EnumWindows(matchOwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DialogRun runDialog(const hostsim::EntryPoints& api, void* block, const std::function<void(HWND)>& actions) {
    DialogRun run;
    // The thread holds run and actions by reference; both outlive it, because the join follows
    // CConfigure.
    std::thread driver([&run, &actions] {
        HWND dialog = waitForWindow(findConfigurationDialog);
        // If the dialog never appears, actions never run and shown stays false, which the check
        // after the join reports.
        if (dialog == nullptr) return;
        run.shown = true;
        actions(dialog);
        if (!waitUntilGone(dialog)) {
            CHECK_MSG(false, "the dialog is still open after the test's actions");
            // Cancelling lets CConfigure return, so the join below can finish.
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    });
    // CConfigure runs the modal dialog on this thread and returns its result only after the dialog
    // has closed.
    run.result = api.CConfigure(block);
    driver.join();
    CHECK_MSG(run.shown, "the configuration dialog was shown");
    return run;
}

std::string windowText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    // One extra char holds the NUL that GetWindowTextA writes; the string is built up to the first
    // NUL.
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(window, text.data(), length + 1);
    return std::string(text.data());
}

std::string controlText(HWND dialog, int id) {
    return windowText(GetDlgItem(dialog, id));
}

bool isChecked(HWND dialog, int id) {
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool isEnabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

void click(HWND dialog, int id) {
    // SendMessage returns only after the button has handled the click, so its effects are in place
    // for the next check.
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void clickLater(HWND dialog, int id) {
    // PostMessage returns at once, leaving the caller free to look for the modal window the click
    // opens.
    PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void typeText(HWND control, const std::string& text) {
    // Each character goes as its own WM_CHAR, the message a key press produces. The cast keeps
    // bytes above 127 from turning negative.
    for (char c : text) SendMessageA(control, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void setText(HWND control, const std::string& text) {
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool saveScreenshot(HWND window, const std::string& path) {
    // A slow machine may not have painted every control yet: the window's
    // thread paints all of it before this returns.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Flushes this thread's pending GDI calls before the window's rectangle is read.
    GdiFlush();
    RECT area;
    if (!GetWindowRect(window, &area)) return false;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height makes the DIB bottom-up, the row order a BMP file stores, so the bits can
    // be written as they are.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        // The copy is taken from the screen DC, not the window's, so whatever lies over the window
        // ends up in the picture; CAPTUREBLT includes layered windows.
        ok = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT) != FALSE;
        GdiFlush();
        // Rows are padded to a multiple of 4 bytes: a width of 101 pixels gives 303 bytes, rounded
        // up to 304.
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER header = {};
        header.bfType = 0x4D42;
        // The pixels follow the two headers directly, since a 24-bit BI_RGB image has no color
        // table.
        header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        header.bfSize = header.bfOffBits + imageSize;
        info.bmiHeader.biSizeImage = imageSize;
        if (ok) {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            ok = file != nullptr;
            if (ok) {
                ok = std::fwrite(&header, sizeof header, 1, file) == 1 &&
                     std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, file) == 1 &&
                     std::fwrite(bits, imageSize, 1, file) == 1;
                // fclose runs even after a failed write, and its result is folded into ok.
                ok = std::fclose(file) == 0 && ok;
            }
        }
        // The bitmap is deselected from the memory DC before DeleteObject, since a bitmap still
        // selected into a DC cannot be deleted.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}
