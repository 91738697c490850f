// Edge correction page: four edge gains on sliders laid out as a cross.
#pragma once

#include <QCoreApplication>
#include <QWidget>

#include "share/sharevarpoly.h"

class QGroupBox;
namespace zt7 {
class GainSlider;
}

class TNXGF7_Edge : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(TNXGF7_Edge)

public:
    explicit TNXGF7_Edge(QWidget* parent);

    void UpdateFromShare();
    void FrameResize();

    QGroupBox* EdgeGroup;
    zt7::GainSlider* TopGain;
    zt7::GainSlider* BottomGain;
    zt7::GainSlider* LeftGain;
    zt7::GainSlider* RightGain;

    TShareVarBase* VTopGain = nullptr;
    TShareVarBase* VBottomGain = nullptr;
    TShareVarBase* VLeftGain = nullptr;
    TShareVarBase* VRightGain = nullptr;

    // The shared variables this frame registered.
    const TShareVarPoly& Vars() const { return FVars; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    TShareVarPoly FVars;
};
