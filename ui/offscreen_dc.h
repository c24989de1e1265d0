// COffscreenDC: a drawing context that collects a paint in a bitmap and copies it onto
// the paint context in one step when it goes, so a control that paints in layers does
// not flicker. Not for printing: on a printer context it draws straight through.
#pragma once

#include <windows.h>

namespace torvane {

class COffscreenDC {
  public:
    // Covers the paint context's clip box; drawing coordinates stay those of the paint
    // context (the memory context's window origin is moved to the clip box's corner).
    explicit COffscreenDC(HDC paintDc);
    ~COffscreenDC();  // copies the clip box onto the paint context
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

    // Where to draw: the memory context, or the paint context itself.
    HDC Get() const { return m_offscreen ? m_memoryDc : m_paintDc; }
    bool IsOffscreen() const { return m_offscreen; }

  private:
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;  // selected in the memory context before m_bitmap
    HDC m_paintDc;
    RECT m_clipBox{};  // in the paint context's logical coordinates
    bool m_offscreen = false;
    HDC m_memoryDc = nullptr;
};

}  // namespace torvane
