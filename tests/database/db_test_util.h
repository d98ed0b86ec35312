#pragma once
// Small helpers shared by the database tests.

#include "core/records.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline PatientData MakePatient(std::u16string_view surname, std::u16string_view first, std::u16string_view number = u"",
                               ARBaseDate born = {1970, 1, 1})
{
    PatientData p;
    CopyArrayToBuff(p.szSurname, surname);
    CopyArrayToBuff(p.szFirstName, first);
    CopyArrayToBuff(p.szPatientNumber, number);
    p.bornDate = born;
    return p;
}

inline std::string U8(std::u16string_view s) { return ToUtf8(s); }

// Every stored field of two patients, one by one.
inline void ExpectSamePatient(const PatientData& a, const PatientData& b)
{
#define LUMBRIX_EXPECT_TEXT(f) EXPECT_EQ(U8(BufferText(a.f)), U8(BufferText(b.f))) << #f
    EXPECT_EQ(a.nPatientID, b.nPatientID);
    LUMBRIX_EXPECT_TEXT(szPatientNumber);
    LUMBRIX_EXPECT_TEXT(szFirstName);
    LUMBRIX_EXPECT_TEXT(szSurname);
    LUMBRIX_EXPECT_TEXT(szSecondSurname);
    LUMBRIX_EXPECT_TEXT(szReserved1);
    LUMBRIX_EXPECT_TEXT(szReserved2);
    LUMBRIX_EXPECT_TEXT(szCity);
    LUMBRIX_EXPECT_TEXT(szPostalCode);
    LUMBRIX_EXPECT_TEXT(szStreet);
    LUMBRIX_EXPECT_TEXT(szHouseNumber);
    LUMBRIX_EXPECT_TEXT(szCountry);
    LUMBRIX_EXPECT_TEXT(szPhoneNumber);
    LUMBRIX_EXPECT_TEXT(szInsuranceNumber);
    LUMBRIX_EXPECT_TEXT(szAdditionalInfo);
#undef LUMBRIX_EXPECT_TEXT
    EXPECT_TRUE(a.bornDate == b.bornDate);
    EXPECT_EQ(a.nHeight, b.nHeight);
    EXPECT_EQ(a.nWeight, b.nWeight);
    EXPECT_EQ(a.nSex, b.nSex);
    EXPECT_EQ(a.nReserved, b.nReserved);
}
