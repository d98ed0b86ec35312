#include "device/port_names.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

ComPortStruct Port(const char16_t* name, const char16_t* description = u"Communications port") {
    ComPortStruct p;
    p.strName = name;
    p.strFriendlyName = description;
    return p;
}

TEST(PortNames, ShorterNamesFirstThenUnitByUnit) {
    std::vector<ComPortStruct> ports{Port(u"ttyS10"), Port(u"ttyS2"), Port(u"ttyS3"), Port(u"ttyACM0")};
    std::sort(ports.begin(), ports.end());
    std::vector<std::u16string> names;
    for (const auto& p : ports)
        names.push_back(p.strName);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ttyS2", u"ttyS3", u"ttyS10", u"ttyACM0"}));
    EXPECT_FALSE(Port(u"ttyS2") < Port(u"ttyS2"));
}

TEST(PortNames, AutomaticChoicePrefersUsbElseTheLastElseTheFirstSerialPort) {
    EXPECT_EQ(device::FirstUsablePort({Port(u"ttyS0"), Port(u"ttyUSB0", u"USB serial port"), Port(u"ttyUSB1", u"USB x")}),
              "/dev/ttyUSB0");
    EXPECT_EQ(device::FirstUsablePort({Port(u"ttyS0"), Port(u"ttyS1")}), "/dev/ttyS1");
    EXPECT_EQ(device::FirstUsablePort({}), "/dev/ttyS0");
}

TEST(PortNames, StoredValuesNameDevicesAndOldComNumbersStillWork) {
    const std::pair<const char*, const char*> cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/rfcomm0", "/dev/rfcomm0"}, {"3", "/dev/ttyS2"}, {"1", "/dev/ttyS0"},
        {"0", ""}, {"-1", ""}, {"", ""}, {"../etc/passwd", ""}};
    for (const auto& [stored, path] : cases)
        EXPECT_EQ(device::PortPathFromSetting(stored), path) << stored;
    EXPECT_EQ(device::PortListName("/dev/ttyACM1"), "ttyACM1");
}

}  // namespace
