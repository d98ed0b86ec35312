#include "fuzz_targets.h"

#include "formats/hes_file.h"
#include "formats/scp_reader.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

int FuzzScpReader(const uint8_t* data, std::size_t size)
{
    static sig_lead_group group;
    static std::unique_ptr<CEcgScpData> reader;
    if (!reader) {
        group.CreateLeads(12, 20000);
        reader = std::make_unique<CEcgScpData>(&group);
    }
    ExamData exam;
    ecg_scp_data rec;
    reader->ReadScpBuffer(data, size, &exam, &rec);
    ScpDecodedSignal sig;
    DecodeScpRhythm(data, size, sig);
    return 0;
}

int FuzzHesReader(const uint8_t* data, std::size_t size)
{
    // The reader works on files; one per process, rewritten for each input.
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("lumbrix_fuzz_" + std::to_string(getpid()) + ".hes");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    static CLongMData reader(4000);
    ExamData exam;
    ecg_scp_data rec;
    const online_sig_filters filters{25, 35, 50};
    const online_sig_filters off{0, 0, 0};
    if (reader.OpenHesFile(file, &exam, &rec, &filters)) {
        reader.SetScreenData(0, 2000, &exam, &filters);
        reader.SetScreenData(exam.nExamLength / 2, 4000, &exam, &off);
        reader.SetScreenData(exam.nExamLength - 100, 1000, &exam, &filters);
        reader.CloseHesFile();
    }
    return 0;
}
