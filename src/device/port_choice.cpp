#include "device/port_choice.h"

#include <mutex>

namespace device {
namespace {
std::mutex g_portMutex;
std::string g_port;  // guarded by g_portMutex
}  // namespace

std::string CurrentPort() {
  std::lock_guard lock(g_portMutex);
  return g_port;
}

void SetCurrentPort(const std::string& port) {
  std::lock_guard lock(g_portMutex);
  g_port = port;
}

}  // namespace device
