// COffscreenDC: the memory context and bitmap behind a flicker-free paint.
// Not for anything but painting a window.
#include "ui/offscreen_dc.h"

namespace torvane {

COffscreenDC::COffscreenDC(HDC paintDc) : m_paintDc(paintDc) {
    if (::GetDeviceCaps(paintDc, TECHNOLOGY) == DT_RASPRINTER) return;
    ::GetClipBox(paintDc, &m_clipBox);
    const int width = m_clipBox.right - m_clipBox.left;
    const int height = m_clipBox.bottom - m_clipBox.top;
    // An empty clip box has nothing to show; a failed bitmap (out of GDI memory) still
    // paints, only with flicker: both draw straight onto the paint context.
    if (width <= 0 || height <= 0) return;
    m_memoryDc = ::CreateCompatibleDC(paintDc);
    if (!m_memoryDc) return;
    m_bitmap = ::CreateCompatibleBitmap(paintDc, width, height);
    if (!m_bitmap) {
        ::DeleteDC(m_memoryDc);
        m_memoryDc = nullptr;
        return;
    }
    m_oldBitmap = ::SelectObject(m_memoryDc, m_bitmap);
    ::SetWindowOrgEx(m_memoryDc, m_clipBox.left, m_clipBox.top, nullptr);
    m_offscreen = true;
}

COffscreenDC::~COffscreenDC() {
    if (!m_offscreen) return;
    ::BitBlt(m_paintDc, m_clipBox.left, m_clipBox.top, m_clipBox.right - m_clipBox.left,
             m_clipBox.bottom - m_clipBox.top, m_memoryDc, m_clipBox.left, m_clipBox.top, SRCCOPY);
    ::SelectObject(m_memoryDc, m_oldBitmap);
    ::DeleteObject(m_bitmap);
    ::DeleteDC(m_memoryDc);
}

}  // namespace torvane
