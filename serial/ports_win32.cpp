// The COM ports of a Windows machine with the names Device Manager shows for them
// ("USB Serial Port (COM3)"), from SetupAPI; and the ports the serial drivers list in the
// registry, which also covers those SetupAPI does not know (Wine knows none).
// Not for opening them: see comm_win32.cpp.
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win_text.h"
#include "serial/ports.h"

namespace torvane {

namespace {

// GUID_DEVCLASS_PORTS and GUID_DEVINTERFACE_COMPORT, spelt out so that this file needs no
// header to define them (which only works with INITGUID in the right place).
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// Registry text as stored: the terminating nulls, if any, go.
std::wstring TextOf(const std::vector<BYTE>& bytes, DWORD size) {
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// A text value of an open registry key; empty when it is missing or not text.
std::wstring ValueText(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    std::vector<BYTE> bytes(size + sizeof(wchar_t));
    if (::RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return TextOf(bytes, size);
}

// A text property of a device (its friendly name); empty when it has none.
std::wstring DeviceText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> bytes(size + sizeof(wchar_t));
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, bytes.data(), size,
                                             &size) ||
        type != REG_SZ)
        return {};
    return TextOf(bytes, size);
}

// "COM" and a number: the Ports class also holds printer ports (LPT1).
bool IsComName(const std::wstring& name) {
    return name.size() > 3 && name.compare(0, 3, L"COM") == 0 &&
           std::all_of(name.begin() + 3, name.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The present devices of a class or with an interface, each with the port name its
// driver was given (the "PortName" value of its device key) and its friendly name.
void AddDevices(const GUID& guid, DWORD flags, std::vector<PortInfo>& ports) {
    const HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key =
            ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        const std::wstring name = ValueText(key, L"PortName");
        ::RegCloseKey(key);
        if (!IsComName(name)) continue;
        ports.push_back(
            {WideToUtf8(name), WideToUtf8(DeviceText(set, device, SPDRP_FRIENDLYNAME))});
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

// Every port a serial driver has made, as the drivers list them (value data "COM3").
void AddSerialComm(std::vector<PortInfo>& ports) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                           &longestName, &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<wchar_t> valueName(longestName + 1);
        std::vector<BYTE> data(longestData + sizeof(wchar_t));
        for (DWORD i = 0; i < count; ++i) {
            DWORD nameLength = static_cast<DWORD>(valueName.size());
            DWORD size = longestData;
            DWORD type = 0;
            if (::RegEnumValueW(key, i, valueName.data(), &nameLength, nullptr, &type, data.data(),
                                &size) != ERROR_SUCCESS ||
                type != REG_SZ)
                continue;
            const std::wstring name = TextOf(data, size);
            if (IsComName(name)) ports.push_back({WideToUtf8(name), {}});
        }
    }
    ::RegCloseKey(key);
}

}  // namespace

std::vector<PortInfo> ListSerialPorts() {
    std::vector<PortInfo> ports;
    AddDevices(kPortsClass, 0, ports);
    AddDevices(kComPortInterface, DIGCF_DEVICEINTERFACE, ports);
    AddSerialComm(ports);
    // A port found twice keeps the first finding, the one with a friendly name.
    SortPortList(ports);
    return ports;
}

}  // namespace torvane
