// The start's windows take their pictures from the folder of the program
// file, whatever the working directory is (ecgtool, a shortcut that starts in
// another folder). This test program is built into a folder of its own that
// the build fills with the images, as the program's folder is.

#include "strings/string_table.h"
#include "support/temp_dir.h"
#include "windows/database/help_form.h"
#include "windows/database/splash_form.h"
#include "windows/database/user_login_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(ProgramFolderPictures, SplashLoginAndHelpReadTheProgramFolderNotTheWorkingDirectory)
{
    const fs::path own = QCoreApplication::applicationDirPath().toStdString();
    ASSERT_TRUE(fs::exists(own / "bmp" / "splash_en.png") && fs::exists(own / "bmp" / "search_help_pl.png"))
        << own << " is filled by the build";
    TempDir elsewhere; // the working directory, without images
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(elsewhere.path().string())));

    for (int language : {kLangEnglish, kLangPolish, kLangFrench, kLangItalian}) {
        SCOPED_TRACE(language);
        EXPECT_TRUE(SplashForm(language).hasPicture());
        const UserLoginForm login(language);
        EXPECT_FALSE(login.m_picture->pixmap().isNull());
        const HelpForm help(language);
        EXPECT_TRUE(help.hasPicture()) << help.pictureFile().toStdString();
        EXPECT_TRUE(QDir::isAbsolutePath(help.pictureFile()));
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    QDir::setCurrent(previous);
}
