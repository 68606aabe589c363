// The configuration dialog, driven like a user would from a second thread.
#include "check.h"
#include "dialog_driver.h"
#include "load_module.h"
#include "test_blocks.h"
#include "win_tests.h"

#include "host/resource.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Fields of the old-style and of the Explorer-style open-file dialog that
// take the file name.
constexpr int oldStyleFileNameField = 0x480;
constexpr int explorerFileNameField = 0x47c;

// Resolves a name against the current directory and keeps as many chars as the call reports; a
// failed call reports 0 and gives an empty string.
std::string fullPath(const std::string& relative) {
    char path[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(relative.c_str(), sizeof path, path, nullptr);
    return std::string(path, length);
}

// Binary mode keeps the content's bytes as given. The file is closed whatever the write gave.
bool writeFile(const std::string& path, const std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && ok;
}

// Tries the old-style field first and falls back to the Explorer-style one; gives null when
// neither exists.
HWND fileNameField(HWND openDialog) {
    HWND field = GetDlgItem(openDialog, oldStyleFileNameField);
    return field != nullptr ? field : GetDlgItem(openDialog, explorerFileNameField);
}

// Opens the open-file dialog from "Select file" and hands it to choose(),
// which must close it.
void withOpenFileDialog(HWND dialog, const std::function<void(HWND)>& choose) {
    // The click is posted because it opens a modal dialog, and a sent click would not return until
    // that dialog closed.
    clickLater(dialog, IDC_SELECT_FILE);
    // The open-file dialog is found as a visible #32770 window owned by the configuration dialog.
    HWND openDialog = waitForWindow([dialog] { return findOwnedDialog(dialog); });
    CHECK_MSG(openDialog != nullptr, "the open-file dialog opens");
    if (openDialog == nullptr) return;
    Sleep(200);
    choose(openDialog);
    CHECK_MSG(waitUntilGone(openDialog), "the open-file dialog closes");
    // If choose() left the dialog open, IDCANCEL is posted so the configuration dialog's modal
    // loop can go on; the second wait then lets it close.
    if (IsWindow(openDialog)) PostMessageA(openDialog, WM_COMMAND, IDCANCEL, 0);
    waitUntilGone(openDialog);
}

void pressOpen(HWND openDialog, const std::string& path) {
    HWND field = fileNameField(openDialog);
    CHECK_MSG(field != nullptr, "the open-file dialog has a file name field");
    // The whole path goes into the name field at once. OK is posted because its handling may close
    // the dialog or open a message box.
    setText(field, path);
    PostMessageA(GetDlgItem(openDialog, IDOK), BM_CLICK, 0, 0);
}

// Adds whole pieces until the length is reached, then cuts: a 10-character piece and a length of
// 130 give 13 pieces, and nothing is cut.
std::string repeated(const std::string& piece, std::size_t length) {
    std::string text;
    while (text.size() < length) text += piece;
    return text.substr(0, length);
}

void zeroBlockClosedAtOnce(const hostsim::EntryPoints& api) {
    hostsim::UserBlock block = placedBlock();
    const DialogRun run = runDialog(api, block.data(), [](HWND dialog) {
        CHECK(isChecked(dialog, IDC_USB_DEVICE));
        CHECK(!isChecked(dialog, IDC_ETHERNET_DEVICE));
        CHECK(!isEnabled(dialog, IDC_NETWORK_ADDRESS));
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    });
    // The dialog is closed without OK, yet the block must afterwards hold a filled-in default
    // record.
    CHECK_EQ(run.result, IDCANCEL);

    ModuleConfig expected;
    // memset first, so padding bytes compare as zero too; the only non-zero fields are magic,
    // reserved set to 1 and useUsb set to 1.
    std::memset(&expected, 0, sizeof expected);
    expected.magic = moduleConfigMagic;
    expected.reserved = 1;
    expected.useUsb = 1;
    CHECK_MSG(std::memcmp(&block.record(), &expected, sizeof expected) == 0,
              "a zero block holds the default record after the dialog");
    CHECK(guardIntact(block));
    // Nine inputs for a record without a calibration file; resetRemovesCalibration shows a count
    // of one while a file is set.
    CHECK_EQ(static_cast<int>(api.NumInputsEx(block.data())), 9);
}

void ethernetRecordOpensFilled(const hostsim::EntryPoints& api) {
    const std::string path = "C:\\calibration\\sensor array.kracal3";
    hostsim::UserBlock block = configuredBlock(false, "127.0.0.2", path);
    // A copy taken before the dialog opens, compared byte for byte with the record afterwards.
    const hostsim::UserBlock original = block;
    const DialogRun run = runDialog(api, block.data(), [&path](HWND dialog) {
        CHECK(isChecked(dialog, IDC_ETHERNET_DEVICE));
        CHECK(!isChecked(dialog, IDC_USB_DEVICE));
        CHECK(isEnabled(dialog, IDC_NETWORK_ADDRESS));
        CHECK_EQ(controlText(dialog, IDC_NETWORK_ADDRESS), std::string("127.0.0.2"));
        CHECK_EQ(controlText(dialog, IDC_CALIBRATION_PATH), path);

        RECT frame;
        GetWindowRect(dialog, &frame);
        // The dialog's top-left corner is expected 200 pixels left of and above the screen's
        // centre: on a 1024x768 screen, that is 312,184.
        CHECK_EQ(frame.left, static_cast<LONG>(GetSystemMetrics(SM_CXSCREEN) / 2 - 200));
        CHECK_EQ(frame.top, static_cast<LONG>(GetSystemMetrics(SM_CYSCREEN) / 2 - 200));

        // 349 by 127 dialog units, which MapDialogRect turns into pixels using the dialog's font,
        // so the size check holds at any font.
        RECT expected = {0, 0, 349, 127};
        CHECK(MapDialogRect(dialog, &expected) != FALSE);
        RECT client;
        GetClientRect(dialog, &client);
        CHECK_EQ(client.right - client.left, expected.right);
        CHECK_EQ(client.bottom - client.top, expected.bottom);
        std::printf("dialog at %ld,%ld, client %ldx%ld pixels\n", frame.left, frame.top, client.right - client.left,
                    client.bottom - client.top);

        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        // The dialog is repainted and given half a second before the screenshot, which is written
        // to the current directory.
        Sleep(500);
        CHECK_MSG(saveScreenshot(dialog, "configuration-dialog.bmp"), "screenshot of the dialog");
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    // Only the ModuleConfig part is compared, and OK without edits must leave all of it as it was,
    // including its runtime fields.
    CHECK_MSG(std::memcmp(block.data(), original.data(), sizeof(ModuleConfig)) == 0,
              "a record without edits, runtime fields included, comes back unchanged");
    CHECK(guardIntact(block));
}

void switchingToUsbKeepsAddress(const hostsim::EntryPoints& api) {
    hostsim::UserBlock block = configuredBlock(false, "127.0.0.2", "");
    const DialogRun run = runDialog(api, block.data(), [](HWND dialog) {
        // Switching to USB disables the address field but keeps its text. OK then stores that text
        // as well, so the address survives the change of device.
        click(dialog, IDC_USB_DEVICE);
        CHECK(isChecked(dialog, IDC_USB_DEVICE));
        CHECK(!isChecked(dialog, IDC_ETHERNET_DEVICE));
        CHECK(!isEnabled(dialog, IDC_NETWORK_ADDRESS));
        CHECK_EQ(controlText(dialog, IDC_NETWORK_ADDRESS), std::string("127.0.0.2"));
        click(dialog, IDC_ETHERNET_DEVICE);
        CHECK(isEnabled(dialog, IDC_NETWORK_ADDRESS));
        click(dialog, IDC_USB_DEVICE);
        CHECK(!isEnabled(dialog, IDC_NETWORK_ADDRESS));
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    CHECK_EQ(static_cast<int>(block.record().useUsb), 1);
    CHECK_EQ(fieldText(block.record().networkAddress), std::string("127.0.0.2"));
}

void longAddressesAreCut(const hostsim::EntryPoints& api) {
    // All 130 characters typed key by key stay in the edit control, yet OK stores only the first
    // 126.
    const std::string typed = repeated("0123456789", 130);
    hostsim::UserBlock block = configuredBlock(false, "", "");
    DialogRun run = runDialog(api, block.data(), [&typed](HWND dialog) {
        typeText(GetDlgItem(dialog, IDC_NETWORK_ADDRESS), typed);
        CHECK_EQ(controlText(dialog, IDC_NETWORK_ADDRESS), typed);
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    CHECK_EQ(fieldText(block.record().networkAddress), typed.substr(0, 126));

    // 200 characters set at once are cut the same way to 126. The calibration file next to the
    // address stays empty, so the cut text spills nowhere.
    const std::string pasted = repeated("abcdefghij", 200);
    run = runDialog(api, block.data(), [&pasted](HWND dialog) {
        setText(GetDlgItem(dialog, IDC_NETWORK_ADDRESS), pasted);
        click(dialog, IDOK);
    });
    CHECK_EQ(fieldText(block.record().networkAddress), pasted.substr(0, 126));
    CHECK_EQ(fieldText(block.record().calibrationFile), std::string());
    CHECK(guardIntact(block));
}

// A stored address that fills its whole field without a NUL is shown as the
// field's own bytes, never followed by the calibration path.
void unterminatedAddressIsReadWithinItsField(const hostsim::EntryPoints& api) {
    hostsim::UserBlock block = configuredBlock(false, "", "C:\\next field.kracal3");
    // Overwrites the terminator as well, so all 128 bytes of the address field hold 'A' with no
    // NUL.
    std::memset(block.record().networkAddress, 'A', sizeof block.record().networkAddress);
    const DialogRun run = runDialog(api, block.data(), [](HWND dialog) {
        // The control shows exactly the field's 128 bytes.
        CHECK_EQ(controlText(dialog, IDC_NETWORK_ADDRESS), std::string(128, 'A'));
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    // OK stores them back cut to 126, like typed text, and leaves the calibration path as it was.
    CHECK_EQ(fieldText(block.record().networkAddress), std::string(126, 'A'));
    CHECK_EQ(fieldText(block.record().calibrationFile), std::string("C:\\next field.kracal3"));
}

void resetRemovesCalibration(const hostsim::EntryPoints& api) {
    hostsim::UserBlock block = configuredBlock(true, "", "C:\\calibration\\a.kracal3");
    // USB with a calibration file gives one input. After Reset and OK the file name is empty and
    // the count is back to nine.
    CHECK_EQ(static_cast<int>(api.NumInputsEx(block.data())), 1);
    const DialogRun run = runDialog(api, block.data(), [](HWND dialog) {
        click(dialog, IDC_RESET_CALIBRATION);
        CHECK_EQ(controlText(dialog, IDC_CALIBRATION_PATH), std::string());
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    CHECK_EQ(static_cast<int>(block.record().calibrationFile[0]), 0);
    CHECK_EQ(static_cast<int>(api.NumInputsEx(block.data())), 9);
}

void choosingAFileSetsCalibration(const hostsim::EntryPoints& api) {
    // An absolute path in the current directory, so the text the open-file dialog returns can be
    // compared with it as it is.
    const std::string path = fullPath("sample.kracal3");
    // Written so that the open-file dialog has a real file to choose.
    CHECK_MSG(writeFile(path, "<calibration/>\n"), "write " + path);
    hostsim::UserBlock block = configuredBlock(true, "", "");
    const DialogRun run = runDialog(api, block.data(), [&path](HWND dialog) {
        withOpenFileDialog(dialog, [&path](HWND openDialog) {
            CHECK_MSG(saveScreenshot(openDialog, "open-file-dialog.bmp"), "screenshot of the open-file dialog");
            pressOpen(openDialog, path);
        });
        // The chosen path shows in the dialog before OK. After OK it is stored, and the input
        // count drops to one.
        CHECK_EQ(controlText(dialog, IDC_CALIBRATION_PATH), path);
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    CHECK_EQ(fieldText(block.record().calibrationFile), path);
    CHECK_EQ(static_cast<int>(api.NumInputsEx(block.data())), 1);
}

void cancelledFileChoiceKeepsPath(const hostsim::EntryPoints& api) {
    const std::string kept = fullPath("sample.kracal3");
    // The path is stored from the start, so the open-file dialog is expected to offer the current
    // file's name in its field.
    hostsim::UserBlock block = configuredBlock(true, "", kept);
    const DialogRun run = runDialog(api, block.data(), [&kept](HWND dialog) {
        withOpenFileDialog(dialog, [&kept](HWND openDialog) {
            HWND field = fileNameField(openDialog);
            CHECK_MSG(field != nullptr && windowText(field).find("sample.kracal3") != std::string::npos,
                      "the open-file dialog offers the current file");
            // Cancelling the open-file dialog must leave both the shown and the stored path as
            // before.
            PostMessageA(openDialog, WM_COMMAND, IDCANCEL, 0);
        });
        CHECK_EQ(controlText(dialog, IDC_CALIBRATION_PATH), kept);
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    CHECK_EQ(fieldText(block.record().calibrationFile), kept);
}

// A file whose path does not fit the 255-character buffer cannot be chosen;
// the open-file dialog's failure must leave the stored path as it was.
void tooLongPathKeepsStoredPath(const hostsim::EntryPoints& api) {
    // Folders of 20 characters until one more would pass 240, then a file
    // name that brings the path to 258 characters.
    std::string folder = "deep";
    // A folder that already exists makes CreateDirectoryA fail, and the loop goes on regardless.
    CreateDirectoryA(folder.c_str(), nullptr);
    // Each folder adds 21 characters, a backslash and 20 d's. If fullPath("deep") has 30
    // characters, nine folders bring it to 219 and a tenth to 240, where the loop stops.
    while (fullPath(folder).size() + 21 <= 240) {
        folder += "\\" + std::string(20, 'd');
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    // The name's length is 258 minus the folder, its backslash and the 8-character extension: for
    // a 240-character folder, 258 - 240 - 1 - 8 = 9 n's.
    const std::size_t nameLength = 258 - fullPath(folder).size() - 1 - std::strlen(".kracal3");
    const std::string longPath = fullPath(folder + "\\" + std::string(nameLength, 'n') + ".kracal3");
    // Above 254, the most a 255-character buffer holds with its NUL, and below MAX_PATH, so the
    // file can still be made with the plain API.
    CHECK_MSG(longPath.size() > 254 && longPath.size() < MAX_PATH, "path of " + std::to_string(longPath.size()));
    if (!writeFile(longPath, "<calibration/>\n")) {
        checks().skip("this system cannot create a file at a path of " + std::to_string(longPath.size()) +
                      " characters");
        return;
    }
    const std::string kept = "C:\\calibration\\kept.kracal3";
    hostsim::UserBlock block = configuredBlock(true, "", kept);
    const DialogRun run = runDialog(api, block.data(), [&longPath, &kept](HWND dialog) {
        withOpenFileDialog(dialog, [&longPath](HWND openDialog) {
            pressOpen(openDialog, longPath);
            // Half a second for the open-file dialog to react to the name before a message box is
            // looked for.
            Sleep(500);
            // Some systems complain in a message box of their own first.
            if (HWND message = findOwnedDialog(openDialog)) {
                PostMessageA(message, WM_COMMAND, IDOK, 0);
                waitUntilGone(message);
            }
            // Whether or not the dialog closed on its own, a cancel ends it, and the stored path
            // must stay.
            if (IsWindow(openDialog)) PostMessageA(openDialog, WM_COMMAND, IDCANCEL, 0);
        });
        CHECK_EQ(controlText(dialog, IDC_CALIBRATION_PATH), kept);
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    CHECK_EQ(fieldText(block.record().calibrationFile), kept);
}

void closeBoxKeepsEveryChange(const hostsim::EntryPoints& api) {
    // Every edit is made and the dialog is closed from its system menu. The result is IDCANCEL,
    // yet each edit is expected in the record, while instanceId, errorMessage and
    // appliedSensitivity keep the values the checks name.
    hostsim::UserBlock block = configuredBlock(true, "", "C:\\calibration\\a.kracal3");
    const DialogRun run = runDialog(api, block.data(), [](HWND dialog) {
        click(dialog, IDC_ETHERNET_DEVICE);
        setText(GetDlgItem(dialog, IDC_NETWORK_ADDRESS), "127.0.0.9");
        click(dialog, IDC_RESET_CALIBRATION);
        // WM_SYSCOMMAND with SC_CLOSE is the message the close box sends.
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    CHECK_EQ(run.result, IDCANCEL);
    CHECK_EQ(static_cast<int>(block.record().useUsb), 0);
    CHECK_EQ(fieldText(block.record().networkAddress), std::string("127.0.0.9"));
    CHECK_EQ(fieldText(block.record().calibrationFile), std::string());
    CHECK_EQ(block.record().instanceId, 4711);
    CHECK_EQ(fieldText(block.record().errorMessage), std::string("earlier error"));
    CHECK_EQ(block.record().appliedSensitivity[7], 17);
}

void escapeKeepsEveryChange(const hostsim::EntryPoints& api) {
    hostsim::UserBlock block = configuredBlock(true, "", "");
    const DialogRun run = runDialog(api, block.data(), [](HWND dialog) {
        click(dialog, IDC_ETHERNET_DEVICE);
        HWND address = GetDlgItem(dialog, IDC_NETWORK_ADDRESS);
        typeText(address, "127.0.0.7");
        // Escape reaches the edit control as a key down and a key up, as a real key press would;
        // the result must be IDCANCEL, with the typed address kept.
        PostMessageA(address, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(address, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    });
    CHECK_EQ(run.result, IDCANCEL);
    CHECK_EQ(static_cast<int>(block.record().useUsb), 0);
    CHECK_EQ(fieldText(block.record().networkAddress), std::string("127.0.0.7"));
}

// A stop and a start of the component while its dialog is open: OK writes
// back the fields the dialog edits, never the runtime fields it read when it
// opened, so the running component keeps the id its start gave it.
void startWhileOpenKeepsTheRuntimeFields(const hostsim::EntryPoints& api) {
    hostsim::UserBlock block = configuredBlock(true, "", "");
    int32_t startedId = 0;
    const DialogRun run = runDialog(api, block.data(), [&](HWND dialog) {
        // These run on the driver thread while CConfigure holds the dialog open. The start gives
        // the block a new instanceId, which is checked to differ from 4711.
        api.CSimStop(nullptr, nullptr, block.data());
        api.CSimStart(nullptr, nullptr, block.data());
        startedId = block.record().instanceId;
        click(dialog, IDC_ETHERNET_DEVICE);
        setText(GetDlgItem(dialog, IDC_NETWORK_ADDRESS), "127.0.0.8");
        click(dialog, IDOK);
    });
    CHECK_EQ(run.result, IDOK);
    CHECK(startedId != 4711);
    // After OK the record keeps the id from the start, not the one read when the dialog opened,
    // and hasError must be 0.
    CHECK_EQ(block.record().instanceId, startedId);
    CHECK_EQ(static_cast<int>(block.record().hasError), 0);
    CHECK_EQ(static_cast<int>(block.record().useUsb), 0);
    CHECK_EQ(fieldText(block.record().networkAddress), std::string("127.0.0.8"));
    // The stop finds the entry the start made.
    double outputs[10] = {};
    char* texts[10] = {};
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    // A calculate after the start must not give the inconsistency text, since the start's entry is
    // found; after the stop, the same call must give it.
    api.CCalculateEx(inputs, outputs, block.data(), texts);
    CHECK(std::string(texts[9]) != "Module inconsistancy");
    api.CSimStop(nullptr, nullptr, block.data());
    api.CCalculateEx(inputs, outputs, block.data(), texts);
    CHECK_EQ(std::string(texts[9]), std::string("Module inconsistancy"));
}

}  // namespace

// Runs each case in order under its own group name, so every failure is printed with its case.
// cancelledFileChoiceKeepsPath names sample.kracal3, the file choosingAFileSetsCalibration writes
// just before it.
void runDialogTests(const hostsim::EntryPoints& api) {
    const struct {
        const char* name;
        void (*run)(const hostsim::EntryPoints&);
    } cases[] = {
        {"dialog: zero block closed at once", zeroBlockClosedAtOnce},
        {"dialog: Ethernet record opens filled", ethernetRecordOpensFilled},
        {"dialog: switching to USB keeps the address", switchingToUsbKeepsAddress},
        {"dialog: long addresses are cut to 126", longAddressesAreCut},
        {"dialog: unterminated address read within its field", unterminatedAddressIsReadWithinItsField},
        {"dialog: Reset removes the calibration", resetRemovesCalibration},
        {"dialog: choosing a file sets the calibration", choosingAFileSetsCalibration},
        {"dialog: cancelled file choice keeps the path", cancelledFileChoiceKeepsPath},
        {"dialog: too long a path keeps the stored path", tooLongPathKeepsStoredPath},
        {"dialog: close box keeps every change", closeBoxKeepsEveryChange},
        {"dialog: Escape keeps every change", escapeKeepsEveryChange},
        {"dialog: a start while it is open keeps the runtime fields", startWhileOpenKeepsTheRuntimeFields},
    };
    for (const auto& c : cases) {
        checks().beginGroup(c.name);
        c.run(api);
    }
}
