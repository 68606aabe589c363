// Drives the module's configuration dialog the way a user would, from a
// second thread, while the first thread waits in CConfigure.
#ifndef KRA64_TESTS_WIN_DIALOG_DRIVER_H
#define KRA64_TESTS_WIN_DIALOG_DRIVER_H

#include "hostsim/module_library.h"

#include <windows.h>

#include <functional>
#include <string>

extern const char* const configurationCaption;

struct DialogRun {
    int result = 0;
    bool shown = false;
};

// Calls CConfigure(block) and runs actions(dialog) on a second thread once
// the dialog is visible. The actions must close the dialog; if they don't,
// it is cancelled and a failure is counted.
DialogRun runDialog(const hostsim::EntryPoints& api, void* block, const std::function<void(HWND)>& actions);

// How long a window may take to appear or to go: generous, as an emulated
// machine under load takes seconds for what takes milliseconds elsewhere.
constexpr DWORD windowDeadlineMs = 30000;

// Polls until find() yields a window or the time is up.
HWND waitForWindow(const std::function<HWND()>& find, DWORD timeoutMs = windowDeadlineMs);
bool waitUntilGone(HWND window, DWORD timeoutMs = windowDeadlineMs);
// A visible dialog box (class #32770) owned by the given window.
HWND findOwnedDialog(HWND owner);

std::string windowText(HWND window);
std::string controlText(HWND dialog, int id);
bool isChecked(HWND dialog, int id);
bool isEnabled(HWND dialog, int id);
// Clicks a button and waits for everything it does.
void click(HWND dialog, int id);
// Clicks a button without waiting: for buttons that open a modal dialog.
void clickLater(HWND dialog, int id);
// Types text key by key into a control, as the keyboard would.
void typeText(HWND control, const std::string& text);
// Replaces a control's text at once.
void setText(HWND control, const std::string& text);

// Writes the window's screen area as a 24-bit BMP file.
bool saveScreenshot(HWND window, const std::string& path);

#endif
