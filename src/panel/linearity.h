// Drag-threshold strip at the bottom of the test page: the peak finder's inner de-wiggle value.
#pragma once

#include <QCoreApplication>
#include <QWidget>

#include "share/sharevarpoly.h"

class QCheckBox;
class QGroupBox;
class QSlider;

class TNXGF7_Linearity : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(TNXGF7_Linearity)

public:
    explicit TNXGF7_Linearity(QWidget* parent);

    void UpdateFromShare();

    QGroupBox* LinearityGroupBox;
    QSlider* DeWiggleInner;
    QGroupBox* AdvancedGroup;
    QCheckBox* LinearityAdvanced;

    TShareVarBase* VInner = nullptr;
    TShareVarBase* VOuter = nullptr;
    TShareVarBase* VAdvanced = nullptr;

    // The shared variables this frame registered.
    const TShareVarPoly& Vars() const { return FVars; }

private:
    TShareVarPoly FVars;
};
