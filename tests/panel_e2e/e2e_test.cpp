// The control panel with the real driver it launches, fed by the simulated sensor through a
// pseudo-terminal, shown on an X server: presence, live graphs, the test-page trace, a full
// calibration by simulated presses, a driver killed mid-run, and the way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "panel/calib.h"
#include "panel/calibscreen.h"
#include "panel/comms.h"
#include "panel/controls.h"
#include "panel/graph.h"
#include "panel/language.h"
#include "panel/linearity.h"
#include "panel/main.h"
#include "panel/monitor.h"
#include "panel/qtloop.h"
#include "panel/sense.h"
#include "panel/sensescreen.h"
#include "panel/status.h"
#include "platform/pty.h"
#include "platform/shm.h"
#include "share/meminifile.h"
#include "share/sharemanbase.h"
#include "../panel/layout_check.h"
#include "../panel/visible_texts.h"
#include "sim.h"
#include "widgets/colours.h"
#include "widgets/gaugexy.h"
#include "widgets/graph.h"
#include "widgets/graphitem.h"
#include "widgets/targetgauge.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The simulated sensor: frames of a 24 + 40 wire panel written to the terminal 50 times a
// second, with a finger the test places.
class Sensor {
public:
    bool Start() {
        if (!FPty.Create()) return false;
        FRun = true;
        FThread = std::thread([this] { Run(); });
        return true;
    }
    ~Sensor() {
        FRun = false;
        if (FThread.joinable()) FThread.join();
    }
    std::string Path() const { return FPty.SlavePath(); }
    void Touch(float x, float y, float strength) {
        std::lock_guard<std::mutex> lk(FMutex);
        FFinger = {true, x, y, strength};
    }
    void Lift() {
        std::lock_guard<std::mutex> lk(FMutex);
        FFinger = sim::TFinger{};
    }

private:
    void Run() {
        sim::TPanelConfig cfg;
        sim::TPanel panel(cfg);
        std::vector<uint8_t> frame, packet;
        uint8_t sink[256];
        const auto t0 = Clock::now();
        while (FRun) {
            const uint32_t t = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
            std::vector<sim::TFinger> fingers;
            {
                std::lock_guard<std::mutex> lk(FMutex);
                if (FFinger.Down) fingers.push_back(FFinger);
            }
            panel.Scan(t, fingers, frame);
            packet.clear();
            sim::EncodeRaw(frame, packet);
            FPty.Write(packet.data(), static_cast<int>(packet.size()));
            while (FPty.Read(sink, sizeof sink) > 0) {
            }  // the driver's poll bytes
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    PtyMaster FPty;
    std::thread FThread;
    std::atomic<bool> FRun{false};
    std::mutex FMutex;
    sim::TFinger FFinger;
};

bool Alive(int pid) { return pid > 0 && kill(pid, 0) == 0; }

// An X server of the suite's own (Xvfb on a display number it picks itself and reports through
// -displayfd, so parallel runs never meet), 1280 x 1024, not reset when its last client leaves.
// Started by the first test that needs it, stopped when the test program ends.
class XServer : public ::testing::Environment {
public:
    // DISPLAY names our server afterwards; false when it could not be started.
    bool Need() {
        if (FPid < 0) Start();
        return !FDisplay.empty();
    }
    void TearDown() override {
        if (FPipe >= 0) close(FPipe);
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && waitpid(FPid, &status, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(FPid, &status, WNOHANG) == 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, &status, 0);
        }
    }

private:
    void Start() {
        FPid = 0;
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0",
                   "1280x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        FPid = pid;
        // The number may come in pieces; the pipe stays open for the server's life, or its
        // second write fails and it quits.
        FPipe = fds[0];
        std::string number;
        char c;
        while (read(FPipe, &c, 1) == 1 && c != '\n') number += c;
        if (number.empty()) return;
        FDisplay = ":" + number;
        setenv("DISPLAY", FDisplay.c_str(), 1);
    }

    pid_t FPid = -1;
    int FPipe = -1;
    std::string FDisplay;
};

XServer* const gX = static_cast<XServer*>(::testing::AddGlobalTestEnvironment(new XServer));

class PanelE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gX->Need()) GTEST_SKIP() << "needs an X server (Xvfb did not start)";
        char tmpl[] = "/tmp/zt7-e2e-XXXXXX";
        FDir = mkdtemp(tmpl);
        fs::create_directory(FDir + "/settings");
        fs::create_directory(FDir + "/run");
        fs::permissions(FDir + "/run", fs::perms::owner_all);
        FNamespace = "zt7e2e-" + std::to_string(getpid());
        setenv("ZT7_SHM_NAMESPACE", FNamespace.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (FDir + "/run").c_str(), 1);
        setenv("ZT7_NO_PRIORITY", "1", 1);
        ASSERT_TRUE(FSensor.Start());
        setenv("ZT7_COM1", FSensor.Path().c_str(), 1);

        // The demonstration settings (sensor on COM1), with the mouse output off so the driver's
        // clicks cannot land on the panel under test.
        std::ifstream in(ZT7_DEMO_INI, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        MemIniFile ini;
        ini.SetText(text.str());
        ini.WriteBool("Output", "EnabledBoo1", false);
        // The normal view at first; the test switches the advanced one on as a user does.
        ini.WriteBool("Sense", "AdvancedBoo1", false);
        ini.WriteBool("DeWiggle", "AdvancedBoo1", false);
        ASSERT_TRUE(ini.UpdateFile(Settings() + "ZT7.INI"));

        static int argc = 1;
        static char name[] = "test_panel_e2e";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        MainLoop::SetCurrent(&FLoop);
        fs::create_directories(ZT7_ARTEFACTS_DIR);

        BeforePanel();
        if (HasFatalFailure()) return;
        PanelOptions o;
        o.exePath = ZT7_PANEL_PATH;  // the driver is started from beside it
        o.settingsDir = Settings();
        Main = std::make_unique<TNXGF7_Main>(o);
        Main->show();
        FDriverPid = Main->StatusFrame->GetLastDriverPid();
        ASSERT_GT(FDriverPid, 0) << "ZT7_DRIVER beside the panel";
    }

    void TearDown() override {
        if (Main) {
            if (Alive(Main->StatusFrame->GetLastDriverPid())) {
                // Stop the driver as "停止して終了" does (without its save prompt) and leave.
                Main->StatusFrame->StopDriver();
                Main->close();
                const int pid = Main->StatusFrame->GetLastDriverPid();
                EXPECT_TRUE(WaitFor([&] { return !Alive(pid); }, 5000)) << "the driver ends on Terminate";
            }
            for (int pid : {FDriverPid, Main->StatusFrame->GetLastDriverPid()})
                if (Alive(pid)) kill(pid, SIGKILL);
            Main.reset();
        }
        MainLoop::SetCurrent(nullptr);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(FNamespace + "-", 0) == 0) fs::remove(e.path(), ec);
        if (!FDir.empty()) fs::remove_all(FDir, ec);
    }

    std::string Settings() const { return FDir + "/settings/"; }
    // Runs once the settings are written, before the panel starts (and starts its driver).
    virtual void BeforePanel() {}

    // Runs the panel's event loop until pred holds or the time is up.
    bool WaitFor(const std::function<bool()>& pred, int ms) {
        const auto t0 = Clock::now();
        while (!pred()) {
            if (Clock::now() - t0 > std::chrono::milliseconds(ms)) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void Settle(int ms) {
        WaitFor([] { return false; }, ms);
    }

    void Show(QWidget* tab) {
        Main->ShowSection(tab);
        Settle(300);
    }
    void Screenshot(QWidget* w, const std::string& name) {
        const QString file = QString::fromStdString(std::string(ZT7_ARTEFACTS_DIR) + "/" + name + ".png");
        EXPECT_TRUE(w->grab().save(file)) << name;
    }
    bool Present() { return Main->StatusFrame->Beat->text() == QStringLiteral("Present"); }

    QtLoop FLoop;
    Sensor FSensor;
    std::string FDir;
    std::string FNamespace;
    int FDriverPid = -1;
    std::unique_ptr<TNXGF7_Main> Main;
};

TEST_F(PanelE2E, LiveDriverPagesTraceAndCalibration) {
    // Connection page: the driver answers and its link is open.
    Show(Main->TabComms);
    ASSERT_TRUE(WaitFor([&] { return Present(); }, 15000)) << "no heartbeat from the driver";
    EXPECT_TRUE(WaitFor([&] { return Main->CommsFrame->DevOpenPanel->GetColour() == zt7::clRed; }, 5000));
    EXPECT_EQ(Main->CommsFrame->Port->GetItemIndex(), 1);
    // The options follow the port at the panel's next once-a-second refresh.
    EXPECT_TRUE(WaitFor([&] { return Main->CommsFrame->OptionPageControl->currentIndex() == 1; }, 2000));
    Screenshot(Main.get(), "page-comms");

    // Graph page: the wires' signals, with a finger on the panel.
    Settle(4000);  // baseline learning
    FSensor.Touch(0.3f, 0.6f, 70);
    Show(Main->TabGraph);
    TNX7_Graph* gx = Main->GraphFrame->NX7_Graph1;
    TNX7_Graph* gy = Main->GraphFrame->NX7_Graph2;
    auto peak = [](TNX7_Graph* g) {
        float m = -1e9f;
        for (int i = 0; i < g->GetLength(); ++i) m = std::max(m, g->Item(i)->GetPosition());
        return m;
    };
    ASSERT_TRUE(WaitFor([&] { return gx->GetLength() == 24 && gy->GetLength() == 40; }, 10000))
        << gx->GetLength() << " " << gy->GetLength();
    EXPECT_TRUE(WaitFor([&] { return peak(gx) > 20 && peak(gy) > 20; }, 20000)) << peak(gx) << " " << peak(gy);
    Screenshot(Main.get(), "page-graph");

    // Sensitivity page: the live value against the levels.
    Show(Main->TabSense);
    Settle(1500);
    Screenshot(Main.get(), "page-sense");
    FSensor.Lift();

    // Test page: a pressed stroke leaves a trace.
    Show(Main->TabMonitor);
    Settle(1500);
    TNX7_GaugeXY* gauge = Main->MonitorFrame->NX7_GaugeXY1;
    auto traced = [&] {
        const QImage img = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2) {
                const QColor c(img.pixel(x, y));
                n += (c == zt7::clRed || c == zt7::clGreen);
            }
        return n;
    };
    int best = 0;
    for (int i = 0; i <= 60; ++i) {
        const float u = i / 60.0f;
        FSensor.Touch(0.2f + 0.6f * u, 0.3f + 0.4f * u, 70);
        Settle(25);
        best = std::max(best, traced());
    }
    EXPECT_GT(best, 20) << "the stroke is drawn";
    Screenshot(Main.get(), "page-monitor");
    FSensor.Lift();
    EXPECT_TRUE(WaitFor([&] { return traced() == 0; }, 4000)) << "wiped after the finger left";

    for (auto [tab, name] : {std::pair{Main->TabOutput, "page-output"}, std::pair{Main->TabEdge, "page-edge"},
                             std::pair{Main->TabCopyright, "page-maker"}}) {
        Show(tab);
        Screenshot(Main.get(), name);
    }

    // Every page fits its font on a real X server, in the normal and (switched on by the user's
    // own check boxes) the advanced view.
    auto checkPages = [&](const char* view) {
        for (int i = 0; i < Main->PageMain->count(); ++i) {
            Main->ShowSection(Main->PageMain->widget(i));
            Settle(50);
            const auto faults = layoutcheck::Faults(Main.get());
            EXPECT_TRUE(faults.empty()) << Main->PageMain->widget(i)->objectName().toStdString() << " (" << view
                                        << "):" << layoutcheck::Join(faults);
        }
    };
    checkPages("normal");
    Show(Main->TabSense);
    QTest::mouseClick(Main->SenseFrame->SenseAdvanced, Qt::LeftButton);
    Show(Main->TabMonitor);
    QTest::mouseClick(Main->LinearityFrame->LinearityAdvanced, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !Main->SenseFrame->TrackingThreadholdGroupBox->isHidden() &&
                                     !Main->LinearityFrame->LinearityGroupBox->isHidden(); },
                        5000))
        << "the driver keeps the advanced switches";
    checkPages("advanced");
    for (auto [tab, name] : {std::pair{Main->TabSense, "page-sense-advanced"},
                             std::pair{Main->TabMonitor, "page-monitor-advanced"}}) {
        Show(tab);
        Screenshot(Main.get(), name);
    }

    // Calibration: press each target as it appears until the driver moves on.
    Show(Main->TabCalib);
    Screenshot(Main.get(), "page-calib");
    TNXGF7_CalibScreen* scr = Main->CalibScreen.get();
    QTest::mouseClick(Main->CalibFrame->StartCalibrationButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return scr->isVisible(); }, 2000));
    const struct {
        TNX7_TargetGauge* gauge;
        float x, y;
        const char* shot;
    } targets[] = {{scr->NX7_TargetGauge1, 0.1f, 0.1f, "calib-screen-1"},
                   {scr->NX7_TargetGauge2, 0.9f, 0.1f, "calib-screen-2"},
                   {scr->NX7_TargetGauge3, 0.1f, 0.9f, "calib-screen-3"}};
    for (const auto& t : targets) {
        FSensor.Touch(t.x, t.y, 70);
        ASSERT_TRUE(WaitFor([&] { return !t.gauge->isHidden() && t.gauge->GetPosition() > 50; }, 15000))
            << t.shot << " position " << t.gauge->GetPosition();
        Screenshot(scr, t.shot);
        EXPECT_TRUE(WaitFor([&] { return t.gauge->isHidden() || !scr->isVisible(); }, 15000)) << t.shot;
        FSensor.Lift();
        Settle(500);
    }
    ASSERT_TRUE(WaitFor([&] { return !scr->isVisible(); }, 5000)) << "Busy falls when the calibration completes";

    // The new calibration makes the driver's settings dirty; Save writes them.
    const std::string before = [&] {
        std::ifstream f(Settings() + "ZT7.INI", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    EXPECT_TRUE(WaitFor([&] { return Main->windowTitle().endsWith('*'); }, 5000)) << "dirty after calibrating";
    Main->MenuFileSaveClick();
    EXPECT_TRUE(WaitFor([&] { return !Main->windowTitle().endsWith('*'); }, 5000)) << "clean after saving";
    MemIniFile saved(Settings() + "ZT7.INI");
    const double tlA = saved.ReadFloat("Calibrate", "Ref_TL_A", -1);
    const double trA = saved.ReadFloat("Calibrate", "Ref_TR_A", -1);
    EXPECT_NE(tlA, 0.100000001490116) << "measured, not the default";
    EXPECT_GT(std::fabs(tlA - trA), 0.5) << "top-left and top-right lie on opposite sides";
    std::ifstream f(Settings() + "ZT7.INI", std::ios::binary);
    std::stringstream after;
    after << f.rdbuf();
    EXPECT_NE(after.str(), before);
}

TEST_F(PanelE2E, AutomaticTouchLevelsWithAFingerOnTheTarget) {
    Show(Main->TabComms);
    ASSERT_TRUE(WaitFor([&] { return Present(); }, 15000));
    Settle(3000);  // baseline learning
    Show(Main->TabSense);
    TNXGF7_SenseScreen* scr = Main->SenseScreen.get();
    const int before = Main->SenseFrame->FixedThreshold->value();
    QTest::mouseClick(Main->SenseFrame->StartAutoThresholdButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return scr->isVisible(); }, 2000));
    EXPECT_EQ(scr->geometry().size(), QSize(1280, 1024)) << "the whole screen";
    // Touch: the screen asks for the finger (once a second it follows the driver's state).
    ASSERT_TRUE(WaitFor([&] { return scr->GetState() == 2; }, 5000)) << scr->GetState();
    EXPECT_FALSE(scr->TouchLabel->isHidden());
    FSensor.Touch(0.5f, 0.5f, 70);
    ASSERT_TRUE(WaitFor([&] { return scr->NX7_TargetGauge0->GetPosition() >= 40; }, 15000));
    Screenshot(scr, "sense-screen-touch");
    // Release: the screen asks to lift the finger.
    ASSERT_TRUE(WaitFor([&] { return scr->GetState() == 3; }, 20000)) << scr->GetState();
    EXPECT_FALSE(scr->ReleaseLabel->isHidden());
    FSensor.Lift();
    Settle(3000);
    Screenshot(scr, "sense-screen-release");
    // The driver computes the new levels and the screen goes away when Busy falls.
    ASSERT_TRUE(WaitFor([&] { return !scr->isVisible(); }, 25000));
    EXPECT_TRUE(WaitFor([&] { return Main->SenseFrame->FixedThreshold->value() != before; }, 3000))
        << "the slider follows the new fixed threshold";
}

