// CCompareDialog: the result list with its check boxes and clamps, its copy to the
// clipboard, the save of the drive's values and the choice of rows to write.
// Not for the compare or write passes (core/) or the file's bytes (the caller's save).
#include "ui/compare_dialog.h"

#include <commctrl.h>

#include <cstring>
#include <utility>

#include "core/chosen_write.h"
#include "platform/win_text.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/resource.h"
#include "ui/resource_text.h"
#include "words/words.h"

namespace torvane {

namespace {

std::wstring Hex4(uint16_t value) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text(4, L'0');
    for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4))
        text[static_cast<size_t>(i)] = kDigits[value & 0xF];
    return text;
}

// Two names of one file: the same file on the same volume when both can be opened (any
// spelling of the path, 8.3 names included), else the same full path, case aside.
bool SameFile(const std::wstring& a, const std::wstring& b) {
    const auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
        const HANDLE file =
            ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool ok = ::GetFileInformationByHandle(file, &info) != FALSE;
        ::CloseHandle(file);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (identity(a, ia) && identity(b, ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    const auto full = [](const std::wstring& path) {
        wchar_t buffer[MAX_PATH * 4] = {};
        const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
        return n > 0 && n < MAX_PATH * 4 ? std::wstring(buffer, n) : path;
    };
    return ::lstrcmpiW(full(a).c_str(), full(b).c_str()) == 0;
}

// Rows as the clipboard gets them: cells separated by tabs, each row ended by CR LF, so
// that a spreadsheet takes them as they are.
std::wstring RowsAsText(const std::vector<std::array<std::wstring, 4>>& rows) {
    std::wstring text;
    for (const auto& row : rows)
        text += row[0] + L'\t' + row[1] + L'\t' + row[2] + L'\t' + row[3] + L"\r\n";
    return text;
}

// The dialog's own texts.
constexpr ControlText kTexts[] = {
    {IDC_LABEL_DIFFERENCES, IDS_LABEL_DIFFERENCES},
    {IDC_SAVE_DRIVE_VALUES, IDS_SAVE_DRIVE_VALUES},
    {IDC_WRITE_CHOSEN, IDS_WRITE_CHOSEN},
    {IDCANCEL, IDS_CLOSE},
};

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

using Entry = MessageEntry<CCompareDialog>;

const Entry CCompareDialog::kMessageMap[] = {
    Entry::Command(BN_CLICKED, IDC_SAVE_DRIVE_VALUES, &CCompareDialog::OnSaveDriveValues),
    Entry::Command(BN_CLICKED, IDC_WRITE_CHOSEN, &CCompareDialog::OnWriteChosen),
    Entry::Message(WM_NOTIFY, &CCompareDialog::OnNotify),
};

CCompareDialog::CCompareDialog(HWND parent, uint32_t registers,
                               const std::vector<CompareEntry>& differences,
                               const CParameterFile& file, std::vector<std::wstring> openedFiles,
                               SaveDriveValues save)
    : CDialog(IDD_COMPARE, parent),
      m_registers(registers),
      m_file(file),
      m_openedFiles(std::move(openedFiles)),
      m_save(std::move(save)) {
    for (const CompareEntry& e : differences) {
        // The label as the file has it: code page 949, after the comma that ends Data.
        std::string_view label = e.label;
        if (!label.empty() && label.front() == ',') label.remove_prefix(1);
        m_rows.push_back({Hex4(e.address), Cp949ToWide(label), Cp949ToWide(e.fileValue),
                          Cp949ToWide(e.driveValue)});
        m_lines.push_back(e.line);
    }
}

bool CCompareDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    return DispatchMessageMap<CCompareDialog>(*this, kMessageMap, message, wParam, lParam, result);
}

BOOL CCompareDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetWindowTextW(m_hWnd, LoadText(IDS_COMPARE_CAPTION).c_str());
    SetControlTexts(m_hWnd, kTexts);
    m_summary.Attach(m_hWnd, IDC_COMPARE_SUMMARY);
    m_list.Attach(m_hWnd, IDC_COMPARE_LIST);
    m_writeChosen.Attach(m_hWnd, IDC_WRITE_CHOSEN);
    m_summary.SetText(
        m_rows.empty()
            ? FormatText(IDS_COMPARE_NONE, {m_registers})
            : FormatText(IDS_COMPARE_SOME, {m_registers, static_cast<uint32_t>(m_rows.size())}));

    const HWND list = m_list.Handle();
    constexpr LPARAM kStyles = LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, kStyles, kStyles);
    // Column widths in dialog units, so they follow the dialog's font and the DPI.
    const struct {
        UINT text;
        int width;
        int format;
    } columns[] = {{IDS_COLUMN_ADDRESS, 46, LVCFMT_LEFT},  // the check box, then the address
                   {IDS_COLUMN_PARAMETER, 160, LVCFMT_LEFT},
                   {IDS_COLUMN_FILE, 46, LVCFMT_RIGHT},
                   {IDS_COLUMN_DRIVE, 46, LVCFMT_RIGHT},
                   {IDS_COLUMN_CLAMP, 56, LVCFMT_LEFT}};
    for (int i = 0; i < 5; ++i) {
        RECT r{0, 0, columns[i].width, 0};
        ::MapDialogRect(m_hWnd, &r);
        std::wstring text = LoadText(columns[i].text);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        // The first column is always left-aligned by the list view itself.
        column.fmt = i == 0 ? LVCFMT_LEFT : columns[i].format;
        column.cx = r.right;
        column.pszText = text.data();
        column.iSubItem = i;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(&column));
    }
    for (size_t row = 0; row < m_rows.size(); ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.pszText = m_rows[row][0].data();
        const auto index = static_cast<WPARAM>(
            ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        for (int cell = 1; cell < 4; ++cell) {
            LVITEMW sub{};
            sub.iSubItem = cell;
            sub.pszText = m_rows[row][static_cast<size_t>(cell)].data();
            ::SendMessageW(list, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&sub));
        }
        LVITEMW ticked{};
        ticked.stateMask = LVIS_STATEIMAGEMASK;
        ticked.state = INDEXTOSTATEIMAGEMASK(2);
        ::SendMessageW(list, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&ticked));
    }
    m_filled = true;
    ShowChoice();
    return TRUE;  // the focus goes to the list, the first field that takes it
}

