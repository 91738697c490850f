// Mouse page: whether the driver moves the pointer, and its press behaviour.
#pragma once

#include <QCoreApplication>
#include <QWidget>

#include "share/sharevarpoly.h"

class QCheckBox;
class QGroupBox;
namespace zt7 {
class RadioGroup;
}

class TNXGF7_Output : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(TNXGF7_Output)

public:
    explicit TNXGF7_Output(QWidget* parent);

    zt7::RadioGroup* PressReleaseAction;
    QGroupBox* OutputGroup;
    QCheckBox* OutputEnabled;

    TShareVarBase* VEnabled = nullptr;
    TShareVarBase* VPressType = nullptr;

    // The shared variables this frame registered.
    const TShareVarPoly& Vars() const { return FVars; }

private:
    void OutputEnabledClick();
    void PressReleaseActionClick();
    void EnabledPoll(TShareVarBase* v);
    void PressTypePoll(TShareVarBase* v);

    TShareVarPoly FVars;
};
