#pragma once
#include <gtest/gtest.h>

#include <filesystem>

// The public test data beside the repository (../shared/data). Tests that
// need it call this inside GTEST_SKIP-capable code:
//   auto dir = SharedDataDir(); if (dir.empty()) GTEST_SKIP() << kNoSharedData;
std::filesystem::path SharedDataDir();
inline constexpr const char* kNoSharedData = "public test data ../shared/data is not present on this machine";

#define REQUIRE_SHARED_DATA(var)                                                                                       \
    const std::filesystem::path var = SharedDataDir();                                                                 \
    if (var.empty())                                                                                                   \
    GTEST_SKIP() << kNoSharedData
