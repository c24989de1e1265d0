// The port combo box: the machine's serial ports as the user picks them, each with the name
// Device Manager gives it ("COM12  USB Serial Port (CH340)"), and the port an item names.
// Not for finding the ports (serial/ports.h) or opening one (serial/comm.h).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "serial/ports.h"

namespace torvane {

// The largest port number the dialog offers: the open request carries it in one byte.
constexpr int kMaxPortNumber = 255;

// 12 for "COM12"; 0 for anything that is not "COM" and a number from 1 to kMaxPortNumber.
int PortNumberFromName(std::wstring_view name);

// "COM12  USB Serial Port (CH340)": the port's name first, since that is what the user
// matches against a drive's label or the command line, then its description without the
// "(COM12)" Device Manager ends it with; the name alone when there is no description.
std::wstring PortItemText(const PortInfo& port);

// Fills the combo box with the ports in the order given (ListSerialPorts gives them by
// number), or with COM1 to COM9 when there are none, as the program always offered.
// Inserted rather than added: the box's own sorting would put COM10 before COM2. The
// drop-down list is widened to its longest item, so no description is cut off.
void ShowPorts(HWND combo, const std::vector<PortInfo>& ports);

// The port number of the combo box's item at index, from the name its text starts with;
// 0 for -1 (nothing selected) or an item that names no port.
int PortNumberAt(HWND combo, int index);

// Selects the item of port `number`; nothing is selected when no item has it.
void SelectPortNumber(HWND combo, int number);

}  // namespace torvane