TEST_F(PanelE2E, DriverKilledMidRunIsShownAndRestarted) {
    Show(Main->TabComms);
    ASSERT_TRUE(WaitFor([&] { return Present(); }, 15000));
    ASSERT_EQ(kill(FDriverPid, SIGKILL), 0);
    // The panel keeps running; "Present" lasts 160 polls after the last heartbeat.
    const auto t0 = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return !Present(); }, 15000));
    const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GT(gone, 3000);
    Screenshot(Main.get(), "comms-driver-gone");
    // Start it again from the menu: a fresh driver takes over the shared variables.
    Main->MenuFileRunNX7Click();
    EXPECT_TRUE(WaitFor([&] { return Present(); }, 15000)) << "a restarted driver is seen";
    EXPECT_TRUE(Alive(Main->StatusFrame->GetLastDriverPid()));
}

// The panel in English (as --lang=en starts it) with the live driver: every page, both views and
// both full-screen screens fit their texts on a real X server, and nothing is left in Japanese.
class PanelE2EEnglish : public PanelE2E {
protected:
    void BeforePanel() override { ASSERT_TRUE(UsePanelLanguage(PanelLanguage::English)); }
    void TearDown() override {
        PanelE2E::TearDown();
        UsePanelLanguage(PanelLanguage::Japanese);
    }
    void Check(QWidget* w, const std::string& what) {
        const auto faults = layoutcheck::Faults(w);
        EXPECT_TRUE(faults.empty()) << what << ":" << layoutcheck::Join(faults);
        EXPECT_EQ(visibletexts::Japanese(visibletexts::Of(w)), "") << what << " still speaks Japanese";
    }
};

