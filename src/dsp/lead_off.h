#pragma once
// Which electrodes are off, from the status word of a live sample frame
// (high byte: the recorder's electrode bits, low byte: its status byte with
// bit 6 for R), and the decisions of the lead-off window: blinking, and
// staying away after the user closed it until something changes.

#include <array>
#include <cstdint>

namespace dsp {

constexpr int kElectrodes = 9;
struct Electrode {
    const char* label;
    uint16_t bit;  // in the status word; set = not connected
};
// In the window's order, left to right.
inline constexpr std::array<Electrode, kElectrodes> kElectrodeBits{{
    {"R", 0x0040}, {"L", 0x8000}, {"F", 0x4000}, {"C1", 0x2000}, {"C2", 0x1000},
    {"C3", 0x0800}, {"C4", 0x0400}, {"C5", 0x0200}, {"C6", 0x0100},
}};

// The live loop's rule for g_bShowInop: any electrode bit of the packet.
inline bool AnyElectrodeOff(uint8_t electrodeByte, uint8_t statusByte) {
    return electrodeByte != 0 || (statusByte & 0x40) != 0;
}

// The status word of a frame: the packet's status byte with the packet
// number bits and bit 5 cleared and bit 7 (a received sample) set, and the
// electrode byte above it.
inline uint16_t LiveStatusWord(uint8_t electrodeByte, uint8_t statusByte) {
    const auto low = static_cast<uint8_t>((statusByte & ~0x27) | 0x80);
    return static_cast<uint16_t>((electrodeByte << 8) | low);
}

class LeadOffIndicator {
public:
    struct View {
        bool changed = false;  // false: leave the window as it is
        bool show = false;     // some electrode is off: show the window
        bool red = false;      // blink phase of the labels of electrodes that are off
        std::array<bool, kElectrodes> off{};
    };
    // Every half second while an electrode is off, with the status word of
    // the last drawn frame.
    View ShowInop(uint16_t statusWord);
    // The user closed the window: it stays away until the electrodes change.
    void Dismiss() { m_bClosing = true; }
    // A new top panel: the window may show again.
    void Reset() { m_bClosing = false; }
    bool Dismissed() const { return m_bClosing; }

private:
    bool m_bShowRed = false;
    bool m_bClosing = false;
    uint16_t m_nPrevInopValue = 0;
};

}  // namespace dsp
