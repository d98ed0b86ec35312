#include "dsp/lead_off.h"

#include <gtest/gtest.h>

namespace {

int Index(const char* label) {
    for (int i = 0; i < dsp::kElectrodes; ++i)
        if (std::string(dsp::kElectrodeBits[i].label) == label) return i;
    return -1;
}

TEST(LeadOff, StatusWordKeepsElectrodeBitsAndMarksTheSample) {
    // Packet number bits 0-2 and bit 5 cleared, bit 7 set, electrodes above.
    EXPECT_EQ(dsp::LiveStatusWord(0x08, 0x27), 0x0880);
    EXPECT_EQ(dsp::LiveStatusWord(0x00, 0x40), 0x00C0);
    EXPECT_TRUE(dsp::AnyElectrodeOff(0, 0x40));
    EXPECT_TRUE(dsp::AnyElectrodeOff(0x01, 0));
    EXPECT_FALSE(dsp::AnyElectrodeOff(0, 0x1F));
}

TEST(LeadOff, OnlyTheElectrodesThatAreOffShowAndBlink) {
    struct Case {
        uint16_t word;
        const char* off;
    } cases[] = {{dsp::LiveStatusWord(0x08, 0), "C3"}, {dsp::LiveStatusWord(0, 0x40), "R"},
                 {dsp::LiveStatusWord(0x40, 0), "F"}, {dsp::LiveStatusWord(0x80, 0), "L"},
                 {dsp::LiveStatusWord(0x01, 0), "C6"}, {dsp::LiveStatusWord(0x20, 0), "C1"}};
    for (const auto& c : cases) {
        dsp::LeadOffIndicator inop;
        const auto first = inop.ShowInop(c.word);
        ASSERT_TRUE(first.changed && first.show) << c.off;
        for (int i = 0; i < dsp::kElectrodes; ++i) EXPECT_EQ(first.off[i], i == Index(c.off)) << c.off << " " << i;
        const auto second = inop.ShowInop(c.word);
        EXPECT_NE(first.red, second.red) << c.off;
    }
    dsp::LeadOffIndicator inop;
    EXPECT_FALSE(inop.ShowInop(dsp::LiveStatusWord(0, 0)).show);
}

TEST(LeadOff, ADismissedWindowComesBackOnlyWhenAnElectrodeChanges) {
    dsp::LeadOffIndicator inop;
    const uint16_t fOff = dsp::LiveStatusWord(0x40, 0);
    ASSERT_TRUE(inop.ShowInop(fOff).show);
    inop.Dismiss();
    for (int tick = 0; tick < 4; ++tick) EXPECT_FALSE(inop.ShowInop(fOff).changed);
    for (uint16_t change : {dsp::LiveStatusWord(0x40, 0x40), dsp::LiveStatusWord(0x48, 0), dsp::LiveStatusWord(0x00, 0x40)}) {
        dsp::LeadOffIndicator again;
        again.ShowInop(fOff);
        again.Dismiss();
        EXPECT_TRUE(again.ShowInop(change).changed) << change;
        EXPECT_FALSE(again.Dismissed());
    }
}

}  // namespace
