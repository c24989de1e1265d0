// CCompareDialog: "비교 결과" (template 104), shown when a compare pass has completed.
// The summary line, one list row per register whose drive value differs from the file's,
// each with a check box (all ticked) and the bound the range check would clamp its value to,
// Ctrl+C to copy rows, saving the drive's values as a parameter file, and "선택한 항목 쓰기",
// which ends the dialog with the ticked rows' lines for the caller's WRITE of them.
// Not for the compare itself or the write (the passes') and never for changing the opened
// file unasked: saving over it takes a Yes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/parameter_file.h"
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

    // registers: how many were compared. file: the opened file the compare went over (the
    // rows' lines; it outlives the dialog). openedFiles: the opened file and the name a read
    // pass would save it under (the save asks before replacing either).
    CCompareDialog(HWND parent, uint32_t registers, const std::vector<CompareEntry>& differences,
                   const CParameterFile& file, std::vector<std::wstring> openedFiles,
                   SaveDriveValues save);

    // DoModal's value when "선택한 항목 쓰기" ended the dialog; the lines to write are then in
    // ChosenLines (the file's, in its order).
    static constexpr INT_PTR kWriteChosen = 0x3000;
    const std::vector<size_t>& ChosenLines() const { return m_chosenLines; }

  protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    void OnSaveDriveValues();
    void OnWriteChosen();
    LRESULT OnNotify(WPARAM, LPARAM lParam);
    std::vector<size_t> TickedLines() const;
    // After a tick changed: each ticked row's clamp as a WRITE of the ticked rows would
    // make it (a row's bound may come from another ticked row), and the button on while any
    // row is ticked.
    void ShowChoice();
    // The selected rows, or every row when none is selected, to the clipboard.
    void CopyRows();

    static const MessageEntry<CCompareDialog> kMessageMap[];

    CStatic m_summary;
    CControl m_list;  // the list view: rows go in through its own messages
    CButton m_writeChosen;

    uint32_t m_registers;
    std::vector<std::array<std::wstring, 4>> m_rows;  // address, parameter, file, drive
    std::vector<uint32_t> m_lines;                    // each row's line in m_file
    const CParameterFile& m_file;
    std::vector<std::wstring> m_openedFiles;
    SaveDriveValues m_save;
    bool m_filled = false;  // the rows are in: tick changes from here on are the user's
    std::vector<size_t> m_chosenLines;
};

}  // namespace torvane
