#include "share/sharevardouble.h"

#include <cmath>

#include "share/meminifile.h"

TShareVarDouble::TShareVarDouble() {
    SizeLocal(FVarCount);
}
TShareVarDouble::~TShareVarDouble() = default;

void TShareVarDouble::ClearPendingWrite() {
    FlushPending();
}

double TShareVarDouble::GetValueDoubleA(int index) {
    return GetElement<double>(index);
}
void TShareVarDouble::SetValueDoubleA(int index, double value) {
    SetElement<double>(index, value, true);
}
void TShareVarDouble::SetValueDoubleXA(int index, double value) {
    SetElement<double>(index, value, false);
}

void TShareVarDouble::LoadIni(MemIniFile& file) {
    const double v = file.ReadFloat(FSecName, IniKey(), GetValueDouble());
    SetValueDouble(Granulate(v, 0.0));
}

void TShareVarDouble::SaveIni(MemIniFile& file) {
    file.WriteFloat(FSecName, IniKey(), Granulate(GetValueDouble(), 0.0));
}

int TShareVarDouble::TestIni(MemIniFile& file) {
    const double v = GetValueDouble();
    // A missing or unreadable key differs: v + 1 would equal v from 2^53 up.
    const double r = file.ReadFloat(FSecName, IniKey(), std::nan(""));
    if (std::isnan(r)) return 1;
    return IsDiff(r, v, 0.01) ? 1 : 0;
}
