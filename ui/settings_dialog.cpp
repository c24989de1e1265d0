// CSettingsDialog: the fields of "통신 설정" and their checks.
// Not for the profile's keys (profile.cpp).
#include "ui/settings_dialog.h"

#include <commctrl.h>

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

// Both arrays share one order. Position i in the parity list shows kParityTexts[i] and stands for
// kParities[i]. OnInitDialog selects by finding the setting in kParities, and OnOK turns the
// chosen position back into a Parity. Reordering one array without the other swaps parities.
constexpr UINT kParityTexts[] = {IDS_PARITY_NONE, IDS_PARITY_EVEN, IDS_PARITY_ODD};
constexpr Parity kParities[] = {Parity::kNone, Parity::kEven, Parity::kOdd};

// The longest number each edit field takes: 247, 600000, 5, 1000 and 125.
constexpr size_t kUnitDigits = 3, kTimeoutDigits = 6, kRetryDigits = 1, kGapDigits = 4,
                 kBlockDigits = 3;

// The dialog's own texts; the numbers and units beside the fields read the same in both
// languages and stay as the template has them.
constexpr ControlText kTexts[] = {
    {IDC_LABEL_BAUD, IDS_LABEL_BAUD},
    {IDC_LABEL_PARITY, IDS_LABEL_PARITY},
    {IDC_LABEL_STOP_BITS, IDS_LABEL_STOP_BITS},
    {IDC_LABEL_UNIT, IDS_LABEL_UNIT},
    {IDC_LABEL_TIMEOUT, IDS_LABEL_TIMEOUT},
    {IDC_LABEL_RETRIES, IDS_LABEL_RETRIES},
    {IDC_LABEL_GAP, IDS_LABEL_GAP},
    {IDC_LABEL_BLOCK, IDS_LABEL_BLOCK},
    {IDC_LABEL_GATEWAY, IDS_LABEL_GATEWAY},
    {IDC_GATEWAY_NOTE, IDS_GATEWAY_NOTE},
    {IDC_ECHO, IDS_ECHO},
    {IDC_VERIFY, IDS_VERIFY},
    {IDC_BACKUP, IDS_BACKUP},
    {IDC_CHANGED_ONLY, IDS_CHANGED_ONLY},
    {IDC_CONNECTED_NOTE, IDS_CONNECTED_NOTE},
    {IDC_AUTO_FIND, IDS_AUTO_FIND},
    {IDOK, IDS_OK},
    {IDCANCEL, IDS_CANCEL},
};

}  // namespace

// The settings are copied, so the user's edits reach the caller only through Settings(). With no
// session, 자동 찾기 stays disabled, and OnAutoFind and OnCancel leave the session alone.
CSettingsDialog::CSettingsDialog(HWND parent, const ProgramSettings& settings, bool connected,
                                 CDriveSession* session, int portNumber)
    : CDialog(IDD_SETTINGS, parent),
      m_settings(settings),
      m_connected(connected),
      m_session(session),
      m_portNumber(portNumber) {}

