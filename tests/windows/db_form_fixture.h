#pragma once
// A database window over a store folder and a settings store of its own,
// with every dialog and file dialog replaceable and the flags reset.

#include "core/globals.h"
#include "core/records.h"
#include "platform/dialogs.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "windows/database/db_form.h"
#include "windows/database/store_folder.h"

#include <gtest/gtest.h>

#include <memory>

class DBFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nAppExit = 0;
        g_nLanguage = 0;
        g_nLogins = 0;
        g_nUserType = 0;
        g_nCurrExamID = 0;
    }
    void TearDown() override
    {
        SetDialogRunner({});
        SetFileChooser({});
        SetStoreFolderChooser({});
    }
    std::unique_ptr<DBForm> Make()
    {
        DBFormOptions options;
        options.programFolder = QString::fromStdString(folder.path().string());
        auto form = std::make_unique<DBForm>(options);
        form->show();
        return form;
    }

    SettingsSandbox settings;
    TempDir folder;
    RecordingSink sink{MsgAnswer::Yes};
};
