#include <gtest/gtest.h>

#include "cli/Driver.h"
#include "cli/options/MySettingsCli.h"
#include "test_support.h"

namespace {

// The settings' copy of the password is not kept through the run: once the
// engine has its own, the settings' bytes are wiped.
TEST(Driver, SettingsKeepNoPasswordOnceTheEngineHasIt) {
    test::TempDir folder;
    MySettingsCli settings;
    settings.m_password.Assign("kept only by the engine");
    settings.m_verbose = false;
    settings.m_logging = false;
    settings.m_logFileName.clear();
    settings.m_fileNames = {folder.Path()};  // an empty folder: nothing to process
    EXPECT_EQ(RunBatch(settings), 0);
    EXPECT_TRUE(settings.m_password.empty());
}

}  // namespace
