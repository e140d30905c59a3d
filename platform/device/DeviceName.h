#pragma once

#include <string>

namespace orbisend {

// The name this machine goes by, as a phone has one: the host name unless a front end chose
// another (the window's --name). Never empty.
std::string deviceName();
void setDeviceName(const std::string& name);

} // namespace orbisend
