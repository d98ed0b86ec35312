#pragma once
// Link states of g_nGetExamState that the live link sets and the live view follows.

namespace device::link_state {
constexpr int kConnecting = 1;
constexpr int kConfiguring = 2;
constexpr int kStreaming = 10;
constexpr int kClosed = 102;
constexpr int kOpenFailed = -101;
constexpr int kNoAnswer = -110;
constexpr int kClosedAfterNoAnswer = -111;
constexpr int kNoData = -900;
}  // namespace device::link_state
