// The command line's stand-in for the dialog. Not for Windows-only console setup (main).
#include "cli/console_view.h"

namespace torvane {

namespace {
constexpr int kBarCells = 40;
}

CConsoleView::CConsoleView(std::string filePath, bool drawProgress)
    : m_path(std::move(filePath)), m_drawProgress(drawProgress) {}

void CConsoleView::ShowMessage(std::string_view text) {
    ClearBar();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    ++m_messages;
}

void CConsoleView::EnableControl(int id, bool enable) { m_enabled[id] = enable; }

void CConsoleView::SetEditText(int id, std::string_view text) { m_edits[id] = std::string(text); }

bool CConsoleView::ChooseFile(std::string& path) {
    path = m_path;
    return true;
}

bool CConsoleView::Enabled(int id) const {
    auto it = m_enabled.find(id);
    return it != m_enabled.end() && it->second;
}

const std::string& CConsoleView::EditText(int id) const {
    static const std::string kEmpty;
    auto it = m_edits.find(id);
    return it == m_edits.end() ? kEmpty : it->second;
}

void CConsoleView::ProgressSetPos(int32_t pos) {
    m_pos = pos;
    DrawBar();
}

void CConsoleView::ProgressSetDrawText(bool draw) {
    // The dialog hides its text when a pass ends; here the bar goes away with it.
    if (!draw) ClearBar();
}

void CConsoleView::ProgressSetRange(int32_t lower, int32_t upper) {
    m_lower = lower;
    m_upper = upper;
    m_lastCells = -1;
}

void CConsoleView::DrawBar() {
    if (!m_drawProgress || m_upper <= m_lower || m_pos <= m_lower) return;
    const int32_t done = m_pos > m_upper ? m_upper : m_pos;
    const int cells =
        static_cast<int>(static_cast<long long>(done - m_lower) * kBarCells / (m_upper - m_lower));
    if (cells == m_lastCells && m_barShown) return;  // redraw only when the bar moves
    m_lastCells = cells;
    char bar[kBarCells + 1];
    for (int i = 0; i < kBarCells; ++i) bar[i] = i < cells ? '#' : '.';
    bar[kBarCells] = '\0';
    std::fprintf(
        stderr, "\r[%s] %3d%%", bar,
        static_cast<int>(static_cast<long long>(done - m_lower) * 100 / (m_upper - m_lower)));
    std::fflush(stderr);
    m_barShown = true;
}

void CConsoleView::ClearBar() {
    if (!m_barShown) return;
    std::fprintf(stderr, "\r%*s\r", kBarCells + 8, "");
    m_barShown = false;
    m_lastCells = -1;
}

}  // namespace torvane
