#include "device/live_protocol.h"

namespace device::live {
namespace {

constexpr uint8_t Crc7OfByte(int byte) {
    int crc = byte;
    for (int bit = 0; bit < 8; ++bit) {
        crc <<= 1;
        if (crc & 0x100) crc ^= 0x09 << 1;  // the polynomial aligned to the shifted byte
    }
    return static_cast<uint8_t>((crc >> 1) & 0x7F);
}

constexpr std::array<uint8_t, 256> MakeTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = Crc7OfByte(i);
    return table;
}

// Program direction: only 0x80 is escaped, as 0x81 0x81.
int PutProgramByte(uint8_t byte, uint8_t* out) {
    if (byte == kFrameByte) {
        out[0] = kEscapeByte;
        out[1] = kEscapeByte;
        return 2;
    }
    out[0] = byte;
    return 1;
}

// Recorder direction: 0x80 and 0x81 are escaped as 0x81 followed by the byte XOR 0x81.
int PutRecorderByte(uint8_t byte, uint8_t* out) {
    if (byte == kFrameByte || byte == kEscapeByte) {
        out[0] = kEscapeByte;
        out[1] = static_cast<uint8_t>(byte ^ kEscapeByte);
        return 2;
    }
    out[0] = byte;
    return 1;
}

void PutLe16(int16_t value, uint8_t* out) {
    const auto u = static_cast<uint16_t>(value);
    out[0] = static_cast<uint8_t>(u & 0xFF);
    out[1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace

const std::array<uint8_t, 256> kCrc7Table = MakeTable();

uint8_t Crc7(const uint8_t* data, int length) {
    uint8_t crc = 0;
    for (int i = 0; i < length; ++i) crc = kCrc7Table[static_cast<uint8_t>((crc << 1) ^ data[i])];
    return crc;
}

int BuildFrame(uint8_t type, uint8_t counter, const uint8_t* data, int length, uint8_t* out) {
    if (length < 0 || length > kMaxDataBytes) return 0;
    int n = 0;
    out[n++] = kFrameByte;
    out[n++] = type;
    n += PutProgramByte(counter, out + n);
    for (int i = 0; i < length; ++i) n += PutProgramByte(data[i], out + n);
    out[n] = Crc7(out + 1, n - 1);
    ++n;
    out[n++] = kFrameByte;
    return n;
}

int FrameBuilder::Build(uint8_t type, const uint8_t* data, int length, uint8_t* out) {
    const int n = BuildFrame(type, static_cast<uint8_t>(m_nCurrPacket & 0xFF), data, length, out);
    if (n > 0) ++m_nCurrPacket;
    return n;
}

std::array<uint8_t, kFilterDataBytes> FilterData(const online_sig_filters& filters) {
    const uint8_t mains = filters.nMainsFilter == 50 ? 2 : filters.nMainsFilter == 60 ? 1 : 0;
    return {27, 2, 0, static_cast<uint8_t>(filters.nIsolineFilter & 0xFF), 0,
            28, 2, 0, static_cast<uint8_t>(filters.nLowPassFilter & 0xFF), 0,
            29, 1, 0, mains};
}

int BuildRecorderFrame(const uint8_t* decoded, int length, uint8_t* out) {
    int n = 0;
    out[n++] = kFrameByte;
    for (int i = 0; i < length; ++i) n += PutRecorderByte(decoded[i], out + n);
    out[n++] = Crc7(decoded, length);  // 0..127: never a frame or escape byte
    out[n++] = kFrameByte;
    return n;
}

int ReadProgramFrame(const uint8_t* buffer, int size, int& pos, uint8_t* decoded) {
    int p = pos + 1;
    while (p < size && buffer[p] == kFrameByte) ++p;
    const int first = p;
    while (p < size && buffer[p] != kFrameByte) ++p;
    if (p >= size) return -1;
    pos = p;
    const int raw = p - first;
    if (raw < 3 || Crc7(buffer + first, raw - 1) != buffer[p - 1]) return 0;
    int n = 0;
    for (int i = first; i < p - 1; ++i) {
        if (buffer[i] == kEscapeByte && i + 1 < p - 1 && buffer[i + 1] == kEscapeByte) {
            decoded[n++] = kFrameByte;
            ++i;
        } else {
            decoded[n++] = buffer[i];
        }
    }
    return n;
}

int GetDataPacket(const uint8_t* buffer, int size, int& pos, int& type, int& packetSize, int& packetNumber,
                  uint8_t* packet) {
    int p = pos + 1;
    for (int skipped = 0; skipped < 2 && p < size && buffer[p] == kFrameByte; ++skipped) ++p;
    int n = 0;
    while (p < size && buffer[p] != kFrameByte) {
        if (n == kMaxPacket) {
            pos = p;
            return 0;
        }
        if (buffer[p] == kEscapeByte && p + 1 < size && buffer[p + 1] == kFrameByte) {
            packet[n++] = buffer[p++];  // a broken escape: the frame byte still closes the packet
        } else if (buffer[p] == kEscapeByte) {
            if (p + 1 >= size) {
                pos = size;
                return -1;
            }
            packet[n++] = static_cast<uint8_t>(buffer[p + 1] ^ kEscapeByte);
            p += 2;
        } else {
            packet[n++] = buffer[p++];
        }
    }
    pos = p;
    if (p >= size) return -1;
    if (n < kMinPacket) return 0;
    packetSize = n;
    type = packet[0];
    packetNumber = (n > 19 ? (packet[19] & 7) * 256 : 0) + packet[1];
    if (Crc7(packet, n - 1) != packet[n - 1]) return 0;
    return type;
}

bool ParseDataPacket(const uint8_t* packet, int size, DataPacket& out) {
    if (size != kDataPacketSize || packet[0] != kTypeData) return false;
    out.number = (packet[19] & 7) * 256 + packet[1];
    for (int i = 0; i < 8; ++i)
        out.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(packet[2 + 2 * i] | (packet[3 + 2 * i] << 8)));
    out.electrodes = packet[18];
    out.status = packet[19];
    return true;
}

void EncodeDataPacket(const DataPacket& packet, uint8_t* out) {
    out[0] = kTypeData;
    out[1] = static_cast<uint8_t>(packet.number & 0xFF);
    for (int i = 0; i < 8; ++i) PutLe16(packet.samples[i], out + 2 + 2 * i);
    out[18] = packet.electrodes;
    out[19] = static_cast<uint8_t>((packet.status & ~7) | ((packet.number >> 8) & 7));
    out[20] = Crc7(out, 20);
}

bool IsFilterEcho(const uint8_t* packet, int size) {
    return size > 12 && packet[0] == kTypeFilterEcho && packet[2] == 27 && packet[7] == 28 && packet[12] == 29;
}

}  // namespace device::live