TEST_F(PanelE2EEnglish, EveryPageAndScreenFitsAndSpeaksEnglish) {
    Show(Main->TabComms);
    ASSERT_TRUE(WaitFor([&] { return Present(); }, 15000)) << "no heartbeat from the driver";
    EXPECT_TRUE(WaitFor([&] { return Main->CommsFrame->OptionPageControl->currentIndex() == 1; }, 2000));
    const std::pair<QWidget*, const char*> pages[] = {
        {Main->TabComms, "comms"},   {Main->TabSense, "sense"},     {Main->TabCalib, "calib"},
        {Main->TabOutput, "output"}, {Main->TabGraph, "graph"},     {Main->TabMonitor, "monitor"},
        {Main->TabEdge, "edge"},     {Main->TabCopyright, "maker"}};
    for (const auto& [tab, name] : pages) {
        Show(tab);
        Check(Main.get(), std::string(name) + " (normal)");
        Screenshot(Main.get(), std::string("page-") + name + "-en");
    }
    // The advanced view, switched on by the user's own check boxes.
    Show(Main->TabSense);
    QTest::mouseClick(Main->SenseFrame->SenseAdvanced, Qt::LeftButton);
    Show(Main->TabMonitor);
    QTest::mouseClick(Main->LinearityFrame->LinearityAdvanced, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !Main->SenseFrame->TrackingThreadholdGroupBox->isHidden() &&
                                     !Main->LinearityFrame->LinearityGroupBox->isHidden(); },
                        5000));
    for (const auto& [tab, name] : pages) {
        Show(tab);
        Check(Main.get(), std::string(name) + " (advanced)");
    }
    for (auto [tab, name] : {std::pair{Main->TabSense, "page-sense-advanced-en"},
                             std::pair{Main->TabMonitor, "page-monitor-advanced-en"}}) {
        Show(tab);
        Screenshot(Main.get(), name);
    }

    // The touch-level screen asking for the finger, then the calibration screen; Escape leaves
    // each with a cancel.
    Show(Main->TabSense);
    TNXGF7_SenseScreen* sense = Main->SenseScreen.get();
    QTest::mouseClick(Main->SenseFrame->StartAutoThresholdButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return sense->isVisible() && sense->GetState() == 2; }, 5000)) << sense->GetState();
    Settle(300);
    Check(sense, "touch-level screen");
    Screenshot(sense, "sense-screen-touch-en");
    QTest::keyClick(sense, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !sense->isVisible(); }, 5000));

    Show(Main->TabCalib);
    TNXGF7_CalibScreen* calib = Main->CalibScreen.get();
    QTest::mouseClick(Main->CalibFrame->StartCalibrationButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return calib->isVisible(); }, 2000));
    Settle(300);
    Check(calib, "calibration screen");
    Screenshot(calib, "calib-screen-en");
    QTest::keyClick(calib, Qt::Key_Escape);
    EXPECT_FALSE(calib->isVisible());
}