BOOL CSettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetWindowTextW(m_hWnd, LoadText(IDS_SETTINGS_CAPTION).c_str());
    SetControlTexts(m_hWnd, kTexts);
    // Every control is attached before the loops below fill them, since Add, Select and SetText
    // act through the attached control.
    m_baud.Attach(m_hWnd, IDC_BAUD);
    m_parity.Attach(m_hWnd, IDC_PARITY);
    m_stopBits.Attach(m_hWnd, IDC_STOP_BITS);
    m_unit.Attach(m_hWnd, IDC_UNIT);
    m_timeout.Attach(m_hWnd, IDC_TIMEOUT);
    m_retries.Attach(m_hWnd, IDC_RETRIES);
    m_gap.Attach(m_hWnd, IDC_GAP);
    m_block.Attach(m_hWnd, IDC_BLOCK);
    m_gateway.Attach(m_hWnd, IDC_GATEWAY);
    m_echo.Attach(m_hWnd, IDC_ECHO);
    m_verify.Attach(m_hWnd, IDC_VERIFY);
    m_backup.Attach(m_hWnd, IDC_BACKUP);
    m_changedOnly.Attach(m_hWnd, IDC_CHANGED_ONLY);
    m_connectedNote.Attach(m_hWnd, IDC_CONNECTED_NOTE);

    // Gives the value's position in the list, or the list's size when the value is absent, because
    // std::find then returns the end. For example, Parity::kOdd in kParities gives 2.
    const auto indexOf = [](const auto& list, const auto& value) {
        return static_cast<int>(std::find(std::begin(list), std::end(list), value) -
                                std::begin(list));
    };
    for (uint32_t baud : kStandardBaudRates) m_baud.Add(std::to_wstring(baud));
    m_baud.Select(indexOf(kStandardBaudRates, m_settings.line.baud));
    // The texts load in the current language while their positions stay the same, so the parity
    // that gets stored does not depend on the language.
    for (UINT text : kParityTexts) m_parity.Add(LoadText(text));
    m_parity.Select(indexOf(kParities, m_settings.line.parity));
    m_stopBits.Add(L"1");
    m_stopBits.Add(L"2");
    // The list holds "1" then "2": position 1 means two stop bits, and any other setting shows as
    // one. OnOK reads it back the same way.
    m_stopBits.Select(m_settings.line.stopBits == 2 ? 1 : 0);

    // One row per numeric edit field lets a single loop write the value and cap its length.
    // Retries is cast because the rows hold uint32_t.
    const struct {
        const CEdit& field;
        uint32_t value;
        size_t digits;
    } numbers[] = {
        {m_unit, m_settings.unit, kUnitDigits},
        {m_timeout, m_settings.timeoutMs, kTimeoutDigits},
        {m_retries, static_cast<uint32_t>(m_settings.retries), kRetryDigits},
        {m_gap, m_settings.gapMs, kGapDigits},
        {m_block, m_settings.block, kBlockDigits},
    };
    for (const auto& n : numbers) {
        n.field.SetText(std::to_wstring(n.value));
        // The cap only limits typing to as many digits as the largest allowed value has, e.g. 6
        // for a time-out of 600000. Since 999999 still fits, OnOK checks the range.
        n.field.LimitText(n.digits);
    }
    m_gateway.SetText(Utf8ToWide(m_settings.gateway));
    m_gateway.LimitText(kMaxGatewayChars);
    m_echo.SetChecked(m_settings.echo);
    m_verify.SetChecked(m_settings.verify);
    m_backup.SetChecked(m_settings.backup);
    m_changedOnly.SetChecked(m_settings.changedOnly);
    m_connectedNote.Show(m_connected);
    m_autoFind.Attach(m_hWnd, IDC_AUTO_FIND);
    // The search reopens the port at every setting: not while a pass may use it.
    m_autoFind.Enable(m_session != nullptr && !m_connected);
    // The progress bar is kept as a raw handle; Trying and ShowSearchResult drive it with PBM_
    // messages.
    m_findProgress = ::GetDlgItem(m_hWnd, IDC_AUTO_FIND_PROGRESS);
    return TRUE;
}

// Posted by SearchEnded: the fields are filled, or the message shown, from the dialog's own
// message rather than from inside the search, whose port the session closes meanwhile.
constexpr UINT kWmSearchEnded = WM_APP + 10;

// Handles only the posted end of a search and clicks on 자동 찾기, setting result to 0 for both. Any
// other message returns false, so it is handled elsewhere.
bool CSettingsDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (message == kWmSearchEnded) {
        ShowSearchResult();
        result = 0;
        return true;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_AUTO_FIND && HIWORD(wParam) == BN_CLICKED) {
        OnAutoFind();
        result = 0;
        return true;
    }
    return false;
}

