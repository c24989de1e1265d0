// The port combo box beyond its template items COM1 to COM9: the COM ports the machine
// has from COM10 up, each inserted at its numeric place, and the port number of an item.
// Not for opening ports (serial/comm.h).
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

namespace torvane {

// The largest port number the dialog offers: the open request carries it in one byte.
constexpr int kMaxPortNumber = 255;

// 12 for "COM12"; 0 for anything that is not "COM" and a number from 1 to kMaxPortNumber.
int PortNumberFromName(std::wstring_view name);

// The numbers of the COM ports the system lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM),
// in no particular order.
std::vector<int> PresentPortNumbers();

// Inserts "COMn" for every n not yet in the combo box, before the first item with a
// larger number, so the list stays in numeric order (COM10 after COM9). The box's own
// sorting would put COM10 after COM1, and CB_INSERTSTRING does not sort anyway.
void InsertPortItems(HWND combo, const std::vector<int>& numbers);

// The port number of the combo box's item at index; 0 for -1 (nothing selected).
int PortNumberAt(HWND combo, int index);

}  // namespace torvane
