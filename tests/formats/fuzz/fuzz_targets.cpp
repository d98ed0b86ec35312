#include "fuzz_targets.h"

#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "formats/wfdb.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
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

int FuzzWfdbHeader(const uint8_t* data, std::size_t size)
{
    WfdbHeader header;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!ParseWfdbHeader(text, header, error))
        return 0;
    // One private folder per process, removed at its end.
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("lumbrix_fuzz_wfdb_" + std::to_string(getpid()));
        Folder()
        {
            std::filesystem::create_directories(path / "folder.dat");
            ::mkfifo((path / "fifo.dat").c_str(), 0600);
            std::ofstream out(path / "r.dat", std::ios::binary);
            for (int i = 0; i < 6000; ++i)
                out.put(char((i * 7919 + 13) % 251));
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    const std::filesystem::path& dir = folder.path;
    {
        std::ofstream out(dir / "r.hea", std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    int64_t frames = 0;
    CountWfdbFrames(dir / "r.hea", header, frames, error);
    WfdbRecord record;
    if (ReadWfdbRecord(dir / "r.hea", record, error)) {
        sig_lead_group group;
        ExamData exam;
        ecg_scp_data rec;
        WfdbToLeadGroup(record, group, exam, rec, error);
    }
    WfdbReadOptions window;
    window.nFirstFrame = 100;
    window.nMaxFrames = 300;
    ReadWfdbRecord(dir / "r.hea", record, error, window);
    return 0;
}
