// The settings folder rule: the rule on given facts, and the real panel with the driver it starts,
// copied into a writable or a read-only program folder, ending up on the same folder.
#include <gtest/gtest.h>

#include <map>

#include "installtest.h"
#include "platform/settingsfolder.h"

using namespace zt7test;

namespace {

TEST(SettingsFolderRule, ChoiceOnGivenFacts) {
    struct Case {
        const char* name;
        TSettingsFolderFacts facts;
        std::string folder; // expected; empty: an error
        bool perUser;
    };
    const Case cases[] = {
        {"writable program folder",
         {"", "/home/u/zt7/", true, "", "/home/u"},
         "/home/u/zt7",
         false},
        {"writable program folder, XDG set",
         {"", "/home/u/zt7", true, "/x", "/home/u"},
         "/home/u/zt7",
         false},
        {"read-only program folder, XDG set",
         {"", "/opt/zt7", false, "/x/cfg/", "/home/u"},
         "/x/cfg/zt7",
         true},
        {"read-only program folder, XDG unset",
         {"", "/opt/zt7", false, "", "/home/u"},
         "/home/u/.config/zt7",
         true},
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
        {"read-only program folder, XDG relative",
         {"", "/opt/zt7", false, "cfg", "/home/u"},
         "/home/u/.config/zt7",
         true},
        // Root may write /usr/bin, yet an installed program keeps no settings there.
        {"installed in /usr/bin, writable",
         {"", "/usr/bin", true, "", "/root"},
         "/root/.config/zt7",
         true},
        {"installed in /usr/local/bin, writable",
         {"", "/usr/local/bin/", true, "", "/root"},
         "/root/.config/zt7",
         true},
        // Only the folders programs are installed in: a build tree or a copy elsewhere under
        // /usr keeps its settings beside it like any other writable folder.
        {"build tree under /usr/src, writable",
         {"", "/usr/src/zt7/build/bin", true, "", "/root"},
         "/usr/src/zt7/build/bin",
         false},
        {"copy in /usr/local/zt7, writable",
         {"", "/usr/local/zt7", true, "", "/home/u"},
         "/usr/local/zt7",
         false},
        {"copy in /usr/local/zt7, read-only",
         {"", "/usr/local/zt7", false, "", "/home/u"},
         "/home/u/.config/zt7",
         true},
        {"--dir given", {"/s/t/", "/opt/zt7", false, "/x", "/home/u"}, "/s/t", false},
        {"--dir given, writable program folder",
         {"/s/t", "/home/u/zt7", true, "", "/home/u"},
         "/s/t",
         false},
        {"no home at all", {"", "/opt/zt7", false, "", ""}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSettingsFolder f = ChooseSettingsFolder(c.facts);
        if (c.folder.empty()) {
            EXPECT_NE(f.Error.find("--dir"), std::string::npos) << f.Error;
            continue;
        }
        EXPECT_EQ(f.Error, "");
        EXPECT_EQ(f.Path, c.folder);
        EXPECT_EQ(f.PerUser, c.perUser);
        EXPECT_FALSE(f.Reason.empty());
    }
}

// An installed driver (read-only folder, no --dir) makes ~/.config/zt7 private, writes the
// defaults it carries there and says which folder it uses and why.
TEST(SettingsFolderRule, InstalledDriverUsesAPrivateFolderInHome) {
    Scratch s;
    const std::string home = s.UserFolder("home");
    const std::string program = s.ReadOnlyFolder("prog");
    ::chmod(program.c_str(), 0755);
    fs::copy_file(ZT7_DRIVER_PATH, program + "/ZT7_DRIVER");
    ::chmod(program.c_str(), RunningAsRoot() ? 0755 : 0555);
    const std::string ns = "zt7inst-" + std::to_string(::getpid()) + "-home";
    Program driver;
    ASSERT_TRUE(driver.Start(
        {program + "/ZT7_DRIVER", "--mouse=none"},
        {"PATH=/usr/bin:/bin", "HOME=" + home, "ZT7_SHM_NAMESPACE=" + ns, "ZT7_NO_PRIORITY=1"},
        s.Path() + "/driver.out", s.Path()));
    const std::string folder = home + "/.config/zt7";
    const bool wrote = Eventually(
        [&] {
            return ReadText(folder + "/ZT7.INI").find("Version=ZT7.0.0.92") != std::string::npos;
        },
        20000);
    driver.Kill();
    EndNamespace(ns);
    const std::string log = driver.Output();
    ASSERT_TRUE(wrote) << log;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The shipped defaults were extracted there, then rewritten by the driver.
    EXPECT_NE(ReadText(folder + "/ZT7.INI").find("PortInt1=9"), std::string::npos);
    EXPECT_NE(log.find("settings folder " + folder + " created"), std::string::npos) << log;
    EXPECT_NE(log.find("settings in " + folder + "/ZT7.INI (the program's folder " + program +
                       " is not writable; ~/.config/zt7 instead"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cannot write settings file"), std::string::npos) << log;
}

// The real control panel (offscreen) starts the real driver from its own folder; the driver
// rewrites ZT7.INI with its own version line at start, where the panel put the panel's. Only the
// expected folder may hold a settings file afterwards, and it must be the driver's.
class PanelAndDriver : public ::testing::TestWithParam<int> {};

struct FolderCase {
    const char* name;
    bool programWritable;
    bool giveDir;
    bool xdgSet;
    const char* expect; // "program", "dir", "xdg", "home"
};

const FolderCase kFolderCases[] = {
    {"writable program folder", true, false, false, "program"},
    {"writable program folder, XDG_CONFIG_HOME set", true, false, true, "program"},
    {"read-only program folder, XDG_CONFIG_HOME set", false, false, true, "xdg"},
    {"read-only program folder, XDG_CONFIG_HOME unset", false, false, false, "home"},
    {"--dir given, read-only program folder", false, true, true, "dir"},
    {"--dir given, writable program folder", true, true, false, "dir"},
};

TEST_P(PanelAndDriver, EndOnTheSameFolder) {
    if (!ZT7_WITH_PANEL) GTEST_SKIP() << "built without the control panel";
    const FolderCase& c = kFolderCases[GetParam()];
    SCOPED_TRACE(c.name);
    Scratch s;
    const std::string home = s.UserFolder("home");
    const std::string xdg = s.UserFolder("xdg");
    const std::string program = c.programWritable ? s.UserFolder("prog") : s.ReadOnlyFolder("prog");
    ASSERT_FALSE(home.empty() || xdg.empty() || program.empty());
    // Copies keep what is appended: each program carries its defaults.
    ::chmod(program.c_str(), 0755);
    fs::copy_file(ZT7_DRIVER_PATH, program + "/ZT7_DRIVER");
    fs::copy_file(ZT7_PANEL_PATH, program + "/ZT7_Control_En");
    if (!c.programWritable) ::chmod(program.c_str(), RunningAsRoot() ? 0755 : 0555);
    const std::string dir = home + "/chosen"; // made by whoever needs it first

    const std::map<std::string, std::string> folders = {
        {"program", program}, {"dir", dir}, {"xdg", xdg + "/zt7"}, {"home", home + "/.config/zt7"}};
    const std::string ns =
        "zt7inst-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",        "HOME=" + home,
                                    "QT_QPA_PLATFORM=offscreen", "ZT7_SHM_NAMESPACE=" + ns,
                                    "ZT7_NO_PRIORITY=1",         "LANG=C.UTF-8"};
    if (c.xdgSet) env.push_back("XDG_CONFIG_HOME=" + xdg);
    std::vector<std::string> argv = {program + "/ZT7_Control_En"};
    if (c.giveDir) {
        argv.push_back("--dir");
        argv.push_back(dir);
    }

    Program panel;
    ASSERT_TRUE(panel.Start(argv, env, s.Path() + "/panel.out", s.Path()));
    const std::string expected = folders.at(c.expect) + "/ZT7.INI";
    const bool driverWrote = Eventually(
        [&] { return ReadText(expected).find("Version=ZT7.0.0.92") != std::string::npos; }, 30000);

    // The driver outlives the panel; its command channel stops it.
    const bool driverEnded = StopDriver(s.Copy(ZT7CTL_PATH), env, ns, s.Path());
    const std::string panelOutput = panel.Output();
    panel.Kill();
    EndNamespace(ns);

    EXPECT_TRUE(driverWrote) << "no driver-written ZT7.INI in " << expected << "\npanel output:\n"
                             << panelOutput;
    EXPECT_TRUE(driverEnded) << "the driver did not end on zt7ctl status Terminate";
    // The driver the panel started names the same folder (its stderr is the panel's).
    const std::string said = "ZT7_DRIVER: settings in " + expected + " (";
    EXPECT_NE(panelOutput.find(said), std::string::npos) << "missing: " << said << "\n"
                                                         << panelOutput;
    for (const auto& [kind, folder] : folders) {
        if (kind == c.expect) continue;
        EXPECT_FALSE(fs::exists(folder + "/ZT7.INI"))
            << "a settings file also in the " << kind << " folder " << folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelAndDriver,
                         ::testing::Range(0, static_cast<int>(std::size(kFolderCases))));

} // namespace