LRESULT CCompareDialog::OnNotify(WPARAM, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->hwndFrom == m_list.Handle() && header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (m_filled && (change->uChanged & LVIF_STATE) != 0 &&
            ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) != 0)
            ShowChoice();
        return 0;
    }
    if (header->hwndFrom != m_list.Handle() || header->code != LVN_KEYDOWN) return Default();
    const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(lParam);
    if (key->wVKey == 'C' && (::GetKeyState(VK_CONTROL) & 0x8000) != 0) CopyRows();
    return 0;
}

void CCompareDialog::CopyRows() {
    const HWND list = m_list.Handle();
    std::vector<std::array<std::wstring, 4>> chosen;
    for (LRESULT i = ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
         i >= 0 && static_cast<size_t>(i) < m_rows.size();
         i = ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))
        chosen.push_back(m_rows[static_cast<size_t>(i)]);
    const std::wstring text = RowsAsText(chosen.empty() ? m_rows : chosen);
    if (text.empty()) return;

    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return;
    if (void* target = ::GlobalLock(memory)) {
        std::memcpy(target, text.c_str(), bytes);
        ::GlobalUnlock(memory);
    }
    if (!::OpenClipboard(m_hWnd)) {
        ::GlobalFree(memory);
        return;
    }
    ::EmptyClipboard();
    // Once set, the memory belongs to the clipboard.
    if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
    ::CloseClipboard();
}

void CCompareDialog::OnSaveDriveValues() {
    std::wstring path;
    const std::wstring folder = m_openedFiles.empty() ? std::wstring() : FolderOf(m_openedFiles[0]);
    if (!ChooseSaveFile(m_hWnd, LoadText(IDS_SAVE_TITLE), folder, path)) return;
    bool opened = false;
    for (const std::wstring& file : m_openedFiles) opened = opened || SameFile(path, file);
    if (opened) {
        if (!AskYesNo(m_hWnd, LoadText(IDS_SAVE_OVER_OPENED))) return;
    } else if (Exists(path)) {
        if (!AskYesNo(m_hWnd, LoadText(IDS_SAVE_OVER_EXISTING))) return;
    }
    if (!m_save(path))
        ShowMessageBox(m_hWnd,
                       Utf8ToWide(words::Say(OutcomeWords(), {.code = ReasonCode::kSaveFailed})));
}

std::vector<size_t> CCompareDialog::TickedLines() const {
    std::vector<size_t> lines;
    for (size_t row = 0; row < m_lines.size(); ++row) {
        const LRESULT state = ::SendMessageW(m_list.Handle(), LVM_GETITEMSTATE,
                                             static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
        if ((state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2))
            lines.push_back(m_lines[row]);
    }
    return lines;
}

void CCompareDialog::ShowChoice() {
    const std::vector<size_t> ticked = TickedLines();
    // The write of the ticked rows is a file of their lines: its limits are filled from
    // those lines alone, so a row's clamp may change with the ticks of the others.
    const std::vector<EncodedValue> values = WriteValues(ChooseLines(m_file, ticked).file);
    const HWND list = m_list.Handle();
    size_t next = 0;  // the ticked rows come in the order of their lines, as the file's do
    for (size_t row = 0; row < m_lines.size(); ++row) {
        std::wstring clamp;
        if (next < ticked.size() && ticked[next] == m_lines[row]) {
            if (next < values.size()) clamp = Cp949ToWide(ClampedTo(values[next]));
            ++next;
        }
        LVITEMW sub{};
        sub.iSubItem = 4;
        sub.pszText = clamp.data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&sub));
    }
    m_writeChosen.Enable(!ticked.empty());
}

void CCompareDialog::OnWriteChosen() {
    m_chosenLines = TickedLines();
    if (m_chosenLines.empty()) return;
    EndDialog(kWriteChosen);
}

}  // namespace torvane
