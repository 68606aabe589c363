// Ids of the configuration dialog and its controls (resources.rc).
#ifndef KRA64_HOST_RESOURCE_H
#define KRA64_HOST_RESOURCE_H

#define IDD_CONFIGURATION 103

#define IDC_USB_DEVICE 1000
#define IDC_ETHERNET_DEVICE 1001
#define IDC_NETWORK_ADDRESS 1002
#define IDC_SELECT_FILE 1003
#define IDC_CALIBRATION_PATH 1004
#define IDC_RESET_CALIBRATION 1005

#endif
