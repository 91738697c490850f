#include "panel/edge.h"

#include <QGroupBox>
#include <QSlider>
#include <algorithm>

#include "panel/controls.h"

using namespace zt7;

namespace {
// Top and left grow towards position 0 (their own edge), bottom and right towards 100.
float GainOf(int p, bool towardsZero) {
    const float x = static_cast<float>(p) + 0.5f;
    return towardsZero ? RangeMap(x, 0.0f, 100.0f, 2.0f, 0.0f) : RangeMap(x, 0.0f, 100.0f, 0.0f, 2.0f);
}

bool PositionOf(float gain, bool towardsZero, int& p) {
    return FloorToInt(towardsZero ? 100.0f - 50.0f * gain : 50.0f * gain, p);
}

// towardsZero: the gain grows as the position falls (top and left).
GainSlider* MakeGainBar(Qt::Orientation o, int pos, bool towardsZero, QWidget* parent) {
    auto* s = new GainSlider(o, parent);
    s->setRange(0, 100);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBothSides);
    if (o == Qt::Vertical) {
        // Position 0 at the top, as the thumb of a vertical track bar starts there; the arrow
        // keys and the wheel then move the thumb the way they point.
        s->setInvertedAppearance(true);
        s->setInvertedControls(true);
    }
    // The fill runs from the centre of the cross to the thumb: it grows with the gain.
    s->FillFromMax = towardsZero;
    s->setValue(pos);
    return s;
}
}  // namespace

TNXGF7_Edge::TNXGF7_Edge(QWidget* parent) : QWidget(parent) {
    EdgeGroup = new QGroupBox(tr("エッジ補正"), this);
    TopGain = MakeGainBar(Qt::Vertical, 100, true, EdgeGroup);
    BottomGain = MakeGainBar(Qt::Vertical, 0, false, EdgeGroup);
    LeftGain = MakeGainBar(Qt::Horizontal, 100, true, EdgeGroup);
    RightGain = MakeGainBar(Qt::Horizontal, 0, false, EdgeGroup);
    // Big enough that the cross's 2-unit thickness holds each slider and its 9-unit length holds
    // the slider lengthwise, 21 units each way inside the group's content area.
    const QSize v = TopGain->minimumSizeHint(), h = LeftGain->minimumSizeHint();
    const int a = std::max({(v.width() + 1) / 2, (h.width() + 8) / 9, 1});
    const int b = std::max({(h.height() + 1) / 2, (v.height() + 8) / 9, 1});
    const QMargins m = EdgeGroup->contentsMargins();
    setMinimumSize(21 * a + m.left() + m.right(), 21 * b + m.top() + m.bottom());

    const std::string sec = "Edge";
    VTopGain = FVars.AddItem(sec, "TopGain", "Float", 1, nullptr, nullptr, false);
    VBottomGain = FVars.AddItem(sec, "BottomGain", "Float", 1, nullptr, nullptr, false);
    VLeftGain = FVars.AddItem(sec, "LeftGain", "Float", 1, nullptr, nullptr, false);
    VRightGain = FVars.AddItem(sec, "RightGain", "Float", 1, nullptr, nullptr, false);

    QObject::connect(TopGain, &QSlider::valueChanged, this, [this](int p) { SetFloat(VTopGain, GainOf(p, true)); });
    QObject::connect(BottomGain, &QSlider::valueChanged, this,
                     [this](int p) { SetFloat(VBottomGain, GainOf(p, false)); });
    QObject::connect(LeftGain, &QSlider::valueChanged, this, [this](int p) { SetFloat(VLeftGain, GainOf(p, true)); });
    QObject::connect(RightGain, &QSlider::valueChanged, this,
                     [this](int p) { SetFloat(VRightGain, GainOf(p, false)); });
}

void TNXGF7_Edge::UpdateFromShare() {
    int p[4] = {TopGain->value(), BottomGain->value(), LeftGain->value(), RightGain->value()};
    const bool ok[4] = {PositionOf(GetFloat(VTopGain), true, p[0]), PositionOf(GetFloat(VBottomGain), false, p[1]),
                        PositionOf(GetFloat(VLeftGain), true, p[2]), PositionOf(GetFloat(VRightGain), false, p[3])};
    QSlider* s[4] = {TopGain, BottomGain, LeftGain, RightGain};
    for (int i = 0; i < 4; ++i)
        if (ok[i] && s[i]->value() != p[i]) s[i]->setValue(p[i]);
}

void TNXGF7_Edge::FrameResize() {
    EdgeGroup->setGeometry(rect());
    // The cross fills the group's content area, below its title.
    const QRect c = EdgeGroup->contentsRect();
    const int a = c.width() / 21;
    const int b = c.height() / 21;
    const int x = c.x(), y = c.y();
    TopGain->setGeometry(x + 10 * a, y + b, 2 * a, 9 * b);
    BottomGain->setGeometry(x + 10 * a, y + 12 * b, 2 * a, 9 * b);
    LeftGain->setGeometry(x + a, y + 10 * b, 9 * a, 2 * b);
    RightGain->setGeometry(x + 11 * a, y + 10 * b, 9 * a, 2 * b);
}

void TNXGF7_Edge::resizeEvent(QResizeEvent*) { FrameResize(); }
