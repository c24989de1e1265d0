// What the POSIX port list offers beyond ports.h: the list drawn from any device and sysfs
// folder, so a test can lay out a fake tree in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "serial/ports.h"

namespace torvane {

// ListSerialPorts with devRoot in place of "/dev" and sysRoot in place of "/sys". The names
// it returns begin with devRoot.
std::vector<PortInfo> ListSerialPortsUnder(const std::string& devRoot, const std::string& sysRoot);

}  // namespace torvane
