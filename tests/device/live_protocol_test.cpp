#include "device/live_protocol.h"

#include <gtest/gtest.h>

#include <vector>

using namespace device::live;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ProgramFrame(uint8_t type, uint8_t counter, const Bytes& data) {
    Bytes out(kMaxFrameBytes);
    out.resize(BuildFrame(type, counter, data.data(), static_cast<int>(data.size()), out.data()));
    return out;
}

Bytes RecorderFrame(const Bytes& decodedWithoutCrc) {
    Bytes out(2 * decodedWithoutCrc.size() + 4);
    out.resize(BuildRecorderFrame(decodedWithoutCrc.data(), static_cast<int>(decodedWithoutCrc.size()), out.data()));
    return out;
}

Bytes DataFrame(int number, int16_t first = 0, uint8_t electrodes = 0) {
    DataPacket p;
    p.number = number;
    p.samples[0] = first;
    p.electrodes = electrodes;
    uint8_t decoded[kDataPacketSize];
    EncodeDataPacket(p, decoded);
    return RecorderFrame(Bytes(decoded, decoded + kDataPacketSize - 1));
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The packet numbers that come out of a buffer, in order.
std::vector<int> Numbers(const Bytes& stream, CutResult* result = nullptr) {
    std::vector<int> numbers;
    uint8_t packet[kPacketBufferSize];
    const CutResult r = CutPackets(stream.data(), static_cast<int>(stream.size()), packet,
                                   [&](int type, const uint8_t* data, int size, int) {
                                       DataPacket d;
                                       if (type == kTypeData && ParseDataPacket(data, size, d)) numbers.push_back(d.number);
                                   });
    if (result) *result = r;
    return numbers;
}

TEST(Crc7, MatchesTheCatalogueValueAndItsTable) {
    const char* text = "123456789";
    EXPECT_EQ(Crc7(reinterpret_cast<const uint8_t*>(text), 9), 0x75);
    // The table is the CRC of each single byte, by a bit-serial reference.
    for (int i = 0; i < 256; ++i) {
        int crc = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const int in = ((i >> bit) & 1) ^ ((crc >> 6) & 1);
            crc = ((crc << 1) & 0x7F) ^ (in ? 0x09 : 0);
        }
        ASSERT_EQ(kCrc7Table[i], crc) << i;
    }
}

TEST(ProgramFrame, PresenceQueryWithCounterFiveIsTheKnownEightBytes) {
    EXPECT_EQ(ProgramFrame(2, 5, {46, 0, 0}), Bytes({0x80, 0x02, 0x05, 0x2E, 0x00, 0x00, 0x51, 0x80}));
}

TEST(ProgramFrame, EscapesOnlyTheFrameByteInDataAndCounter) {
    struct Case {
        uint8_t counter;
        Bytes data;
        Bytes body;  // between the type and the CRC
    } cases[] = {
        {1, {0x80}, {0x01, 0x81, 0x81}},
        {1, {0x81}, {0x01, 0x81}},
        {0x80, {7}, {0x81, 0x81, 0x07}},
    };
    for (const auto& c : cases) {
        const Bytes frame = ProgramFrame(1, c.counter, c.data);
        Bytes sent = {1};
        sent.insert(sent.end(), c.body.begin(), c.body.end());
        Bytes expected = {0x80};
        expected.insert(expected.end(), sent.begin(), sent.end());
        expected.push_back(Crc7(sent.data(), static_cast<int>(sent.size())));
        expected.push_back(0x80);
        EXPECT_EQ(frame, expected) << int(c.counter);
    }
    EXPECT_EQ(BuildFrame(1, 0, Bytes(257).data(), 257, Bytes(kMaxFrameBytes + 4).data()), 0);
}

