#include "device/transport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MemoryLink, CarriesBytesBothWaysInOrder) {
  auto [a, b] = device::MakeMemoryLink();
  const std::uint8_t out[] = {1, 2, 3};
  ASSERT_TRUE(a->Write(out, 3, 100));
  EXPECT_EQ(b->BytesAvailable(), 3);
  std::uint8_t in[8] = {};
  EXPECT_EQ(b->Read(in, 2, 100), 2);
  EXPECT_EQ(b->Read(in + 2, 8, 100), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(in, in + 3), std::vector<std::uint8_t>({1, 2, 3}));
  ASSERT_TRUE(b->Write(out, 1, 100));
  EXPECT_EQ(a->Read(in, 8, 100), 1);
}

TEST(MemoryLink, ReadTimesOutWithZeroAndDiscardDropsInput) {
  auto [a, b] = device::MakeMemoryLink();
  std::uint8_t in[4];
  EXPECT_EQ(b->Read(in, 4, 20), 0);
  const std::uint8_t out[] = {9, 9};
  a->Write(out, 2, 100);
  b->DiscardInput();
  EXPECT_EQ(b->BytesAvailable(), 0);
}

TEST(MemoryLink, ClosingOneEndBreaksTheOtherAndWakesAWaitingReader) {
  auto [a, b] = device::MakeMemoryLink();
  std::uint8_t in[4];
  int result = 0;
  std::thread reader([&] { result = b->Read(in, 4, 5000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  a->Close();
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(b->BytesAvailable(), -1);
  const std::uint8_t out[] = {1};
  EXPECT_FALSE(b->Write(out, 1, 100));
}

}  // namespace
