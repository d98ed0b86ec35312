#include "core/text.h"
#include "database/exam_db.h"
#include "support/temp_dir.h"
#include "windows/database/exam_desc_form.h"

#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

TEST(ExamDescFormTest, EditedTextReachesTheFileAndLongTextIsCut)
{
    TempDir dir;
    CExamDataBase exams;
    const auto file = dir / "examdesc.dat";
    auto description = std::make_unique<ExamDescription>();
    exams.OpenExamDesc(*description, file); // no file yet: empty
    {
        ExamDescForm form(*description);
        EXPECT_TRUE(form.m_text->toPlainText().isEmpty());
        EXPECT_FALSE(form.m_print->isEnabled());
        form.m_text->setPlainText(QString::fromUtf8("Rytm zatokowy.\nŻadnych zmian ST – ΔT 0"));
        QTest::mouseClick(form.m_ok, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    exams.SaveExamDesc(*description, file);
    auto again = std::make_unique<ExamDescription>();
    exams.OpenExamDesc(*again, file);
    EXPECT_EQ(BufferText(again->szDescription), u"Rytm zatokowy.\nŻadnych zmian ST – ΔT 0");

    // 9999 characters fit; the window cuts the 10,000th.
    {
        ExamDescForm form(*again);
        form.m_text->setPlainText(QString(10000, 'x'));
        QTest::mouseClick(form.m_ok, Qt::LeftButton);
    }
    EXPECT_EQ(BufferText(again->szDescription).size(), 9999u);

    // Cancel keeps the record; Print copies first and leaves the window open.
    int printed = 0;
    ExamDescForm form(*again, [&](const ExamDescription& d) {
        ++printed;
        EXPECT_EQ(BufferText(d.szDescription), u"printed");
    });
    form.m_text->setPlainText("printed");
    QTest::mouseClick(form.m_print, Qt::LeftButton);
    EXPECT_EQ(printed, 1);
    form.m_text->setPlainText("discarded");
    QTest::mouseClick(form.m_cancel, Qt::LeftButton);
    EXPECT_EQ(BufferText(again->szDescription), u"printed");
}
