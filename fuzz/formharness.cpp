#include "formharness.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fuzzenv.h"
#include "share/sharemanbase.h"

void CheckingSink::Send(uint32_t flags, int32_t dx, int32_t dy) {
    using namespace mouseflags;
    ++Actions;
    if (flags & ~(Move | LeftDown | LeftUp | RightDown | RightUp | Absolute)) std::abort();
    if ((flags & Move) && (flags & Absolute) && (dx < 0 || dx > 65535 || dy < 0 || dy > 65535))
        std::abort();
    if (flags & LeftDown) {
        if (Left) std::abort();
        Left = true;
    }
    if (flags & LeftUp) {
        if (!Left) std::abort();
        Left = false;
    }
    if (flags & RightDown) {
        if (Right) std::abort();
        Right = true;
    }
    if (flags & RightUp) {
        if (!Right) std::abort();
        Right = false;
    }
}

const std::string& FormHarness::DefaultSettings() {
    static const std::string text = [] {
        std::ifstream in(ZT7_FUZZ_DEMO_INI, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string t = s.str();
        if (t.empty()) std::abort();
        const std::string from = "PortInt1=1", to = "PortInt1=9";
        if (auto at = t.find(from); at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    }();
    return text;
}

FormHarness::FormHarness(const std::string* settings) {
    fuzzenv::Setup();
    fuzzenv::ClearFolder();
    FSettingsPath = fuzzenv::File("ZT7.INI");
    {
        std::ofstream out(FSettingsPath, std::ios::binary);
        const std::string& text = settings ? *settings : DefaultSettings();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    MainLoop::SetCurrent(&FLoop);
    TShareManBase::SetDeactivatePause(0);
    TProcessFormConfig c;
    c.Directory = fuzzenv::Setup();
    c.Loop = &FLoop;
    c.HidBackend = &FHid;
    c.StartUsbThread = false;
    c.ShutDownWaitMs = 0;
    FForm = std::make_unique<TNX7_ProcessForm>(c);
    FForm->SetMouseSink(&FSink);
    FLoop.Advance(100);
    if (!FForm->GetStarted()) std::abort();
    FLoop.Advance(1100);
}

FormHarness::~FormHarness() {
    FForm.reset();
    if (TShareManBase* m = TShareManBase::Existing()) m->SetActive(false);
    MainLoop::SetCurrent(nullptr);
}

int FormHarness::VarCount() const {
    TShareManBase* m = TShareManBase::Existing();
    return m ? m->GetRegisterCount() : 0;
}

TShareVarBase* FormHarness::Var(int index) const {
    TShareManBase* m = TShareManBase::Existing();
    return m ? m->GetRegistered(index) : nullptr;
}

void FormHarness::Dispatch() {
    if (TShareManBase* m = TShareManBase::Existing()) m->DoPoll(nullptr);
}

void FormHarness::CheckLinkDropReleases() {
    if (FForm->NX7_LoggerXY.GetMode() == lmt_Play) FForm->NX7_StatusXYLogStop(nullptr);
    FForm->NX7_CommsAXY.DoChange(nullptr);
    if (FSink.Left || FSink.Right || FForm->NX7_OutputXY.GetButtonDown()) std::abort();
}
