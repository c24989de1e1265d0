// What the dialog would show, on a terminal: messages on stderr in UTF-8, a progress bar on
// stderr when it is a terminal, and the edit boxes kept for the caller to print.
// Not for reading input: the file to open is given on the command line.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "core/transfer_ports.h"

namespace torvane {

class CConsoleView : public ITransferView {
  public:
    CConsoleView(std::string filePath, bool drawProgress);

    void ShowMessage(std::string_view utf8Text) override;
    void EnableControl(int id, bool enable) override;
    void SetEditText(int id, std::string_view cp949Text) override;
    bool ChooseFile(std::string& utf8Path) override;
    void ExchangeData(bool) override {}
    void ProgressSetStep(int32_t step) override { m_step = step; }
    void ProgressSetPos(int32_t pos) override;
    void ProgressSetDrawText(bool draw) override;
    void ProgressSetRange(int32_t lower, int32_t upper) override;
    void ProgressStepIt() override { ProgressSetPos(m_pos + m_step); }

    bool Enabled(int id) const;
    const std::string& EditText(int id) const;
    size_t MessageCount() const { return m_messages; }

  private:
    void DrawBar();
    void ClearBar();

    std::string m_path;
    bool m_drawProgress;
    bool m_barShown = false;
    int32_t m_lower = 0, m_upper = 100, m_pos = 0, m_step = 1;
    int m_lastCells = -1;
    size_t m_messages = 0;
    std::map<int, bool> m_enabled;
    std::map<int, std::string> m_edits;
};

}  // namespace torvane
