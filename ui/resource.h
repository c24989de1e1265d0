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
// The main dialog's own words: Connect's two states, the port's messages, the buttons and
// the language's menu entry.
#define IDS_CONNECT 131
#define IDS_DISCONNECT 132
#define IDS_PORT_BUSY 133
#define IDS_SETTINGS_BUTTON 134
#define IDS_COMPARE_BUTTON 135
#define IDS_OK 136
#define IDS_CANCEL 137
#define IDS_LANGUAGE_MENU 138
#define IDS_WRITE_ABORTED 139
#define IDS_CHECK_PORT 140
// The About box.
#define IDS_ABOUT_CAPTION 141
#define IDS_ABOUT_VERSION 142
// The settings dialog's caption, labels, notes and check boxes.
#define IDS_SETTINGS_CAPTION 143
#define IDS_LABEL_BAUD 144
#define IDS_LABEL_PARITY 145
#define IDS_LABEL_STOP_BITS 146
#define IDS_LABEL_UNIT 147
#define IDS_LABEL_TIMEOUT 148
#define IDS_LABEL_RETRIES 149
#define IDS_LABEL_GAP 150
#define IDS_LABEL_BLOCK 151
#define IDS_LABEL_GATEWAY 152
#define IDS_GATEWAY_NOTE 153
#define IDS_ECHO 154
#define IDS_VERIFY 155
#define IDS_BACKUP 156
#define IDS_CONNECTED_NOTE 157
// The compare result's caption, label and buttons.
#define IDS_COMPARE_CAPTION 158
#define IDS_LABEL_DIFFERENCES 159
#define IDS_SAVE_DRIVE_VALUES 160
#define IDS_CLOSE 161
// The compare result's choice of rows to write: the button and the clamp column.
#define IDS_WRITE_CHOSEN 240
#define IDS_COLUMN_CLAMP 241

// The main dialog's link line, its messages on Connect and the end of a pass the user
// disconnected (string table of torvane.rc).
#define IDS_LINK_SERIAL 280
#define IDS_LINK_GATEWAY 281
#define IDS_LINK_PENDING 282
#define IDS_BLOCK_READS 283
#define IDS_NO_PORT 284
#define IDS_GATEWAY_FAILED 285
#define IDS_PASS_CANCELLED 286
// The settings' "write only what differs" check box.
#define IDS_CHANGED_ONLY 175

// The English string table holds each text at its Korean id plus this (torvane_en.rc).
#define IDS_ENGLISH_OFFSET 1000

// Controls the program never addresses (labels that read the same in every language, the
// About box's icon).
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

// Below the link line: what the settings changed that waits for the next Connect.
#define IDC_LINK_PENDING 1040

// The About box's version line (template 100).
#define IDC_ABOUT_VERSION 1301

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
// Its labels and the gateway's note, which the language changes.
#define IDC_LABEL_BAUD 1114
#define IDC_LABEL_PARITY 1115
#define IDC_LABEL_STOP_BITS 1116
#define IDC_LABEL_UNIT 1117
#define IDC_LABEL_TIMEOUT 1118
#define IDC_LABEL_RETRIES 1119
#define IDC_LABEL_GAP 1120
#define IDC_LABEL_BLOCK 1121
#define IDC_LABEL_GATEWAY 1122
#define IDC_GATEWAY_NOTE 1123
// A WRITE reads the drive first and sends only the registers that differ.
#define IDC_CHANGED_ONLY 1132

// The settings dialog's "자동 찾기": its button, its progress bar and its messages.
#define IDC_AUTO_FIND 1130
#define IDC_AUTO_FIND_PROGRESS 1131
#define IDS_AUTO_FIND 190
#define IDS_AUTO_FIND_NOT_FOUND 191
#define IDS_AUTO_FIND_NO_PORT 192

// The compare result dialog (template 104); its 닫기 button is IDCANCEL.
#define IDC_COMPARE_SUMMARY 1201
#define IDC_COMPARE_LIST 1202
#define IDC_SAVE_DRIVE_VALUES 1203
#define IDC_LABEL_DIFFERENCES 1204
#define IDC_WRITE_CHOSEN 1205

// System-menu commands (the low four bits belong to the system): the About box, the
// settings dialog, a compare pass and the switch between Korean and English.
#define IDM_ABOUTBOX 0x0010
#define IDM_SETTINGS 0x0020
#define IDM_COMPARE 0x0030
#define IDM_LANGUAGE 0x0040

// Resource type of a dialog's initialisation data (the combo box's items), and the one
// message its records use. The resource compiler does not see the windows.h message
// numbers, so CB_ADDSTRING is spelt out (dialog.cpp checks that it agrees).
#define RT_DIALOG_INIT 240
#define DIALOG_INIT_CB_ADDSTRING 0x0143