// A driver started before the panel, with its mouse actions printed (the log sink) and the mouse
// output on: the panel's own start of the driver finds it running and leaves it be.
class PanelWithLoggedDriver : public PanelE2E {
protected:
    void BeforePanel() override {
        MemIniFile ini(Settings() + "ZT7.INI");
        ini.WriteBool("Output", "EnabledBoo1", true);
        ASSERT_TRUE(ini.UpdateFile(Settings() + "ZT7.INI"));
        FMouseLog = FDir + "/mouse.log";
        FDriver = fork();
        if (FDriver == 0) {
            const int out = open(FMouseLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            execl(ZT7_DRIVER_PATH, ZT7_DRIVER_PATH, "--mouse=log", ("--dir=" + Settings()).c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(FDriver, 0);
    }
    void TearDown() override {
        if (FDriver > 0) kill(FDriver, SIGCONT);
        PanelE2E::TearDown();
        if (FDriver > 0) {
            kill(FDriver, SIGKILL);
            waitpid(FDriver, nullptr, 0);
        }
    }
    // The driver's mouse actions so far, one per line.
    std::string Actions() {
        std::ifstream in(FMouseLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool ButtonDown() {
        const std::string a = Actions();
        const auto down = a.rfind("mouse left down");
        return down != std::string::npos && a.find("mouse left up", down) == std::string::npos;
    }

    pid_t FDriver = -1;
    std::string FMouseLog;
};

// The driver stopped (SIGSTOP: a debugger, Ctrl-Z) for longer than the panel waits for its
// heartbeat, with a finger pressing that lifts meanwhile: the panel shows it absent, then present
// again once it is continued, and the button it held is let go.
TEST_F(PanelWithLoggedDriver, StoppedDriverIsShownAbsentThenPresentAndLetsGo) {
    Show(Main->TabComms);
    ASSERT_TRUE(WaitFor([&] { return Present(); }, 15000)) << "no heartbeat from the driver";
    Settle(4000);  // baseline learning
    FSensor.Touch(0.4f, 0.5f, 70);
    ASSERT_TRUE(WaitFor([&] { return ButtonDown(); }, 5000)) << Actions();

    ASSERT_EQ(kill(FDriver, SIGSTOP), 0);
    Settle(300);
    FSensor.Lift();
    ASSERT_TRUE(WaitFor([&] { return !Present(); }, 15000)) << "the panel still shows a stopped driver";
    EXPECT_TRUE(ButtonDown()) << "nothing can let go while it is stopped";
    Screenshot(Main.get(), "comms-driver-stopped");

    ASSERT_EQ(kill(FDriver, SIGCONT), 0);
    EXPECT_TRUE(WaitFor([&] { return Present(); }, 10000)) << "the continued driver is seen again";
    EXPECT_TRUE(WaitFor([&] { return !ButtonDown(); }, 5000)) << "the button stays down: " << Actions();
    // And stays up: the finger is gone.
    Settle(1500);
    EXPECT_FALSE(ButtonDown());
}

}  // namespace

// ---- The programs as a user starts them ----

namespace {

struct ProgramEnv {
    std::string dir, ns;
    ProgramEnv() {
        char tmpl[] = "/tmp/zt7-prog-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directory(dir + "/run");
        fs::permissions(dir + "/run", fs::perms::owner_all);
        ns = "zt7prog-" + std::to_string(getpid());
        setenv("ZT7_SHM_NAMESPACE", ns.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        setenv("ZT7_NO_PRIORITY", "1", 1);
    }
    ~ProgramEnv() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(ns + "-", 0) == 0) fs::remove(e.path(), ec);
        fs::remove_all(dir, ec);
    }
};

// Runs a program to its end; its output and error output land in out and err. env: variables
// to set ("NAME=value") or, with no '=', to remove.
int RunProgram(const QString& program, const QStringList& args, QString* out = nullptr, int ms = 15000,
               QString* err = nullptr, const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (const QString& e : env) {
        const qsizetype eq = e.indexOf('=');
        if (eq < 0)
            pe.remove(e);
        else
            pe.insert(e.left(eq), e.mid(eq + 1));
    }
    p.setProcessEnvironment(pe);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool Eventually(const std::function<bool()>& pred, int ms) {
    const auto t0 = Clock::now();
    while (!pred()) {
        if (Clock::now() - t0 > std::chrono::milliseconds(ms)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The command line as a user types it: both forms of --dir, the texts and exit statuses of
// mistakes, and a panel with no display to open its window on.
TEST(PanelProgram, CommandLine) {
    const QString noDisplay = QStringLiteral("ZT7_Control_En: no display: set DISPLAY or WAYLAND_DISPLAY, or use zt7ctl");
    const QStringList headless = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const struct {
        const char* name;
        QStringList args;
        QStringList env;
        int status;
        QString out;  // the start of standard output
        QString err;  // the whole of the error output, or its start when it ends in "..."
    } cases[] = {
        {"version", {"--version"}, {}, 0, "ZT7_Control_En NX7.0.0.92\n", ""},
        {"help", {"--help"}, {}, 0, "Usage: ZT7_Control_En [--dir=DIR] [--lang=LANG]\n", ""},
        {"unknown language", {"--lang=de"}, {}, 2, "",
         "ZT7_Control_En: unknown language 'de': --lang=en (English) or --lang=ja (Japanese)\n"},
        {"--lang alone", {"--lang"}, {}, 2, "", "ZT7_Control_En: --lang needs a language: --lang=en or --lang=ja\n"},
        {"unknown", {"--frobnicate"}, {}, 2, "", "ZT7_Control_En: unknown option '--frobnicate' (see --help)\n"},
        {"--dir alone", {"--dir"}, {}, 2, "", "ZT7_Control_En: --dir needs a folder: --dir=DIR or --dir DIR\n"},
        {"--dir=", {"--dir="}, {}, 2, "", "ZT7_Control_En: --dir needs a folder: --dir=DIR or --dir DIR\n"},
        {"no display", {}, headless, 1, "", noDisplay + "\n"},
        {"no display, with --dir", {"--dir", "/tmp"}, headless, 1, "", noDisplay + "\n"},
        {"a display nobody serves", {}, {"DISPLAY=:65000", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, 1, "",
         noDisplay + " (cannot open display :65000)\n"},
        {"-display naming a display nobody serves", {"-display", ":65001"}, headless, 1, "",
         noDisplay + " (cannot open display :65001)\n"},
        {"a Wayland display nobody serves", {}, {"DISPLAY", "WAYLAND_DISPLAY=zt7-nowhere", "QT_QPA_PLATFORM"}, 1, "",
         noDisplay + "..."},
    };
    for (const auto& c : cases) {
        QString out, err;
        EXPECT_EQ(RunProgram(ZT7_PANEL_PATH, c.args, &out, 15000, &err, c.env), c.status) << c.name << ": " << err.toStdString();
        if (c.out.isEmpty())
            EXPECT_TRUE(out.isEmpty()) << c.name << ": " << out.toStdString();
        else
            EXPECT_TRUE(out.startsWith(c.out)) << c.name << ": " << out.toStdString();
        if (c.err.endsWith("...")) {
            EXPECT_TRUE(err.startsWith(c.err.chopped(3))) << c.name << ": " << err.toStdString();
            EXPECT_EQ(err.count('\n'), 1) << c.name << ": one line: " << err.toStdString();
        } else {
            EXPECT_EQ(err, c.err) << c.name;
        }
    }
    QString help;
    RunProgram(ZT7_PANEL_PATH, {"--help"}, &help);
    for (const char* part : {"--dir=DIR, --dir DIR", "--lang=LANG, --lang LANG", "ZT7_LANG", "Exit status: 0",
                             "1 no display", "2 bad command line"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(part))) << part;
}

// The real driver, started by the panel with a settings folder it cannot create, ends at once:
// the panel says what the driver said and how it ended.
TEST(PanelProgram, ADriverThatCannotStartIsExplained) {
    if (!gX->Need()) GTEST_SKIP() << "needs an X server (Xvfb did not start)";
    ProgramEnv env;
    static int argc = 1;
    static char name[] = "test_panel_e2e";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QtLoop loop;
    MainLoop::SetCurrent(&loop);
    {
        PanelOptions o;
        o.exePath = ZT7_PANEL_PATH;
        o.settingsDir = "/dev/null/zt7";  // under a file: cannot be made
        TNXGF7_Main m(o);
        m.show();
        ASSERT_GT(m.StatusFrame->GetLastDriverPid(), 0);
        const auto t0 = Clock::now();
        while (m.StatusFrame->GetDriverMessage().isEmpty() && Clock::now() - t0 < std::chrono::seconds(15))
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString text = m.StatusFrame->GetDriverMessage();
        EXPECT_TRUE(text.startsWith("ZT7_DRIVER ended: exit status 1\n")) << text.toStdString();
        // The driver's own line, as it wrote it on its error output.
        EXPECT_TRUE(text.contains(QRegularExpression("\nZT7_DRIVER: .*settings folder /dev/null/zt7")))
            << text.toStdString();
        ASSERT_TRUE(m.DriverMessageBox);
        EXPECT_TRUE(m.DriverMessageBox->isVisible());
    }
    MainLoop::SetCurrent(nullptr);
}

TEST(PanelProgram, StartsTheDriverBesideItAndTheDriverAnswers) {
    if (!gX->Need()) GTEST_SKIP() << "needs an X server (Xvfb did not start)";
    ProgramEnv env;
    const std::string settings = env.dir + "/settings";
    fs::create_directory(settings);
    QProcess panel;
    panel.start(ZT7_PANEL_PATH, {"--dir", QString::fromStdString(settings)});
    ASSERT_TRUE(panel.waitForStarted());
    EXPECT_TRUE(Eventually([&] { return fs::exists(settings + "/ZT7.INI"); }, 10000)) << "defaults written";
    auto beat = [&] {
        QString o;
        return RunProgram(ZT7CTL_PATH, {"get", "Status", "HeartBeat", "Int", "--timeout", "1"}, &o) == 0 && o.trimmed().toInt() >= 1;
    };
    EXPECT_TRUE(Eventually(beat, 15000)) << "the panel started ZT7_DRIVER with --dir";
    MemIniFile ini(settings + "/ZT7.INI");
    EXPECT_TRUE(ini.SectionExists("Sense"));
    // The driver keeps running when the panel ends; Terminate stops it.
    panel.terminate();
    panel.waitForFinished(5000);
    EXPECT_TRUE(beat());
    EXPECT_EQ(RunProgram(ZT7CTL_PATH, {"status", "Terminate"}), 0);
    EXPECT_TRUE(Eventually([&] { return RunProgram(ZT7CTL_PATH, {"get", "Status", "HeartBeat", "Int", "--timeout", "1"}) == 3; },
                           10000))
        << "no master once the driver has ended";
}

// The language a user chooses when starting the panel, seen as a user sees it: the About box,
// opened with the keyboard alone (Alt selects the menu bar, Left wraps round to its last menu,
// Down opens it, Return picks its first item), is titled in that language.
TEST(PanelProgram, LanguageChosenOnTheCommandLineOrInTheEnvironment) {
    if (!gX->Need()) GTEST_SKIP() << "needs an X server (Xvfb did not start)";
    ProgramEnv env;
    // The panel alone in a folder, with a driver that leaves at once as a second driver does.
    const std::string exe = env.dir + "/ZT7_Control_En";
    fs::copy_file(ZT7_PANEL_PATH, exe);
    fs::permissions(exe, fs::perms::owner_all);
    std::ofstream(env.dir + "/ZT7_DRIVER") << "#!/bin/sh\nexit 0\n";
    fs::permissions(env.dir + "/ZT7_DRIVER", fs::perms::owner_all);
    const QString japanese = QStringLiteral("バージョン情報");
    const struct {
        const char* name;
        QStringList args;
        QStringList env;
        QString about;
        QString err;  // the panel's whole error output
    } cases[] = {
        {"nothing chosen", {}, {}, japanese, ""},
        {"--lang=en", {"--lang=en"}, {}, "About", ""},
        {"--lang en", {"--lang", "en"}, {}, "About", ""},
        {"ZT7_LANG=en", {}, {"ZT7_LANG=en"}, "About", ""},
        {"--lang=ja over ZT7_LANG=en", {"--lang=ja"}, {"ZT7_LANG=en"}, japanese, ""},
        {"unknown ZT7_LANG", {}, {"ZT7_LANG=fr"}, japanese,
         "ZT7_Control_En: ZT7_LANG=fr is not a language of the panel (en or ja): using ja\n"},
    };
    auto sh = [](const QString& command, QString* out = nullptr) {
        return RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, out, 20000);
    };
    for (const auto& c : cases) {
        QProcess panel;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "ZT7_LANG"}) pe.remove(QString::fromLatin1(v));
        for (const QString& e : c.env) pe.insert(e.section('=', 0, 0), e.section('=', 1));
        panel.setProcessEnvironment(pe);
        panel.start(QString::fromStdString(exe), c.args);
        ASSERT_TRUE(panel.waitForStarted()) << c.name;
        QString window;
        EXPECT_EQ(sh("timeout 15 xdotool search --sync --onlyvisible --name '^Vantrel Model.R Control$'", &window), 0)
            << c.name << ": the main window did not appear";
        window = window.section('\n', 0, 0).trimmed();
        QString title;
        if (!window.isEmpty()) {
            EXPECT_EQ(sh("xdotool windowfocus --sync " + window + " key alt Left Down Return"), 0) << c.name;
            QString about;
            sh(QStringLiteral("timeout 10 xdotool search --sync --onlyvisible --name '^(About|%1)$'").arg(japanese),
               &about);
            about = about.section('\n', 0, 0).trimmed();
            if (!about.isEmpty()) sh("xdotool getwindowname " + about, &title);
        }
        EXPECT_EQ(title.trimmed().toStdString(), c.about.toStdString()) << c.name;
        panel.terminate();
        EXPECT_TRUE(panel.waitForFinished(5000)) << c.name;
        // Apart from the warning asked for, only the panel's own word on the SIGTERM that ends it.
        EXPECT_EQ(QString::fromUtf8(panel.readAllStandardError()).toStdString(),
                  c.err.toStdString() + "ZT7_Control_En: SIGTERM received, leaving\n")
            << c.name;
    }
}

// SIGTERM (a logout, systemd, the soak run) ends the panel as closing its window does: it leaves
// the shared variables, so the driver counts it gone at once rather than finding it dead.
TEST(PanelProgram, SigtermLeavesTheSharedVariablesCleanly) {
    ProgramEnv env;
    const std::string exe = env.dir + "/ZT7_Control_En";
    fs::copy_file(ZT7_PANEL_PATH, exe);
    fs::permissions(exe, fs::perms::owner_all);
    auto group = ShmObject::Open("MemGrp", TShareManBase::GroupBlockSize);
    ASSERT_TRUE(group);
    QProcess panel;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("QT_QPA_PLATFORM", "offscreen");
    panel.setProcessEnvironment(pe);
    panel.start(QString::fromStdString(exe), {});
    ASSERT_TRUE(panel.waitForStarted());
    ASSERT_TRUE(Eventually([&] { return group->Data()[1] == 1; }, 10000)) << "the panel attached";
    panel.terminate();  // SIGTERM
    ASSERT_TRUE(panel.waitForFinished(10000));
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel.exitCode(), 0);
    EXPECT_EQ(group->Data()[1], 0) << "counted off as it left";
    EXPECT_TRUE(panel.readAllStandardError().contains("SIGTERM received, leaving"));
}

TEST(PanelProgram, WithoutADriverItOpensAndWritesItsOwnDefaults) {
    ProgramEnv env;
    // A copy of the panel alone in a folder: nothing to start, defaults extracted beside it.
    const std::string exe = env.dir + "/ZT7_Control_En";
    fs::copy_file(ZT7_PANEL_PATH, exe);
    fs::permissions(exe, fs::perms::owner_all);
    QProcess panel;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("QT_QPA_PLATFORM", "offscreen");
    panel.setProcessEnvironment(pe);
    panel.start(QString::fromStdString(exe), {});
    ASSERT_TRUE(panel.waitForStarted());
    EXPECT_TRUE(Eventually([&] { return fs::exists(env.dir + "/ZT7.INI"); }, 10000));
    Eventually([] { return false; }, 1500);
    EXPECT_EQ(panel.state(), QProcess::Running) << "a failed driver start is not fatal";
    MemIniFile ini(env.dir + "/ZT7.INI");
    EXPECT_EQ(ini.ReadString("General", "Version", ""), "NX7.0.0.92");
    EXPECT_EQ(ini.ReadInteger("Comm", "PortInt1", -1), 9);
    panel.terminate();
    panel.waitForFinished(5000);
}

}  // namespace
