// CLabeledProgressCtrl: the progress bar of the main dialog, painted by this class:
// a filled and an empty part, and centred over both a label or the percentage, each
// letter in the colour opposite to what lies under it.
// Not the common control's bar: its own range and position are never set or read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/wnd.h"

namespace torvane {

// A diagnostic for tools outside the program (the GUI benchmark): the control answers the
// window message registered under this name with PaintCount(). Nothing in the program
// sends it, and it changes nothing.
inline constexpr wchar_t kPaintCountMessageName[] = L"TorvaneLabeledProgressPaintCount";
UINT PaintCountMessage();

class CLabeledProgressCtrl : public CWnd {
  public:
    CLabeledProgressCtrl();
    ~CLabeledProgressCtrl() override = default;

    // The previous position; -1, with nothing changed, while there is no window.
    // Repaints at once, but only when the filled part's width in pixels changes.
    int32_t SetPos(int32_t position);
    void SetRange(int32_t lower, int32_t upper);
    int32_t SetStep(int32_t step);  // the previous step
    int32_t StepIt() { return SetPos(m_nPosition + m_nStep); }
    void SetDrawText(BOOL draw);

    // The whole paint, onto any context: the offscreen copy of its clip box, then the two
    // parts and the text. WM_PAINT uses it; so can a test with a memory bitmap.
    void PaintTo(HDC dc);

    // How many WM_PAINTs the control has handled; also the answer to PaintCountMessage().
    uint64_t PaintCount() const { return m_nPaints; }
    int32_t GetPos() const { return m_nPosition; }

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void OnPaint();
    void Draw(HDC dc, const RECT& client) const;
    double Fraction() const;

    int32_t m_nPosition = 0;
    int32_t m_nStep = 1;
    int32_t m_nRangeMax = 100;
    int32_t m_nRangeMin = 0;
    std::wstring m_strLabel;  // drawn instead of the percentage when not empty
    BOOL m_bDrawText = TRUE;
    int32_t m_nFilledWidth = -1;  // pixels filled at the last SetPos; -1: not known
    COLORREF m_crFilled;
    COLORREF m_crEmpty;
    COLORREF m_crTextOnEmpty;
    COLORREF m_crTextOnFilled;
    uint64_t m_nPaints = 0;
};

}  // namespace torvane
