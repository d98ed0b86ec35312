#include "device/live_view_state.h"


namespace device {

int StartButtonRole(int linkState, bool recording, int currentRole) {
    if (linkState >= 10 && linkState <= 99 && !recording) return kButtonStart;
    if (linkState == link_state::kNoData || linkState == link_state::kOpenFailed ||
        linkState == link_state::kNoAnswer || linkState == link_state::kClosedAfterNoAnswer)
        return kButtonClose;
    return currentRole;
}

ConnectionTexts ConnectionStateTexts(int linkState, int connectType) {
    const bool bluetooth = connectType == kConnectBluetooth;
    ConnectionTexts t;
    switch (linkState) {
    case link_state::kOpenFailed:  // the port or the socket cannot be opened
        t = {bluetooth ? 249 : 70, 0, false, true};
        break;
    case link_state::kNoAnswer:
    case link_state::kClosedAfterNoAnswer:  // opened, but the recorder is silent
        t = {bluetooth ? 249 : 71, 240, false, true};
        break;
    case link_state::kNoData:  // the stream stopped
        t = {127, 0, false, true};
        break;
    default:  // connecting, configuring, or closed
        break;
    }
    return t;
}

}  // namespace device
