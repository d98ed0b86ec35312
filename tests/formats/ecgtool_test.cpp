// The ecgtool command as support staff run it: exit status, messages, the
// CSV export against BioSig's decode, and conversion to HES and back.

#include "support/paths.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun Tool(const std::string& args, const TempDir& tmp)
{
    const std::string exe = (TestBinDir() / "ecgtool").string();
    const std::string cmd = "'" + exe + "' " + args + " >'" + (tmp / "out.txt").string() + "' 2>'" + (tmp / "err.txt").string() + "'";
    const int rc = std::system(cmd.c_str());
    const auto o = ReadBytes(tmp / "out.txt");
    const auto e = ReadBytes(tmp / "err.txt");
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

} // namespace

TEST(FormatsEcgtool, InfoCsvAndErrors)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    ToolRun r = Tool("info " + Q(dir / "ecgtoolkit/Example.scp"), tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"protocol version 2.0", "Leads: 12 (I, II, V1", "5000 samples per lead, 500 Hz",
                             "Huffman, default table, difference mode 2", "ID \"SBJ-123\"", "Acquired: 2002-11-22",
                             "QRS 434-554", "Opens as an examination: yes"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    r = Tool("info " + Q(dir / "pc80b/1.SCP"), tmp);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Opens as an examination: no (unsupported lead code 101)"), std::string::npos) << r.out;

    r = Tool("info " + Q(dir / "healforce/62.SCP"), tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a readable SCP-ECG file"), std::string::npos) << r.err;
    r = Tool("csv " + Q(tmp / "absent.scp"), tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no such file"), std::string::npos);
    EXPECT_EQ(Tool("frobnicate x", tmp).status, 2);
    EXPECT_EQ(Tool("convert " + Q(dir / "pc80b/1.SCP") + " " + Q(tmp / "x.txt"), tmp).status, 2);

    // CSV in display order against BioSig's decode (file order).
    r = Tool("csv " + Q(dir / "ecgtoolkit/Example.scp"), tmp);
    ASSERT_EQ(r.status, 0);
    WriteBytes(tmp / "ours.csv", std::vector<uint8_t>(r.out.begin(), r.out.end()));
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6");
    const auto ours = ReadCsv(tmp / "ours.csv");
    const auto bio = ReadCsv(dir / "derived-biosig/Example.scp.biosig-2.5.0.csv");
    ASSERT_EQ(ours.size(), bio.size());
    const int bioCol[12] = {0, 1, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7};
    double worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (int c = 0; c < 12; ++c)
            worst = std::max(worst, std::fabs(ours[i][std::size_t(c)] - bio[i][std::size_t(bioCol[c])]));
    EXPECT_LE(worst, 1.0);
}

TEST(FormatsEcgtool, ConvertsScpToHesAndBack)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    ToolRun r = Tool("convert " + Q(dir / "ecgtoolkit/Example.scp") + " " + Q(tmp / "ex.hes"), tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Tool("info " + Q(tmp / "ex.hes"), tmp);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("5000 samples per lead, 500 Hz, 2500 nV"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ID \"SBJ-123\""), std::string::npos) << r.out;
    r = Tool("convert " + Q(tmp / "ex.hes") + " " + Q(tmp / "back.scp"), tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    const ToolRun a = Tool("csv " + Q(dir / "ecgtoolkit/Example.scp"), tmp);
    const ToolRun b = Tool("csv " + Q(tmp / "back.scp"), tmp);
    const ToolRun h = Tool("csv " + Q(tmp / "ex.hes"), tmp);
    // The HES file keeps the eight independent leads; the limb leads III-aVF
    // are derived again from I and II, so compare I, II and V1-V6 with the
    // source, and everything between the two converted files.
    auto independent = [](const std::string& csv) {
        std::string out, line;
        std::istringstream in(csv);
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::istringstream ls(line);
            for (std::string c; std::getline(ls, c, ',');)
                cells.push_back(c);
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (i < 2 || i >= 6)
                    out += cells[i] + ",";
            out += "\n";
        }
        return out;
    };
    EXPECT_TRUE(independent(a.out) == independent(b.out));
    EXPECT_TRUE(b.out == h.out);
    EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), 5001);
}
