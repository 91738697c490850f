// A sensor that is there but cannot be opened (no udev rule, another program holding it): the
// link looks again once a second, in virtual time here, and says why once per device and reason.
#include <gtest/gtest.h>

#include <cerrno>

#include "driver/link/fakehid.h"
#include "driver/link/usbhida.h"
#include "linktest.h"

namespace {

const std::string Dev = "/dev/hidraw-fake7";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

class HidOpenFailure : public ::testing::Test {
  protected:
    HidOpenFailure() {
        MainLoop::SetCurrent(&loop);
        fake.SetReadWaitMs(0);
        fake.AddDevice(Dev, TNX7_Bg_UsbHidA::DefaultVendorID, TNX7_Bg_UsbHidA::DefaultProductID);
        link = std::make_unique<TNX7_Bg_UsbHidA>(&loop, &fake, false);
        link->SetIdleSleep(0);
        link->SetOpen(true);
    }
    ~HidOpenFailure() override {
        link.reset();
        MainLoop::SetCurrent(nullptr);
    }

    // The reader's passes over `seconds` of virtual time, one look a second; what it printed.
    std::vector<std::string> Run(int seconds) {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < seconds; ++i) {
            link->DoPass();
            loop.Advance(1000);
        }
        return Lines(::testing::internal::GetCapturedStderr());
    }

    ManualLoop loop;
    TFakeHidBackend fake;
    std::unique_ptr<TNX7_Bg_UsbHidA> link;
};

TEST_F(HidOpenFailure, OneClearLineNotOneASecond) {
    fake.SetOpenError(Dev, EACCES);
    std::vector<std::string> lines = Run(30);
    EXPECT_EQ(fake.OpenAttempts(Dev), 30); // still looking every second
    EXPECT_FALSE(link->GetDevOpen());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "zt7: cannot open USB sensor " + Dev +
                  " (5a37:0007): Permission denied - the udev rule 60-zt7-sensor.rules gives the "
                  "logged-in user access: install it (the zt7 package does), then unplug and "
                  "replug the sensor");

    // Another reason is news; the same one again is not.
    fake.SetOpenError(Dev, EBUSY);
    lines = Run(10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(Dev + " (5a37:0007): Device or resource busy - another program "
                                  "holds the sensor"),
              std::string::npos)
        << lines[0];

    // Fixed: it opens, and says so.
    fake.SetOpenError(Dev, 0);
    lines = Run(1);
    EXPECT_TRUE(link->GetDevOpen());
    EXPECT_EQ(lines, std::vector<std::string>{"zt7: USB sensor " + Dev + " open"});
}

TEST_F(HidOpenFailure, ReplugWithTheSameFaultIsNamedAgain) {
    fake.SetOpenError(Dev, EACCES);
    EXPECT_EQ(Run(5).size(), 1u);
    fake.SetPresent(Dev, false);
    EXPECT_TRUE(Run(3).empty()); // a missing sensor is no open failure
    fake.SetPresent(Dev, true);
    const std::vector<std::string> lines = Run(5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Permission denied"), std::string::npos);
}

TEST_F(HidOpenFailure, EachDeviceOnItsOwn) {
    const std::string second = "/dev/hidraw-fake8";
    fake.AddDevice(second, TNX7_Bg_UsbHidA::DefaultVendorID,
                   TNX7_Bg_UsbHidA::DefaultProductIDByteWise);
    fake.SetOpenError(Dev, EACCES);
    fake.SetOpenError(second, EACCES);
    const std::vector<std::string> lines = Run(10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(Dev + " (5a37:0007)"), std::string::npos);
    EXPECT_NE(lines[1].find(second + " (5a37:0017)"), std::string::npos);
}

} // namespace
