#pragma once
// A synthetic examination for the printing tests: twelve leads of a known
// signal at 500 Hz and 1 µV per unit, with patient and examination records,
// and helpers that render a PDF page back into pixels with pdftoppm.

#include "formats/scp_reader.h"
#include "printing/print_manager.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct SyntheticExam {
    // samples(lead slot, index) gives the value in µV.
    explicit SyntheticExam(int seconds = 10, std::function<int(int, int)> samples = {});

    void AddAnalysis();  // statements, lead measurements, global measurements, reference beats

    sig_lead_group leads;
    std::unique_ptr<CEcgScpData> reader;
    ecg_scp_data record;
    ExamData exam;
    PatientData patient;
};

// Default print settings of the tests: 25 mm/s, 10 mm/mV, one page.
PrintSignalParams TestParams(bool landscape, int leadNo = 12);

// Renders page `page` (1-based) of the PDF at dpi into an image; a null image
// when pdftoppm failed. With a crop (pixels of the whole page) only that part
// is rendered.
QImage RenderPdfPage(const std::filesystem::path& pdf, int page, int dpi, const QRect& crop = {});
// The page count reported by pdfinfo, -1 on failure.
int PdfPageCount(const std::filesystem::path& pdf);
// A field of pdfinfo's answer ("Title", "Creator"), empty when missing.
std::string PdfInfoField(const std::filesystem::path& pdf, const std::string& field);
// The text of the whole document (pdftotext -layout, UTF-8).
std::string PdfText(const std::filesystem::path& pdf);
