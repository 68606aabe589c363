// CConfigure on Windows: the modal configuration dialog (resource 103) and
// its procedure, which edits the working copy dialogConfig.

#include "host/debug_log.h"
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_handle.h"
#include "host/resource.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <cstring>
#include <mutex>
#include <string>

#if !defined(_WIN64)
// The open-file request is the full ANSI structure of the 32-bit platform.
static_assert(sizeof(OPENFILENAMEA) == 88, "open-file request of 88 bytes");
#endif

namespace {

// The dialog's working copy. A modal dialog runs its procedure on the thread
// that opened it, so each host thread has a copy of its own: any host thread
// may call CConfigure, also while another one's dialog is open.
thread_local ModuleConfig dialogConfig;

// The open-file dialog may use the path and its NUL; its buffer holds as
// much as the record's field.
constexpr DWORD calibrationPathBufferSize = sizeof(ModuleConfig::calibrationFile);
constexpr DWORD calibrationPathMaxFile = dialogCalibrationPathLength + 1;
constexpr int networkAddressMaxCopy = dialogAddressLength + 1;

void showText(HWND dialog, int controlId, const std::string& text) {
    SendDlgItemMessageA(dialog, controlId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void initialise(HWND dialog) {
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - 200;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - 200;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    const bool usb = dialogConfig.useUsb != 0;
    SendDlgItemMessageA(dialog, IDC_USB_DEVICE, BM_SETCHECK, usb ? BST_CHECKED : BST_UNCHECKED, 0);
    SendDlgItemMessageA(dialog, IDC_ETHERNET_DEVICE, BM_SETCHECK, usb ? BST_UNCHECKED : BST_CHECKED, 0);
    EnableWindow(GetDlgItem(dialog, IDC_NETWORK_ADDRESS), usb ? FALSE : TRUE);

    showText(dialog, IDC_NETWORK_ADDRESS, fieldText(dialogConfig.networkAddress));
    showText(dialog, IDC_CALIBRATION_PATH, fieldText(dialogConfig.calibrationFile));
}

void selectConnection(HWND dialog) {
    const bool usb = IsDlgButtonChecked(dialog, IDC_USB_DEVICE) == BST_CHECKED;
    dialogConfig.useUsb = usb ? 1 : 0;
    EnableWindow(GetDlgItem(dialog, IDC_NETWORK_ADDRESS), usb ? FALSE : TRUE);
}

// The open-file dialog gets a buffer of its own: when it fails it may write
// the size it needed into the buffer, which must never reach the record.
void selectCalibrationFile(HWND dialog) {
    char path[calibrationPathBufferSize];
    setFieldText(path, fieldText(dialogConfig.calibrationFile));

    OPENFILENAMEA request;
    std::memset(&request, 0, sizeof request);
    request.lStructSize = sizeof(OPENFILENAMEA);
    request.hwndOwner = dialog;
    request.lpstrFilter = "KRA calibration files V3\0*.kracal3\0\0";
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = calibrationPathMaxFile;
    request.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;

    if (GetOpenFileNameA(&request)) {
        setFieldText(dialogConfig.calibrationFile, std::string(path));
    }
    showText(dialog, IDC_CALIBRATION_PATH, fieldText(dialogConfig.calibrationFile));
}

INT_PTR command(HWND dialog, int id) {
    switch (id) {
    case IDOK:
    case IDCANCEL:
        EndDialog(dialog, id);
        return TRUE;
    case IDC_USB_DEVICE:
    case IDC_ETHERNET_DEVICE:
        selectConnection(dialog);
        return TRUE;
    case IDC_NETWORK_ADDRESS:
        GetWindowTextA(GetDlgItem(dialog, IDC_NETWORK_ADDRESS), dialogConfig.networkAddress, networkAddressMaxCopy);
        return TRUE;
    case IDC_SELECT_FILE:
        selectCalibrationFile(dialog);
        return TRUE;
    case IDC_RESET_CALIBRATION:
        dialogConfig.calibrationFile[0] = '\0';
        showText(dialog, IDC_CALIBRATION_PATH, std::string());
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK configurationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(dialog);
        return TRUE;
    case WM_COMMAND:
        return command(dialog, LOWORD(wParam));
    default:
        return FALSE;
    }
}

}  // namespace

extern "C" int KRA64_CALL CConfigure(void* userBlock) {
    debugLog("CConfigure()");
    if (userBlock == nullptr) return -1;
    initialiseBlock(userBlock);

    {
        std::lock_guard<std::mutex> lock(recordMutex);
        std::memcpy(&dialogConfig, userBlock, sizeof(ModuleConfig));
    }
    const INT_PTR result =
        DialogBoxParamA(moduleHandle, MAKEINTRESOURCEA(IDD_CONFIGURATION), nullptr, configurationDialogProc, 0);
    // Edits are kept whichever way the dialog was closed. Only the fields
    // the dialog edits go back: a start or stop while the dialog was open
    // has changed the runtime fields since, and they stay as that left them.
    std::lock_guard<std::mutex> lock(recordMutex);
    ModuleConfig& record = *static_cast<ModuleConfig*>(userBlock);
    record.useUsb = dialogConfig.useUsb;
    std::memcpy(record.networkAddress, dialogConfig.networkAddress, sizeof record.networkAddress);
    std::memcpy(record.calibrationFile, dialogConfig.calibrationFile, sizeof record.calibrationFile);
    return static_cast<int>(result);
}