TEST(FrameBuilder, NumbersEveryFrameAndSendsTheLowByte) {
    FrameBuilder builder;
    builder.m_nCurrPacket = 0x17F;
    uint8_t out[kMaxFrameBytes];
    EXPECT_EQ(builder.Build(kRecordingParameters, out), 11);
    EXPECT_EQ(out[2], 0x7F);
    EXPECT_EQ(builder.Build(kStartStreaming, out), 9);  // counter 0x80 goes out escaped
    EXPECT_EQ(out[2], 0x81);
    EXPECT_EQ(out[3], 0x81);
    EXPECT_EQ(builder.m_nCurrPacket, 0x181);
}

TEST(FilterPacket, CarriesTheThreeTagsAndIsNineteenBytes) {
    const auto cases = {std::pair{online_sig_filters{25, 35, 50}, 2}, {online_sig_filters{5, 150, 60}, 1},
                        {online_sig_filters{12, 25, 0}, 0}};
    for (const auto& [filters, bits] : cases) {
        const auto data = FilterData(filters);
        EXPECT_EQ(Bytes(data.begin(), data.end()),
                  Bytes({27, 2, 0, uint8_t(filters.nIsolineFilter), 0, 28, 2, 0, uint8_t(filters.nLowPassFilter), 0, 29,
                         1, 0, uint8_t(bits)}));
        EXPECT_EQ(ProgramFrame(1, 3, Bytes(data.begin(), data.end())).size(), 19u);
    }
}

TEST(ProgramFrame, TheRecorderSideReadsItBack) {
    const Bytes frame = ProgramFrame(1, 0x80, {0x80, 0x81, 5});
    int pos = 0;
    uint8_t decoded[kPacketBufferSize];
    ASSERT_EQ(ReadProgramFrame(frame.data(), static_cast<int>(frame.size()), pos, decoded), 5);
    EXPECT_EQ(Bytes(decoded, decoded + 5), Bytes({1, 0x80, 0x80, 0x81, 5}));
    EXPECT_EQ(pos, static_cast<int>(frame.size()) - 1);
    Bytes damaged = frame;
    damaged[4] ^= 1;
    pos = 0;
    EXPECT_EQ(ReadProgramFrame(damaged.data(), static_cast<int>(damaged.size()), pos, decoded), 0);
}

TEST(GetDataPacket, UndoesTheRecorderEscapes) {
    // 0x81 0x01 is a data byte 0x80, 0x81 0x00 is 0x81.
    Bytes decodedBytes = {3, 9, 0x80, 0x81, 0x7F};
    Bytes stream = {0x80, 3, 9, 0x81, 0x01, 0x81, 0x00, 0x7F};
    stream.push_back(Crc7(decodedBytes.data(), 5));
    stream.push_back(0x80);
    EXPECT_EQ(RecorderFrame(decodedBytes), stream);
    int pos = 0, type = 0, size = 0, number = 0;
    uint8_t packet[kPacketBufferSize];
    EXPECT_EQ(GetDataPacket(stream.data(), static_cast<int>(stream.size()), pos, type, size, number, packet), 3);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(Bytes(packet, packet + 5), decodedBytes);
    EXPECT_EQ(pos, static_cast<int>(stream.size()) - 1);
}

TEST(GetDataPacket, ResultsForShortDamagedLongAndUnfinishedPackets) {
    uint8_t packet[kPacketBufferSize];
    auto decode = [&](const Bytes& b, int* posOut = nullptr) {
        int pos = 0, type = 0, size = 0, number = 0;
        const int r = GetDataPacket(b.data(), static_cast<int>(b.size()), pos, type, size, number, packet);
        if (posOut) *posOut = pos;
        return r;
    };
    Bytes good = DataFrame(7);
    EXPECT_EQ(decode(good), kTypeData);
    Bytes badCrc = good;
    badCrc[5] ^= 0x10;
    EXPECT_EQ(decode(badCrc), 0);
    EXPECT_EQ(decode({0x80, 4, 1, 0x80}), 0);  // two bytes only
    Bytes tooLong = {0x80};
    tooLong.insert(tooLong.end(), 258, 5);
    tooLong.push_back(0x80);
    EXPECT_EQ(decode(tooLong), 0);
    Bytes unfinished(good.begin(), good.end() - 3);
    EXPECT_EQ(decode(unfinished), -1);
    EXPECT_EQ(decode(Bytes({0x80, 4, 0x81})), -1);  // ends inside an escape
}

