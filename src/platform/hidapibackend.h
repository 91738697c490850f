// HID backend on hidapi's hidraw implementation. Without hidapi at build time, or without its
// library at run time, it finds no devices and says why.
#pragma once

#include "platform/hidbackend.h"

class HidapiBackend : public THidBackend {
public:
    static HidapiBackend& Instance();
    static bool Available();

    std::vector<THidDeviceInfo> Enumerate() override;
    std::unique_ptr<THidDevice> Open(const std::string& path, int& error) override;
    std::string Unavailable() override;

private:
    HidapiBackend();
    ~HidapiBackend() override;
    bool FInit = false;
};
