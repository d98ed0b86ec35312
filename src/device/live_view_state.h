#pragma once
// What the live view shows for a link state: the Start button's role and the
// connection window's texts (string-table identifiers). Decisions only; the
// review window applies them from its display timer.

#include "device/link_state.h"

namespace device {

// Start button roles while online.
constexpr int kButtonClose = 8;   // the link failed: the button closes the live view
constexpr int kButtonStart = 6;   // streaming: the button starts a recording

// The role the button takes now, or currentRole when it stays as it is;
// recording: g_nSaveEcg is not 0 (a recording runs or was just saved).
int StartButtonRole(int linkState, bool recording, int currentRole);

// Connection types of the communication settings.
constexpr int kConnectSerial = 0;
constexpr int kConnectBluetooth = 1;

struct ConnectionTexts {
    int message = 97;        // the main line: "Connecting..." or what went wrong
    int detail = 98;         // the second line, 0 for none
    bool progress = true;    // the progress bar runs while connecting
    bool tryAgain = false;   // "Try Again" enabled
};
ConnectionTexts ConnectionStateTexts(int linkState, int connectType);

}  // namespace device
