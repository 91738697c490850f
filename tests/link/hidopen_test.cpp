// A sensor that is there but cannot be opened (no udev rule, another program holding it): the
// link looks again once a second, in virtual time here, and reports why once per device and
// reason (the driver words the reports).
#include <gtest/gtest.h>

#include <cerrno>

#include "driver/link/fakehid.h"
#include "driver/link/linkreport.h"
#include "driver/link/usbhida.h"
#include "linktest.h"

namespace {

const std::string Dev = "/dev/hidraw-fake7";

// A report in short: "failed <node> <errno>", "open <node>", "none".
std::string Short(const TLinkEvent& e) {
    switch (e.Kind) {
    case TLinkEventKind::Open: return "open " + e.Path;
    case TLinkEventKind::OpenFailed: return "failed " + e.Path + " " + std::to_string(e.Error);
    case TLinkEventKind::NotFound: return "none";
    case TLinkEventKind::HungUp: return "hung up " + e.Path;
    }
    return "";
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

    // The reader's passes over `seconds` of virtual time, one look a second; what it reported,
    // repeats of the same report in a row left out.
    std::vector<std::string> Run(int seconds) {
        std::vector<std::string> reports;
        SetLinkReporter([&](const TLinkEvent& e) {
            EXPECT_EQ(e.Port, ctUsb);
            if (e.Kind != TLinkEventKind::NotFound) {
                EXPECT_EQ(e.VendorID, TNX7_Bg_UsbHidA::DefaultVendorID);
            }
            if (reports.empty() || reports.back() != Short(e)) reports.push_back(Short(e));
        });
        for (int i = 0; i < seconds; ++i) {
            link->DoPass();
            loop.Advance(1000);
        }
        SetLinkReporter(nullptr);
        return reports;
    }
    // Every report of the passes, repeats included.
    std::vector<TLinkEvent> RunAll(int seconds) {
        std::vector<TLinkEvent> all;
        SetLinkReporter([&](const TLinkEvent& e) { all.push_back(e); });
        for (int i = 0; i < seconds; ++i) {
            link->DoPass();
            loop.Advance(1000);
        }
        SetLinkReporter(nullptr);
        return all;
    }

    ManualLoop loop;
    TFakeHidBackend fake;
    std::unique_ptr<TNX7_Bg_UsbHidA> link;
};

TEST_F(HidOpenFailure, OneReportPerReasonNotOneASecond) {
    fake.SetOpenError(Dev, EACCES);
    const std::vector<TLinkEvent> all = RunAll(30);
    EXPECT_EQ(fake.OpenAttempts(Dev), 30); // still looking every second
    EXPECT_FALSE(link->GetDevOpen());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Kind, TLinkEventKind::OpenFailed);
    EXPECT_EQ(all[0].Path, Dev);
    EXPECT_EQ(all[0].Error, EACCES);
    EXPECT_EQ(all[0].ProductID, TNX7_Bg_UsbHidA::DefaultProductID);

    // Another reason is news; the same one again is not.
    fake.SetOpenError(Dev, EBUSY);
    EXPECT_EQ(RunAll(10).size(), 1u);

    // Fixed: it opens, and says so.
    fake.SetOpenError(Dev, 0);
    EXPECT_EQ(Run(1), std::vector<std::string>{"open " + Dev});
    EXPECT_TRUE(link->GetDevOpen());
}

TEST_F(HidOpenFailure, ReplugWithTheSameFaultIsNamedAgain) {
    fake.SetOpenError(Dev, EACCES);
    EXPECT_EQ(RunAll(5).size(), 1u);
    fake.SetPresent(Dev, false);
    EXPECT_EQ(Run(3), std::vector<std::string>{"none"}); // no sensor: no open failure
    fake.SetPresent(Dev, true);
    EXPECT_EQ(Run(5), std::vector<std::string>{"failed " + Dev + " " + std::to_string(EACCES)});
}

// The link closed on request and opened again (a reset, a change of port) tells what it finds
// afresh: the driver may have said something else in between.
TEST_F(HidOpenFailure, ReopenedLinkTellsAfresh) {
    fake.SetOpenError(Dev, EACCES);
    EXPECT_EQ(RunAll(3).size(), 1u);
    link->SetOpen(false);
    EXPECT_TRUE(RunAll(2).empty());
    link->SetOpen(true);
    EXPECT_EQ(RunAll(3).size(), 1u);
}

TEST_F(HidOpenFailure, EachDeviceOnItsOwn) {
    const std::string second = "/dev/hidraw-fake8";
    fake.AddDevice(second, TNX7_Bg_UsbHidA::DefaultVendorID,
                   TNX7_Bg_UsbHidA::DefaultProductIDByteWise);
    fake.SetOpenError(Dev, EACCES);
    fake.SetOpenError(second, EACCES);
    const std::vector<TLinkEvent> all = RunAll(10);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Path, Dev);
    EXPECT_EQ(all[0].ProductID, TNX7_Bg_UsbHidA::DefaultProductID);
    EXPECT_EQ(all[1].Path, second);
    EXPECT_EQ(all[1].ProductID, TNX7_Bg_UsbHidA::DefaultProductIDByteWise);
}

// No sensor at all: the link reports it at every look; the driver says it once.
TEST_F(HidOpenFailure, NoSensorIsReportedAtEveryLook) {
    fake.SetPresent(Dev, false);
    const std::vector<TLinkEvent> all = RunAll(4);
    ASSERT_EQ(all.size(), 4u);
    for (const TLinkEvent& e : all) {
        EXPECT_EQ(e.Kind, TLinkEventKind::NotFound);
        EXPECT_TRUE(e.Path.empty());
    }
}

} // namespace
