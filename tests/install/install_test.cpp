// `cmake --install --strip` of this build into a scratch prefix: every file where a Linux user
// looks for it, the programs stripped yet still carrying their default settings; and the udev rule
// covering the USB device table.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "driver/link/usbhida.h"
#include "installtest.h"

using namespace zt7test;

namespace {

int Shell(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StrippedInstall : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Dir = new Scratch;
        Prefix = Dir->Path() + "/usr";
        Code = Shell(std::string("'") + ZT7_CMAKE_COMMAND + "' --install '" + ZT7_BUILD_DIR +
                         "' --prefix '" + Prefix + "' --strip",
                     Log);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    static Scratch* Dir;
    static std::string Prefix;
    static std::string Log;
    static int Code;
};

Scratch* StrippedInstall::Dir = nullptr;
std::string StrippedInstall::Prefix;
std::string StrippedInstall::Log;
int StrippedInstall::Code = -1;

TEST_F(StrippedInstall, EveryFileInItsPlace) {
    ASSERT_EQ(Code, 0) << Log;
    std::vector<std::string> files = {
        "bin/ZT7_DRIVER",
        "bin/zt7ctl",
        "bin/zt7-sensor-sim",
        "bin/zt7-annote",
        "lib/udev/rules.d/60-zt7-uinput.rules",
        "lib/udev/rules.d/60-zt7-sensor.rules",
        "lib/modules-load.d/zt7-uinput.conf",
        "lib/systemd/user/zt7-driver.service",
        "share/applications/zt7-control.desktop",
        "share/icons/hicolor/scalable/apps/zt7-control.svg",
        "share/doc/zt7/README.md",
        "share/doc/zt7/copyright",
        "share/doc/zt7/changelog.gz",
        // Outside /usr the autostart entry stays under the prefix (a /usr install puts it in /etc).
        "etc/xdg/autostart/zt7-driver.desktop",
    };
    if (ZT7_WITH_PANEL) files.push_back("bin/ZT7_Control_En");
    if (ZT7_WITH_MAN_PAGES) {
        for (const char* p : {"ZT7_DRIVER", "zt7ctl", "zt7-sensor-sim", "zt7-annote"})
            files.push_back(std::string("share/man/man1/") + p + ".1.gz");
        if (ZT7_WITH_PANEL) files.push_back("share/man/man1/ZT7_Control_En.1.gz");
    }
    for (const std::string& f : files)
        EXPECT_TRUE(fs::exists(Prefix + "/" + f)) << f << "\n" << Log;
    // The user unit starts the driver this install put in place.
    EXPECT_NE(ReadText(Prefix + "/lib/systemd/user/zt7-driver.service")
                  .find("\nExecStart=" + Prefix + "/bin/ZT7_DRIVER\n"),
              std::string::npos);
    EXPECT_NE(
        ReadText(Prefix + "/share/applications/zt7-control.desktop").find("\nIcon=zt7-control\n"),
        std::string::npos);
}

TEST_F(StrippedInstall, ProgramsAreStrippedAndKeepTheirDefaults) {
    ASSERT_EQ(Code, 0) << Log;
    std::vector<std::pair<std::string, std::string>> programs = {{"ZT7_DRIVER", "ZT7.0.0.92"}};
    if (ZT7_WITH_PANEL) programs.push_back({"ZT7_Control_En", "NX7.0.0.92"});
    const std::string annote = Prefix + "/bin/zt7-annote";
    for (const auto& [name, version] : programs) {
        SCOPED_TRACE(name);
        const std::string exe = Prefix + "/bin/" + name;
        std::string out;
        // Stripped: no symbol table left.
        ASSERT_EQ(Shell("readelf -S '" + exe + "'", out), 0) << out;
        EXPECT_EQ(out.find(".symtab"), std::string::npos) << "not stripped";
        ASSERT_EQ(Shell("'" + annote + "' list '" + exe + "'", out), 0) << out;
        EXPECT_NE(out.find("ZT7.INI"), std::string::npos) << out;
        const std::string copy = Dir->Path() + "/" + name + ".ini";
        ASSERT_EQ(Shell("'" + annote + "' copy '" + exe + "' ZT7.INI '" + copy + "'", out), 0)
            << out;
        const std::string ini = ReadText(copy);
        EXPECT_NE(ini.find("Version=" + version), std::string::npos);
        EXPECT_NE(ini.find("PortInt1=9"), std::string::npos);
    }
    // The installed driver reads the defaults it carries.
    std::string out;
    EXPECT_EQ(Shell("'" + Prefix + "/bin/ZT7_DRIVER' --check --mouse=log --dir '" + Dir->Path() +
                        "/none'",
                    out),
              1);
    EXPECT_NE(out.find("its built-in defaults"), std::string::npos) << out;
}

// A plain install (not stripped) copies programs that carry their defaults already: appending them
// again must replace that block, not add a second one, so the installed files are the built ones
// byte for byte.
TEST(PlainInstall, ProgramsAreTheBuiltOnes) {
    Scratch dir;
    std::string log;
    ASSERT_EQ(Shell(std::string("'") + ZT7_CMAKE_COMMAND + "' --install '" + ZT7_BUILD_DIR +
                        "' --prefix '" + dir.Path() + "/usr'",
                    log),
              0)
        << log;
    std::vector<std::string> built = {ZT7_DRIVER_PATH};
    if (ZT7_WITH_PANEL) built.push_back(ZT7_PANEL_PATH);
    for (const std::string& exe : built) {
        SCOPED_TRACE(exe);
        const std::string installed = dir.Path() + "/usr/bin/" + fs::path(exe).filename().string();
        std::string out;
        ASSERT_EQ(Shell("'" + dir.Path() + "/usr/bin/zt7-annote' list '" + installed + "'", out), 0)
            << out;
        size_t blocks = 0;
        for (size_t at = 0; (at = out.find(" ZT7.INI ", at)) != std::string::npos; ++at)
            ++blocks;
        EXPECT_EQ(blocks, 1u) << "one appended ZT7.INI:\n" << out;
        EXPECT_TRUE(ReadText(installed) == ReadText(exe)) << "the installed file differs";
    }
}

// The panel's second way in, in English: the desktop entry's action runs it with --lang=en, the
// installed program accepts that, and its manual (made from --help) says how to choose.
TEST_F(StrippedInstall, PanelInEnglishFromTheMenuAndTheManual) {
    ASSERT_EQ(Code, 0) << Log;
    if (!ZT7_WITH_PANEL) GTEST_SKIP() << "built without the panel";
    const std::string entry = ReadText(Prefix + "/share/applications/zt7-control.desktop");
    EXPECT_NE(entry.find("\nActions=english;\n"), std::string::npos) << entry;
    const std::string action = "\n[Desktop Action english]\nName=Control panel (English)\n";
    const size_t at = entry.find(action);
    ASSERT_NE(at, std::string::npos) << entry;
    std::smatch exec;
    const std::string rest = entry.substr(at + action.size());
    ASSERT_TRUE(std::regex_search(rest, exec, std::regex("(^|\n)Exec=ZT7_Control_En (.*)\n"))) << rest;
    // The action's arguments with --help: accepted (status 0), so a typo there would show.
    std::string out;
    EXPECT_EQ(Shell("'" + Prefix + "/bin/ZT7_Control_En' " + exec[2].str() + " --help", out), 0) << out;
    EXPECT_EQ(exec[2].str(), "--lang=en");
    if (ZT7_WITH_MAN_PAGES) {
        ASSERT_EQ(Shell("gzip -dc '" + Prefix + "/share/man/man1/ZT7_Control_En.1.gz'", out), 0) << out;
        for (const char* part : {"lang", "ZT7_LANG"}) EXPECT_NE(out.find(part), std::string::npos) << part;
    }
}

// Every vendor/product pair the driver looks for has its hidraw node given to the user at the
// seat, and the uinput rule does the same for /dev/uinput.
TEST(UdevRules, CoverTheUsbDeviceTable) {
    ::unsetenv("ZT7_USB_IDS");
    const std::string text = ReadText(std::string(ZT7_PACKAGING_DIR) + "/60-zt7-sensor.rules");
    const std::regex rule(
        R"re(SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess")re");
    std::set<std::pair<int, int>> covered;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), rule);
         it != std::sregex_iterator(); ++it)
        covered.insert({std::stoi((*it)[1], nullptr, 16), std::stoi((*it)[2], nullptr, 16)});
    const std::vector<TUsbDeviceID> table = TNX7_Bg_UsbHidA::DeviceTable();
    ASSERT_FALSE(table.empty());
    for (const TUsbDeviceID& id : table)
        EXPECT_TRUE(covered.count({id.VendorID, id.ProductID}))
            << std::hex << id.VendorID << ":" << id.ProductID << " has no udev rule";
    EXPECT_EQ(covered.size(), table.size()) << "a rule for a device the driver does not look for";

    const std::string uinput = ReadText(std::string(ZT7_PACKAGING_DIR) + "/60-zt7-uinput.rules");
    EXPECT_NE(uinput.find("KERNEL==\"uinput\""), std::string::npos);
    EXPECT_NE(uinput.find("TAG+=\"uaccess\""), std::string::npos);
}

} // namespace