// Verify, backup and changed-only stay enabled during a search; only the line, number, gateway and
// echo fields and 자동 찾기 itself wait. Disabling 자동 찾기 keeps a second click from starting another
// search.
void CSettingsDialog::EnableFields(bool enable) {
    for (const CControl* c : std::initializer_list<const CControl*>{
             &m_baud, &m_parity, &m_stopBits, &m_unit, &m_timeout, &m_retries, &m_gap, &m_block,
             &m_gateway, &m_echo, &m_autoFind})
        c->Enable(enable);
}

// The gateway field is checked before anything changes, so a bad address leaves the fields enabled
// and the bar untouched. When StartSearch returns false, the fields are enabled again at once and
// the no-port message is shown.
void CSettingsDialog::OnAutoFind() {
    if (!m_session || m_session->Searching()) return;
    const std::optional<std::string> gateway = GatewayField(m_gateway.Text());
    if (!gateway) return RefuseField(m_gateway, IDS_BAD_GATEWAY);
    ::SendMessageW(m_findProgress, PBM_SETPOS, 0, 0);
    EnableFields(false);
    if (!m_session->StartSearch(m_portNumber, *gateway, *this)) {
        EnableFields(true);
        ShowMessageBox(m_hWnd, LoadText(IDS_AUTO_FIND_NO_PORT));
    }
}

// The range is set again on every call, so the bar follows `steps` even if it changes; for
// example, step 3 of 12 fills a quarter of the bar. The line and the units are not shown.
void CSettingsDialog::Trying(const std::optional<LineTrial>&, uint8_t, uint8_t, size_t step,
                             size_t steps) {
    ::SendMessageW(m_findProgress, PBM_SETRANGE32, 0, static_cast<LPARAM>(steps));
    ::SendMessageW(m_findProgress, PBM_SETPOS, static_cast<WPARAM>(step), 0);
}

// m_found keeps a copy, so ShowSearchResult can read the result after this call has returned.
void CSettingsDialog::SearchEnded(const DoctorResult& result) {
    m_found = result;
    ::PostMessageW(m_hWnd, kWmSearchEnded, 0, 0);
}

// The fields are enabled again in either case. With no drive, the bar goes back to 0 and every
// field keeps its value. With a drive, range 0..1 at position 1 fills the bar, and the fields take
// the first drive's unit and the search's time-out, gap and block, while retries keeps its value.
// Nothing is stored until OK.
void CSettingsDialog::ShowSearchResult() {
    const DoctorResult& r = m_found;
    EnableFields(true);
    if (r.drives.empty()) {
        ::SendMessageW(m_findProgress, PBM_SETPOS, 0, 0);
        ShowMessageBox(m_hWnd, LoadText(IDS_AUTO_FIND_NOT_FOUND));
        return;
    }
    ::SendMessageW(m_findProgress, PBM_SETRANGE32, 0, 1);
    ::SendMessageW(m_findProgress, PBM_SETPOS, 1, 0);
    // Baud, parity, stop bits and echo change only when the result carries line settings.
    if (r.line) {
        const auto baud =
            std::find(std::begin(kStandardBaudRates), std::end(kStandardBaudRates), r.line->baud);
        // A baud rate missing from kStandardBaudRates gives the array's size as the position.
        m_baud.Select(static_cast<int>(baud - std::begin(kStandardBaudRates)));
        // Selects by the Parity's integer value, which matches the list only while Parity's values
        // follow the order of kParities.
        m_parity.Select(static_cast<int>(r.line->parity));
        m_stopBits.Select(r.line->stopBits == 2 ? 1 : 0);
        m_echo.SetChecked(r.echo);
    }
    m_unit.SetText(std::to_wstring(r.drives.front().unit));
    m_timeout.SetText(std::to_wstring(r.timeoutMs));
    m_gap.SetText(std::to_wstring(r.gapMs));
    m_block.SetText(std::to_wstring(r.block));
}

