// CCompareDialog: "비교 결과" (template 104), shown when a compare pass has completed.
// The summary line, one list row per register whose drive value differs from the file's,
// Ctrl+C to copy rows, and saving the drive's values as a parameter file.
// Not for the compare itself (the pass's) and never for changing the opened file
// unasked: saving over it takes a Yes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/pass_events.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/message_map.h"

namespace torvane {

class CCompareDialog : public CDialog {
  public:
    // Writes the drive's values, as a read pass would save them, to a file (full path);
    // false when it could not.
    using SaveDriveValues = std::function<bool(const std::wstring& path)>;

    // registers: how many were compared. openedFiles: the opened file and the name a read
    // pass would save it under (the save asks before replacing either).
    CCompareDialog(HWND parent, uint32_t registers, const std::vector<CompareEntry>& differences,
                   std::vector<std::wstring> openedFiles, SaveDriveValues save);

  protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    void OnSaveDriveValues();
    LRESULT OnNotify(WPARAM, LPARAM lParam);
    // The selected rows, or every row when none is selected, to the clipboard.
    void CopyRows();

    static const MessageEntry<CCompareDialog> kMessageMap[];

    CStatic m_summary;
    CControl m_list;  // the list view: rows go in through its own messages

    uint32_t m_registers;
    std::vector<std::array<std::wstring, 4>> m_rows;  // address, parameter, file, drive
    std::vector<std::wstring> m_openedFiles;
    SaveDriveValues m_save;
};

}  // namespace torvane
