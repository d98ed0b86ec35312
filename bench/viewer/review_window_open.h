#pragma once
// The review window as the benchmarks use it: 1920 x 1080, the program folder
// from LUMBRIX_BIN_DIR, in review mode with the examination file opened.

#include "viewer/review_window.h"

#include <QApplication>

#include <filesystem>
#include <memory>

inline std::unique_ptr<ReviewWindow> OpenInReviewWindow(const std::filesystem::path& file)
{
    auto form = std::make_unique<ReviewWindow>();
    const QString bin = qEnvironmentVariable("LUMBRIX_BIN_DIR");
    if (!bin.isEmpty())
        form->SetProgramFolder(bin);
    form->resize(1920, 1080);
    form->show();
    QApplication::processEvents();
    form->SetReviewMode(1);
    form->SetTopPanel(1);
    form->SetEcgData(file, 1, nullptr, 1, nullptr, -1);
    return form;
}
