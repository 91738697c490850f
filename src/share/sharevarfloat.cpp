#include "share/sharevarfloat.h"

#include <cmath>

#include "share/meminifile.h"

TShareVarFloat::TShareVarFloat() {
    SizeLocal(FVarCount);
}
TShareVarFloat::~TShareVarFloat() = default;

void TShareVarFloat::ClearPendingWrite() {
    FlushPending();
}

float TShareVarFloat::GetValueFloatA(int index) {
    return GetElement<float>(index);
}
void TShareVarFloat::SetValueFloatA(int index, float value) {
    SetElement<float>(index, value, true);
}
void TShareVarFloat::SetValueFloatXA(int index, float value) {
    SetElement<float>(index, value, false);
}

void TShareVarFloat::LoadIni(MemIniFile& file) {
    const double v = file.ReadFloat(FSecName, IniKey(), static_cast<double>(GetValueFloat()));
    SetValueFloat(static_cast<float>(Granulate(v, 0.0)));
}

void TShareVarFloat::SaveIni(MemIniFile& file) {
    const float v = Granulate(GetValueFloat(), 0.0f);
    file.WriteFloat(FSecName, IniKey(), static_cast<double>(v));
}

int TShareVarFloat::TestIni(MemIniFile& file) {
    const float v = GetValueFloat();
    // A missing or unreadable key differs: v + 1 would equal v from 2^24 up.
    const double r = file.ReadFloat(FSecName, IniKey(), std::nan(""));
    if (std::isnan(r)) return 1;
    return IsDiff(static_cast<float>(r), v, 0.01f) ? 1 : 0;
}
