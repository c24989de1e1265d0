// Resource and control ids of torvane.exe, shared by torvane.rc and the C++ code.
// Not for the engine's own ids: core/transfer_ports.h names the controls it drives,
// and the values here must agree with it.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_DRIVETOOL_DIALOG 102
#define IDR_MAINFRAME 128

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

// System-menu command that opens the About box (the low four bits belong to the system).
#define IDM_ABOUTBOX 0x0010

// Resource type of a dialog's initialisation data (the combo box's items), and the one
// message its records use. The resource compiler does not see the windows.h message
// numbers, so CB_ADDSTRING is spelt out (dialog.cpp checks that it agrees).
#define RT_DIALOG_INIT 240
#define DIALOG_INIT_CB_ADDSTRING 0x0143
