// Any run of HID input reports from the USB sensor, with the sensor unplugged and replugged and
// time passing between them, read by the link's reader pass by pass as its thread would. Scan
// frames handed on must fit the frame buffer, and the status the sensor reports back must be
// decoded into its fields' ranges.
//
// Input: the first byte picks the sensor (word-wise or byte-wise commands); then steps, each a
// byte whose low bits say what happens: a report (the next 9 bytes), an unplug, a replug, or time
// passing (one byte of 10 ms steps).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/link/fakehid.h"
#include "driver/link/usbhida.h"
#include "driver/link/usbsensor.h"
#include "fuzzenv.h"
#include "platform/manualloop.h"

namespace {

volatile uint32_t gSink;

void Touch(int n, const uint8_t* d) {
    uint32_t s = 0;
    for (int i = 0; i < n; ++i)
        s += d[i];
    gSink = s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzenv::Reader in(data, size);
    const bool byteWise = in.Byte() & 1;
    const std::string path = "/dev/hidraw-fuzz";
    ManualLoop loop(1000);
    MainLoop::SetCurrent(&loop);
    {
        TFakeHidBackend hid;
        hid.SetReadWaitMs(0);
        hid.AddDevice(path, TNX7_Bg_UsbHidA::DefaultVendorID,
                      byteWise ? TNX7_Bg_UsbHidA::DefaultProductIDByteWise
                               : TNX7_Bg_UsbHidA::DefaultProductID);
        TNX7_UsbSensor sensor(&loop, &hid, false);
        TNX7_Bg_UsbHidA& reader = sensor.GetLink().GetThread();
        reader.SetIdleSleep(0);
        int frames = 0;
        sensor.OnScanPacket = [&](void*, int n, const uint8_t* d) {
            if (n < 0 || n > TNX7_Bg_UsbHidA::FrameSize || (n > 0 && !d)) std::abort();
            Touch(n, d);
            ++frames;
        };
        sensor.GetLink().OnScanPacketUS = [&](void*, int n, const uint16_t* d) {
            if (n < 0 || n > TNX7_Bg_UsbHidA::FrameSize / 2 || (n > 0 && !d)) std::abort();
            uint32_t s = 0;
            for (int i = 0; i < n; ++i)
                s += d[i];
            gSink = s;
        };
        sensor.OnChange = [&](void*) {
            if (sensor.GetActRunMode() < 0 || sensor.GetActRunMode() > 1) std::abort();
            if (sensor.GetActCycleSize() < 0 || sensor.GetActCycleSize() > 15) std::abort();
            if (sensor.GetActMuxOrder() < 0 || sensor.GetActMuxOrder() > 1) std::abort();
            if (sensor.GetActMuxSize() < 0 || sensor.GetActMuxSize() > 255) std::abort();
        };
        sensor.SetComms(ctUsb);
        sensor.SetOpen(true);
        reader.DoPass();
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            switch (op & 7) {
            case 0:
            case 1:
            case 2:
            case 3: {
                TFakeHidBackend::TReport r(TNX7_Bg_UsbHidA::ReportSize);
                in.Bytes(r.data(), r.size());
                hid.QueueReport(path, r);
                break;
            }
            case 4:
                hid.SetPresent(path, false);
                break;
            case 5:
                hid.SetPresent(path, true);
                break;
            case 6:
                loop.Advance(10u * in.Byte());
                break;
            default:
                sensor.SetOpen(!sensor.GetOpen());
                break;
            }
            reader.DoPass();
        }
        for (int i = 0; i < 4; ++i)
            reader.DoPass();
        sensor.OnScanPacket = nullptr;
        sensor.OnChange = nullptr;
        reader.Terminate();
    }
    MainLoop::SetCurrent(nullptr);
    return 0;
}
