#pragma once
// The live link's wire format: CRC-7, framing with the two escape rules (the
// program's and the recorder's differ), the commands with the replies they
// wait for, the filter packet, the recorder's data packet and filter echo,
// and cutting a received byte stream into packets. Pure functions on byte
// buffers; the loop that uses them is online_com.h.

#include "formats/display_filters.h"

#include <array>
#include <cstdint>

namespace device::live {

constexpr uint8_t kFrameByte = 0x80;
constexpr uint8_t kEscapeByte = 0x81;
constexpr int kMaxDataBytes = 256;      // data bytes of one program frame
constexpr int kMinPacket = 3;           // decoded bytes: type, number, CRC
constexpr int kMaxPacket = 257;
constexpr int kPacketBufferSize = 512;  // room for one decoded packet
// The longest program frame: frame, type, escaped counter, escaped data, CRC, frame.
constexpr int kMaxFrameBytes = 1 + 1 + 2 + 2 * kMaxDataBytes + 1 + 1;

// T[i] = CRC-7 (x^7 + x^3 + 1, MSB first, initial 0) of the single byte i.
extern const std::array<uint8_t, 256> kCrc7Table;
uint8_t Crc7(const uint8_t* data, int length);

// Packet types.
constexpr uint8_t kTypeCommand = 1;
constexpr uint8_t kTypePresence = 2;
constexpr uint8_t kTypeKeepStreaming = 3;  // program to recorder
constexpr uint8_t kTypeFilterEcho = 3;     // recorder to program
constexpr uint8_t kTypeData = 4;

// A command the program sends and what it then waits for.
struct Command {
    uint8_t type;
    std::array<uint8_t, 6> data;
    int length;
    int waitMs;      // pause after the write, before reading the reply
    int replyBytes;  // a waiting read of this many bytes; 0: none, -1: as many as the frame had
};
constexpr Command kPresenceQuery{kTypePresence, {46, 0, 0}, 3, 200, 0};
constexpr Command kRecordingParameters{kTypeCommand, {0, 3, 0, 84, 50, 0}, 6, 20, -1};
constexpr Command kStartStreaming{kTypeCommand, {47, 0, 0}, 3, 20, 8};
constexpr Command kKeepStreaming{kTypeKeepStreaming, {47, 0, 0}, 3, 0, 0};
constexpr Command kStopStreaming{kTypeCommand, {48, 0, 0}, 3, 20, 8};
constexpr int kFilterReplyWaitMs = 200;
constexpr int kFilterReplyBytes = 19;
constexpr int kFilterDataBytes = 14;

// Builds a program-to-recorder frame into out (at least kMaxFrameBytes):
// a data byte 0x80 (and a counter of 0x80) goes out as 0x81 0x81, the CRC
// covers the bytes as sent. Gives the frame length, 0 for more than 256 data
// bytes.
int BuildFrame(uint8_t type, uint8_t counter, const uint8_t* data, int length, uint8_t* out);

// The numbering of the program's frames: every frame built takes the next
// number, of which only the low 8 bits are sent.
class FrameBuilder {
public:
    int Build(uint8_t type, const uint8_t* data, int length, uint8_t* out);
    int Build(const Command& command, uint8_t* out) { return Build(command.type, command.data.data(), command.length, out); }
    int32_t m_nCurrPacket = 0;
};

// The 14 data bytes of the filter settings packet: high-pass in hundredths
// of Hz, low-pass in Hz, mains as the bit map (2 = 50 Hz, 1 = 60 Hz, 0 none).
std::array<uint8_t, kFilterDataBytes> FilterData(const online_sig_filters& filters);

// Recorder side: a decoded packet (type, number, data) framed with the
// recorder's escape (0x81 then the byte XOR 0x81) and the CRC of the decoded
// bytes appended. out needs 2 * length + 4 bytes. Used by the simulator.
int BuildRecorderFrame(const uint8_t* decoded, int length, uint8_t* out);

// Recorder side: reads one program frame starting on its opening frame byte.
// Undoes the program's escape (0x81 0x81 -> 0x80, any other 0x81 unchanged).
// Gives the decoded length (type, counter, data; without CRC) with a good
// CRC, 0 for a bad one, -1 when the buffer ended first; pos is left on the
// closing frame byte.
int ReadProgramFrame(const uint8_t* buffer, int size, int& pos, uint8_t* decoded);

// Program side: decodes the packet whose frame byte is at pos (see the
// README of this folder for the steps). Gives the packet type for a whole
// packet with a good CRC, 0 for a bad CRC or a length outside 3..257, -1
// when the buffer ended before the closing frame byte. pos is left on the
// closing frame byte; the decoded bytes are in packet.
int GetDataPacket(const uint8_t* buffer, int size, int& pos, int& type, int& packetSize, int& packetNumber,
                  uint8_t* packet);

// The recorder's data packet (type 4, 21 decoded bytes).
constexpr int kDataPacketSize = 21;
constexpr int kPacketNumbers = 2048;
struct DataPacket {
    int number = 0;  // 0..2047
    std::array<int16_t, 8> samples{};  // I, II, V1..V6, 0.5 µV per unit
    uint8_t electrodes = 0;            // byte 18: C6..C1, F, L (1 = off)
    uint8_t status = 0;                // byte 19
};
bool ParseDataPacket(const uint8_t* packet, int size, DataPacket& out);
// The 21 decoded bytes of a data packet (the CRC included), for the simulator.
void EncodeDataPacket(const DataPacket& packet, uint8_t* out);

// A filter echo: type 3 with the three filter tags at bytes 2, 7 and 12.
bool IsFilterEcho(const uint8_t* packet, int size);

// Cutting a received buffer into packets. For each whole packet with a good
// CRC, handler(type, packet, size, number) is called. Gives the position of
// the incomplete packet at the end (the caller carries those bytes over to
// the next read), or size when nothing is left over; rejected counts the
// packets dropped for a bad CRC or length.
struct CutResult {
    int carryFrom = 0;
    int rejected = 0;
};
// After a rejected packet the search goes on from its closing frame byte,
// which may be the opening byte of the next packet: a bad packet never costs
// a good neighbour.
template <typename Handler>
CutResult CutPackets(const uint8_t* buffer, int size, uint8_t* packet, Handler&& handler) {
    CutResult result{size, 0};
    int pos = 0;
    while (pos < size) {
        const int start = pos;
        int type = 0, packetSize = 0, number = 0;
        const int got = GetDataPacket(buffer, size, pos, type, packetSize, number, packet);
        if (got < 0) {
            result.carryFrom = start;
            break;
        }
        if (got == 0) {
            ++result.rejected;
            if (pos > start && pos < size && buffer[pos] == kFrameByte) continue;
            pos = start + 1;
            while (pos < size && buffer[pos] != kFrameByte) ++pos;
            continue;
        }
        handler(type, static_cast<const uint8_t*>(packet), packetSize, number);
    }
    return result;
}

}  // namespace device::live
