// CSettingsDialog: the fields of "통신 설정" and their checks.
// Not for the profile's keys (profile.cpp).
#include "ui/settings_dialog.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "platform/win_text.h"
#include "ui/message_box.h"
#include "ui/resource.h"
#include "ui/resource_text.h"

namespace torvane {

namespace {

constexpr UINT kParityTexts[] = {IDS_PARITY_NONE, IDS_PARITY_EVEN, IDS_PARITY_ODD};
constexpr Parity kParities[] = {Parity::kNone, Parity::kEven, Parity::kOdd};

// The longest number each edit field takes: 247, 600000, 5, 1000 and 125.
constexpr WPARAM kUnitDigits = 3, kTimeoutDigits = 6, kRetryDigits = 1, kGapDigits = 4,
                 kBlockDigits = 3;

}  // namespace

CSettingsDialog::CSettingsDialog(HWND parent, const ProgramSettings& settings, bool connected)
    : CDialog(IDD_SETTINGS, parent), m_settings(settings), m_connected(connected) {}

BOOL CSettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    const auto add = [this](int id, const std::wstring& text) {
        ::SendDlgItemMessageW(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    };
    const auto select = [this](int id, size_t index) {
        ::SendDlgItemMessageW(m_hWnd, id, CB_SETCURSEL, index, 0);
    };
    for (uint32_t baud : kBaudRates) add(IDC_BAUD, std::to_wstring(baud));
    select(IDC_BAUD, static_cast<size_t>(std::find(std::begin(kBaudRates), std::end(kBaudRates),
                                                   m_settings.line.baud) -
                                         std::begin(kBaudRates)));
    for (UINT text : kParityTexts) add(IDC_PARITY, LoadText(text));
    select(IDC_PARITY, static_cast<size_t>(std::find(std::begin(kParities), std::end(kParities),
                                                     m_settings.line.parity) -
                                           std::begin(kParities)));
    add(IDC_STOP_BITS, L"1");
    add(IDC_STOP_BITS, L"2");
    select(IDC_STOP_BITS, m_settings.line.stopBits == 2 ? 1 : 0);

    ::SetDlgItemTextW(m_hWnd, IDC_UNIT, std::to_wstring(m_settings.unit).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_TIMEOUT, std::to_wstring(m_settings.timeoutMs).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_RETRIES, std::to_wstring(m_settings.retries).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_GAP, std::to_wstring(m_settings.gapMs).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_BLOCK, std::to_wstring(m_settings.block).c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_UNIT, EM_LIMITTEXT, kUnitDigits, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_TIMEOUT, EM_LIMITTEXT, kTimeoutDigits, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_RETRIES, EM_LIMITTEXT, kRetryDigits, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_GAP, EM_LIMITTEXT, kGapDigits, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_BLOCK, EM_LIMITTEXT, kBlockDigits, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_GATEWAY, Utf8ToWide(m_settings.gateway).c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_GATEWAY, EM_LIMITTEXT, kMaxGatewayChars, 0);
    ::CheckDlgButton(m_hWnd, IDC_ECHO, m_settings.echo ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_VERIFY, m_settings.verify ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_BACKUP, m_settings.backup ? BST_CHECKED : BST_UNCHECKED);
    ::ShowWindow(GetDlgItem(IDC_CONNECTED_NOTE), m_connected ? SW_SHOW : SW_HIDE);
    return TRUE;
}

bool CSettingsDialog::NumberField(int id, int low, int high, int& value) const {
    wchar_t text[16] = {};
    const int length = ::GetDlgItemTextW(m_hWnd, id, text, 16);
    // ES_NUMBER keeps letters out of typing, but not out of pasting.
    if (length < 1 || length > 7) return false;
    value = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        value = value * 10 + (text[i] - L'0');
    }
    return value >= low && value <= high;
}

void CSettingsDialog::RefuseField(int id, UINT messageId) {
    ShowMessageBox(m_hWnd, LoadText(messageId));
    // The dialog's own way to move the focus: an edit field gets its text selected.
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(id)), TRUE);
}

void CSettingsDialog::OnOK() {
    ProgramSettings s = m_settings;
    const auto selected = [this](int id) {
        return static_cast<size_t>(::SendDlgItemMessageW(m_hWnd, id, CB_GETCURSEL, 0, 0));
    };
    if (const size_t i = selected(IDC_BAUD); i < std::size(kBaudRates)) s.line.baud = kBaudRates[i];
    if (const size_t i = selected(IDC_PARITY); i < std::size(kParities))
        s.line.parity = kParities[i];
    s.line.stopBits = selected(IDC_STOP_BITS) == 1 ? 2 : 1;

    int unit = 0, timeout = 0, retries = 0, gap = 0, block = 0;
    if (!NumberField(IDC_UNIT, kMinUnit, kMaxUnit, unit))
        return RefuseField(IDC_UNIT, IDS_BAD_UNIT);
    if (!NumberField(IDC_TIMEOUT, kMinAnswerTimeoutMs, kMaxAnswerTimeoutMs, timeout))
        return RefuseField(IDC_TIMEOUT, IDS_BAD_TIMEOUT);
    if (!NumberField(IDC_RETRIES, 0, kMaxRetries, retries))
        return RefuseField(IDC_RETRIES, IDS_BAD_RETRIES);
    if (!NumberField(IDC_GAP, 0, kMaxGapMs, gap)) return RefuseField(IDC_GAP, IDS_BAD_GAP);
    if (!NumberField(IDC_BLOCK, 1, kMaxBlock, block)) return RefuseField(IDC_BLOCK, IDS_BAD_BLOCK);
    // Blanks around a pasted address are dropped; anything else that is not an address
    // is refused here rather than found out at the next Connect. One character more than
    // an address may have, so that a longer text is refused rather than cut to fit.
    std::wstring typed(kMaxGatewayChars + 2, L'\0');
    typed.resize(static_cast<size_t>(
        ::GetDlgItemTextW(m_hWnd, IDC_GATEWAY, typed.data(), static_cast<int>(typed.size()))));
    const std::optional<std::string> gateway = GatewayField(typed);
    if (!gateway) return RefuseField(IDC_GATEWAY, IDS_BAD_GATEWAY);
    s.unit = static_cast<uint8_t>(unit);
    s.timeoutMs = static_cast<uint32_t>(timeout);
    s.retries = retries;
    s.gapMs = static_cast<uint32_t>(gap);
    s.block = static_cast<uint16_t>(block);
    s.gateway = *gateway;
    s.echo = ::IsDlgButtonChecked(m_hWnd, IDC_ECHO) == BST_CHECKED;
    s.verify = ::IsDlgButtonChecked(m_hWnd, IDC_VERIFY) == BST_CHECKED;
    s.backup = ::IsDlgButtonChecked(m_hWnd, IDC_BACKUP) == BST_CHECKED;
    m_settings = s;
    EndDialog(IDOK);
}

}  // namespace torvane
