// CLabeledProgressCtrl: position, range and label, the paint, and the messages the
// control handles itself. Not for the dialog's use of it (drive_tool_dlg.cpp).
#include "ui/labeled_progress.h"

#include <cmath>

#include "ui/offscreen_dc.h"

namespace torvane {

namespace {

constexpr UINT kTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Truncates toward zero; values beyond int32's range (a position far past a tiny range)
// stop at its ends instead of being undefined.
int32_t TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// A clip region for a rectangle given in the context's logical coordinates. Regions are
// in device coordinates, which differ from the logical ones in an offscreen context
// whose window origin sits at the clip box's corner.
HRGN LogicalRectRegion(HDC dc, RECT r) {
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ::LPtoDP(dc, corners, 2);
    return ::CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
}

}  // namespace

UINT PaintCountMessage() {
    static const UINT message = ::RegisterWindowMessageW(kPaintCountMessageName);
    return message;
}

CLabeledProgressCtrl::CLabeledProgressCtrl()
    : m_crFilled(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crEmpty(::GetSysColor(COLOR_WINDOW)),
      m_crTextOnEmpty(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crTextOnFilled(::GetSysColor(COLOR_WINDOW)) {}

double CLabeledProgressCtrl::Fraction() const {
    return static_cast<double>(static_cast<int64_t>(m_nPosition) - m_nRangeMin) /
           static_cast<double>(static_cast<int64_t>(m_nRangeMax) - m_nRangeMin);
}

int32_t CLabeledProgressCtrl::SetPos(int32_t position) {
    if (!m_hWnd) return -1;
    const int32_t previous = m_nPosition;
    m_nPosition = position;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // An empty range paints nothing, so any width will do for it; dividing by its zero
    // span would not.
    const int32_t width =
        m_nRangeMax == m_nRangeMin
            ? 0
            : TruncToInt(Fraction() * static_cast<double>(client.right - client.left));
    if (width != m_nFilledWidth) {
        m_nFilledWidth = width;
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return previous;
}

void CLabeledProgressCtrl::SetRange(int32_t lower, int32_t upper) {
    m_nRangeMin = lower;
    m_nRangeMax = upper;
}

int32_t CLabeledProgressCtrl::SetStep(int32_t step) {
    const int32_t previous = m_nStep;
    m_nStep = step;
    return previous;
}

void CLabeledProgressCtrl::SetDrawText(BOOL draw) {
    if (m_hWnd && draw != m_bDrawText) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    m_bDrawText = draw;
}

void CLabeledProgressCtrl::PaintTo(HDC dc) {
    if (m_nRangeMin >= m_nRangeMax || !m_hWnd) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    COffscreenDC offscreen(dc);
    Draw(offscreen.Get(), client);
}

void CLabeledProgressCtrl::Draw(HDC dc, const RECT& client) const {
    const double f = Fraction();
    // Far past either end the filled part only has to cover the bar or nothing; GDI is
    // spared coordinates of millions of pixels.
    const int32_t w = client.right - client.left;
    int32_t fill = TruncToInt(static_cast<double>(w) * f);
    if (fill < -1) fill = -1;
    if (fill > w + 1) fill = w + 1;
    const RECT filled = {client.left, client.top, client.left + fill, client.bottom};
    const RECT empty = {filled.right, client.top, client.right, client.bottom};

    const HBRUSH filledBrush = ::CreateSolidBrush(m_crFilled);
    const HBRUSH emptyBrush = ::CreateSolidBrush(m_crEmpty);
    if (filled.right > filled.left) ::FillRect(dc, &filled, filledBrush);
    if (empty.right > empty.left) ::FillRect(dc, &empty, emptyBrush);
    ::DeleteObject(filledBrush);
    ::DeleteObject(emptyBrush);

    if (!m_bDrawText) return;
    std::wstring text = m_strLabel;
    if (text.empty()) text = std::to_wstring(TruncToInt(f * 100.0)) + L"%";
    ::SetBkMode(dc, TRANSPARENT);
    RECT box = client;
    // The same text twice, each time clipped to one part, so a letter that the edge of
    // the bar cuts shows both colours.
    const struct {
        const RECT& part;
        COLORREF colour;
    } layers[] = {{filled, m_crTextOnFilled}, {empty, m_crTextOnEmpty}};
    for (const auto& layer : layers) {
        if (layer.part.right <= layer.part.left) continue;
        const HRGN clip = LogicalRectRegion(dc, layer.part);
        ::SelectClipRgn(dc, clip);
        ::DeleteObject(clip);
        ::SetTextColor(dc, layer.colour);
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, kTextFormat);
    }
    ::SelectClipRgn(dc, nullptr);
}

void CLabeledProgressCtrl::OnPaint() {
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(m_hWnd, &ps);
    ++m_nPaints;
    if (dc) PaintTo(dc);
    ::EndPaint(m_hWnd, &ps);
}

LRESULT CLabeledProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Registered, so not a constant a case label could name; 0 if registering failed.
    if (message != 0 && message == PaintCountMessage()) return static_cast<LRESULT>(m_nPaints);
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return TRUE;  // the paint covers every pixel
        case WM_SIZE: {
            const LRESULT result = Default(message, wParam, lParam);
            m_nFilledWidth = -1;
            return result;
        }
        case WM_SETTEXT: {
            const LRESULT result = Default(message, wParam, lParam);
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            const std::wstring label = text ? text : L"";
            if (label != m_strLabel) {
                m_strLabel = label;
                ::InvalidateRect(m_hWnd, nullptr, TRUE);
            }
            return result;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<wchar_t*>(lParam);
            const size_t room = static_cast<size_t>(wParam);
            if (!buffer || room == 0) return 0;
            const size_t n = m_strLabel.size() < room - 1 ? m_strLabel.size() : room - 1;
            m_strLabel.copy(buffer, n);
            buffer[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(m_strLabel.size());
        default:
            return Default(message, wParam, lParam);
    }
}

}  // namespace torvane