// The dialog receives the search's events (StartSearch was given *this), so a running search is
// stopped before the dialog closes.
void CSettingsDialog::OnCancel() {
    if (m_session) m_session->StopSearch();
    CDialog::OnCancel();
}

// value is written even when false comes back. Text longer than 7 characters is refused before
// parsing, which keeps value at most 9999999 and within int. With high 247, "248" parses to 248
// and fails, and "12a" stops at 'a'.
bool CSettingsDialog::NumberField(const CEdit& field, int low, int high, int& value) {
    const std::wstring text = field.Text();
    // ES_NUMBER keeps letters out of typing, but not out of pasting.
    if (text.empty() || text.size() > 7) return false;
    value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (c - L'0');
    }
    return value >= low && value <= high;
}

// The message comes first, then the focus moves to the named field, so the user lands on the value
// to correct.
void CSettingsDialog::RefuseField(const CEdit& field, UINT messageId) {
    ShowMessageBox(m_hWnd, LoadText(messageId));
    // The dialog's own way to move the focus: an edit field gets its text selected.
    field.Focus();
}

void CSettingsDialog::OnOK() {
    // The fields are the search's until it ends.
    if (m_session && m_session->Searching()) return;
    // Everything is collected in the copy s, and m_settings is replaced only after every check has
    // passed, so a refused OK leaves Settings() as it was.
    ProgramSettings s = m_settings;
    const auto selected = [](const CComboBox& box) { return static_cast<size_t>(box.Selected()); };
    // A position outside the table keeps the old baud; a negative Selected() becomes such a
    // position after the cast to size_t. The same holds for parity.
    if (const size_t i = selected(m_baud); i < std::size(kStandardBaudRates))
        s.line.baud = kStandardBaudRates[i];
    if (const size_t i = selected(m_parity); i < std::size(kParities)) s.line.parity = kParities[i];
    s.line.stopBits = selected(m_stopBits) == 1 ? 2 : 1;

    // Fields are checked in this order, and the first bad one stops OK; the fields after it are
    // not looked at until it is corrected.
    int unit = 0, timeout = 0, retries = 0, gap = 0, block = 0;
    if (!NumberField(m_unit, kMinUnit, kMaxUnit, unit)) return RefuseField(m_unit, IDS_BAD_UNIT);
    if (!NumberField(m_timeout, kMinAnswerTimeoutMs, kMaxAnswerTimeoutMs, timeout))
        return RefuseField(m_timeout, IDS_BAD_TIMEOUT);
    if (!NumberField(m_retries, 0, kMaxRetries, retries))
        return RefuseField(m_retries, IDS_BAD_RETRIES);
    if (!NumberField(m_gap, 0, kMaxGapMs, gap)) return RefuseField(m_gap, IDS_BAD_GAP);
    if (!NumberField(m_block, 1, kMaxBlock, block)) return RefuseField(m_block, IDS_BAD_BLOCK);
    // Blanks around a pasted address are dropped; anything else that is not an address
    // is refused here rather than found out at the next Connect. The field takes no more
    // than an address may have (LimitText); a longer pasted text is refused by GatewayField.
    const std::optional<std::string> gateway = GatewayField(m_gateway.Text());
    if (!gateway) return RefuseField(m_gateway, IDS_BAD_GATEWAY);
    // The narrowing casts rely on the ranges just checked, e.g. block lies within 1..kMaxBlock
    // before it becomes uint16_t.
    s.unit = static_cast<uint8_t>(unit);
    s.timeoutMs = static_cast<uint32_t>(timeout);
    s.retries = retries;
    s.gapMs = static_cast<uint32_t>(gap);
    s.block = static_cast<uint16_t>(block);
    s.gateway = *gateway;
    s.echo = m_echo.Checked();
    s.verify = m_verify.Checked();
    s.backup = m_backup.Checked();
    s.changedOnly = m_changedOnly.Checked();
    m_settings = s;
    // Only this path ends with IDOK, the result after which the caller reads Settings().
    EndDialog(IDOK);
}

}  // namespace torvane