TEST(DataPacket, LayoutRoundTripsWithElevenBitNumbers) {
    DataPacket p;
    p.number = 2047;
    p.samples = {-1, 32767, -32768, 0x80, 0x81, 2, 3, -2000};
    p.electrodes = 0x21;
    p.status = 0x40;
    uint8_t raw[kDataPacketSize];
    EncodeDataPacket(p, raw);
    EXPECT_EQ(raw[1], 0xFF);
    EXPECT_EQ(raw[19], 0x47);
    EXPECT_EQ(raw[2], 0xFF);
    EXPECT_EQ(raw[5], 0x7F);
    DataPacket back;
    ASSERT_TRUE(ParseDataPacket(raw, kDataPacketSize, back));
    EXPECT_EQ(back.number, 2047);
    EXPECT_EQ(back.samples, p.samples);
    EXPECT_EQ(back.electrodes, 0x21);
    EXPECT_EQ(back.status & 0x40, 0x40);
    EXPECT_FALSE(ParseDataPacket(raw, kDataPacketSize - 1, back));
}

TEST(FilterEcho, RecognisedByItsThreeTags) {
    Bytes echo = {3, 0, 27, 2, 0, 25, 0, 28, 2, 0, 35, 0, 29, 1, 0, 2};
    EXPECT_TRUE(IsFilterEcho(echo.data(), static_cast<int>(echo.size())));
    echo[7] = 27;
    EXPECT_FALSE(IsFilterEcho(echo.data(), static_cast<int>(echo.size())));
    EXPECT_FALSE(IsFilterEcho(echo.data(), 12));
}

TEST(CutPackets, SkipsExtraFrameBytesAndCarriesAnUnfinishedTail) {
    Bytes stream = Join({{0x80}, DataFrame(1), DataFrame(2), {0x80}, DataFrame(3)});
    const Bytes tail = DataFrame(4);
    stream.insert(stream.end(), tail.begin(), tail.begin() + 10);
    CutResult r;
    EXPECT_EQ(Numbers(stream, &r), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(r.rejected, 0);
    // The carried bytes and the rest of the frame give the packet whole.
    Bytes next(stream.begin() + r.carryFrom, stream.end());
    next.insert(next.end(), tail.begin() + 10, tail.end());
    EXPECT_EQ(Numbers(next), std::vector<int>({4}));
}

TEST(CutPackets, ADamagedPacketCostsOnlyItself) {
    Bytes bad = DataFrame(2);
    bad[6] ^= 0x04;
    // Its own closing byte and the next packet's opening byte.
    CutResult r;
    EXPECT_EQ(Numbers(Join({DataFrame(1), bad, DataFrame(3)}), &r), std::vector<int>({1, 3}));
    EXPECT_EQ(r.rejected, 1);
    // A single frame byte shared between the damaged packet and the next.
    Bytes shared = Join({DataFrame(1), bad});
    const Bytes third = DataFrame(3);
    shared.insert(shared.end(), third.begin() + 1, third.end());
    EXPECT_EQ(Numbers(shared), std::vector<int>({1, 3}));
    // Noise between packets, and a stream that starts inside a packet.
    const Bytes first = DataFrame(1);
    Bytes noisy(first.begin() + 7, first.end());
    noisy.insert(noisy.end(), {0x11, 0x22, 0x80, 0x33});
    const Bytes rest = Join({DataFrame(5), DataFrame(6)});
    noisy.insert(noisy.end(), rest.begin(), rest.end());
    EXPECT_EQ(Numbers(noisy), std::vector<int>({5, 6}));
}

}  // namespace
