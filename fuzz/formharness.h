// The driver's processing form for the fuzz targets: virtual time, the settings file in the
// scratch folder, a USB port whose sensor is never there (so only the input reaches the graph),
// and a mouse sink that checks every action it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/app/processfrm.h"
#include "driver/link/fakehid.h"
#include "platform/manualloop.h"
#include "platform/mousesink.h"

// Aborts on an action no desktop could take: an unknown flag, a position off the 0..65535 screen,
// a button released that is not down or pressed that is.
class CheckingSink : public MouseSink {
  public:
    const char* Name() const override { return "check"; }
    void Send(uint32_t flags, int32_t dx, int32_t dy) override;
    bool Left = false, Right = false;
    uint64_t Actions = 0;
};

class FormHarness {
  public:
    // The demonstration settings with the port switched to USB, or the given text, as ZT7.INI;
    // the form is made and started (first tick, then the poll that hands the values on).
    explicit FormHarness(const std::string* settings = nullptr);
    ~FormHarness();
    FormHarness(const FormHarness&) = delete;
    FormHarness& operator=(const FormHarness&) = delete;

    TNX7_ProcessForm& Form() { return *FForm; }
    ManualLoop& Loop() { return FLoop; }
    CheckingSink& Sink() { return FSink; }
    const std::string& SettingsPath() const { return FSettingsPath; }
    // Every shared variable of the driver, in registration order.
    int VarCount() const;
    TShareVarBase* Var(int index) const;
    // The settings the harness starts with by default.
    static const std::string& DefaultSettings();

    // The share manager's poll tick now (with no panel attached it comes once a second): changes
    // written so far reach their handlers.
    void Dispatch();

    // The link going away, as a closing port reports it: no button may stay down after it once
    // playback is stopped.
    void CheckLinkDropReleases();

  private:
    ManualLoop FLoop{1000};
    TFakeHidBackend FHid;
    CheckingSink FSink;
    std::string FSettingsPath;
    std::unique_ptr<TNX7_ProcessForm> FForm;
};
