// Resource and control ids of torvane.exe, shared by torvane.rc and the C++ code.
// Not for anything the core knows: the core speaks of what happened, never of controls.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_DRIVETOOL_DIALOG 102
#define IDD_SETTINGS 103
#define IDD_COMPARE 104
#define IDR_MAINFRAME 128

// Texts of the settings, the compare and their messages (string table of torvane.rc).
#define IDS_SETTINGS_MENU 105
#define IDS_COMPARE_MENU 106
#define IDS_BAD_UNIT 107
#define IDS_BAD_TIMEOUT 108
#define IDS_BAD_RETRIES 109
#define IDS_SETTINGS_NOT_SAVED 110
#define IDS_PARITY_NONE 111
#define IDS_PARITY_EVEN 112
#define IDS_PARITY_ODD 113
#define IDS_COMPARE_SOME 114
#define IDS_COMPARE_NONE 115
#define IDS_COLUMN_ADDRESS 116
#define IDS_COLUMN_PARAMETER 117
#define IDS_COLUMN_FILE 118
#define IDS_COLUMN_DRIVE 119
#define IDS_SAVE_TITLE 120
#define IDS_SAVE_OVER_OPENED 121
#define IDS_SAVE_OVER_EXISTING 122
#define IDS_BACKUP_FILE 123
#define IDS_RETRY_COUNTS 124
#define IDS_BAD_GAP 125
#define IDS_BAD_BLOCK 126
#define IDS_BAD_GATEWAY 127
// What the main dialog shows of a gateway, and the status of a pass whose block reads
// were refused.
#define IDS_GATEWAY_SHOWN 129
#define IDS_BLOCKS_REFUSED 130

// Controls the program never addresses (labels, the About box's icon and text).
#define IDC_STATIC (-1)

#define IDC_PORT_COMBO 1001
#define IDC_CONNECT 1002
#define IDC_OPEN 1004
#define IDC_WRITE 1005
#define IDC_READ 1019
#define IDC_PROGRESS 1025
#define IDC_MODEL 1026
#define IDC_RANGE 1027
#define IDC_STATUS 1030
// The buttons that do what the system menu's settings and compare entries do.
#define IDC_SETTINGS_BUTTON 1031
#define IDC_COMPARE_BUTTON 1032
// The line beside Connect that names the gateway Connect opens, while one is set.
#define IDC_GATEWAY_SHOWN 1033

// The settings dialog (template 103).
#define IDC_BAUD 1101
#define IDC_PARITY 1102
#define IDC_STOP_BITS 1103
#define IDC_UNIT 1104
#define IDC_TIMEOUT 1105
#define IDC_RETRIES 1106
#define IDC_VERIFY 1107
#define IDC_BACKUP 1108
#define IDC_CONNECTED_NOTE 1109
#define IDC_GAP 1110
#define IDC_BLOCK 1111
#define IDC_ECHO 1112
#define IDC_GATEWAY 1113

// The compare result dialog (template 104); its 닫기 button is IDCANCEL.
#define IDC_COMPARE_SUMMARY 1201
#define IDC_COMPARE_LIST 1202
#define IDC_SAVE_DRIVE_VALUES 1203

// System-menu commands (the low four bits belong to the system): the About box, the
// settings dialog and a compare pass.
#define IDM_ABOUTBOX 0x0010
#define IDM_SETTINGS 0x0020
#define IDM_COMPARE 0x0030

// Resource type of a dialog's initialisation data (the combo box's items), and the one
// message its records use. The resource compiler does not see the windows.h message
// numbers, so CB_ADDSTRING is spelt out (dialog.cpp checks that it agrees).
#define RT_DIALOG_INIT 240
#define DIALOG_INIT_CB_ADDSTRING 0x0143
