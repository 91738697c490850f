// Page logic against a live master: slider and control mappings, write-backs, and the handlers
// that follow the driver's values.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QPushButton>
#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <vector>

#include "panel/calib.h"
#include "panel/calibscreen.h"
#include "panel/comms.h"
#include "panel/controls.h"
#include "panel/edge.h"
#include "panel/graph.h"
#include "panel/linearity.h"
#include "panel/monitor.h"
#include "panel/output.h"
#include "panel/sense.h"
#include "panel/sensescreen.h"
#include "panel_fixture.h"
#include "widgets/colours.h"
#include "widgets/gaugexy.h"
#include "widgets/graph.h"
#include "widgets/graphitem.h"
#include "widgets/targetgauge.h"

namespace {

using Pages = PanelTest;

TEST_F(Pages, FixedThresholdMapsAndWritesBackOnlyBeyondHalfAStep) {
    TNXGF7_Sense* s = Main->SenseFrame;
    auto* ft = (*Driver)["Sense.FixedThreshold"];
    ft->SetValueFloat(300);
    Tick(2);
    EXPECT_EQ(s->FixedThreshold->value(), 200);
    EXPECT_FLOAT_EQ(s->NX7_GraphPressValue->GetMax(), 300.0f);
    EXPECT_FLOAT_EQ(s->NX7_GraphTouchThresh->GetMax(), 300.0f);
    EXPECT_FLOAT_EQ(ft->GetValueFloat(), 300.0f);
    Driver->Changes.clear();
    Tick(2);
    EXPECT_EQ(Driver->ChangesOf("Sense.FixedThreshold"), 0) << "300 is not written back";

    ft->SetValueFloat(600);
    Tick(2);
    EXPECT_EQ(s->FixedThreshold->value(), 10);
    EXPECT_FLOAT_EQ(ft->GetValueFloat(), 490.5f);
    EXPECT_FLOAT_EQ(s->NX7_GraphPressThresh->GetMax(), 490.0f);

    // The user's slider: left end 490.5, right end 0.5.
    s->FixedThreshold->setValue(500);
    EXPECT_FLOAT_EQ(ft->GetValueFloat(), 0.5f);
}

TEST_F(Pages, RatiosComeBackAsTheCentreOfTheirStep) {
    TNXGF7_Sense* s = Main->SenseFrame;
    struct {
        const char* var;
        QSlider* slider;
    } cases[] = {{"Sense.TouchRatio", s->TouchRatio}, {"Sense.PressRatio", s->PressRatio}};
    for (const auto& c : cases) {
        auto* v = (*Driver)[c.var];
        v->SetValueFloat(0.2f);
        Tick(2);
        EXPECT_EQ(c.slider->value(), 20) << c.var;
        EXPECT_FLOAT_EQ(v->GetValueFloat(), 0.205f) << c.var;
        Driver->Changes.clear();
        Tick(2);
        EXPECT_EQ(c.slider->value(), 20) << c.var;
        EXPECT_EQ(Driver->ChangesOf(c.var), 0) << "0.205 stays as it is";
        c.slider->setValue(100);
        EXPECT_FLOAT_EQ(v->GetValueFloat(), 1.005f) << c.var;
    }
}

TEST_F(Pages, SenseAdvancedShowsTheDragGroupAndGraphsFollowOnlyWhenShown) {
    TNXGF7_Sense* s = Main->SenseFrame;
    Show(Main->TabSense);
    (*Driver)["Sense.Advanced"]->SetValueBool(true);
    Tick(2);
    EXPECT_TRUE(s->SenseAdvanced->isChecked());
    EXPECT_FALSE(s->TrackingThreadholdGroupBox->isHidden());
    (*Driver)["Sense.Advanced"]->SetValueBool(false);
    Tick(2);
    EXPECT_TRUE(s->TrackingThreadholdGroupBox->isHidden());
    // The user's tick reaches the driver.
    s->SenseAdvanced->setChecked(true);
    EXPECT_TRUE((*Driver)["Sense.Advanced"]->GetValueBool());

    (*Driver)["Sense.FixedThreshold"]->SetValueFloat(100);
    (*Driver)["Sense.TouchThresh"]->SetValueFloat(20);
    (*Driver)["Sense.PressThresh"]->SetValueFloat(30);
    (*Driver)["Sense.PressValue"]->SetValueFloat(40);
    Tick(2);
    ASSERT_EQ(s->NX7_GraphPressValue->GetLength(), 1);
    EXPECT_FLOAT_EQ(s->NX7_GraphTouchThresh->Item(0)->GetPosition(), 20.0f);
    EXPECT_FLOAT_EQ(s->NX7_GraphPressThresh->Item(0)->GetPosition(), 30.0f);
    EXPECT_FLOAT_EQ(s->NX7_GraphPressValue->Item(0)->GetPosition(), 40.0f);

    Show(Main->TabGraph);
    (*Driver)["Sense.PressValue"]->SetValueFloat(70);
    Tick(2);
    EXPECT_FLOAT_EQ(s->NX7_GraphPressValue->Item(0)->GetPosition(), 40.0f) << "frozen while hidden";
}

TEST_F(Pages, TouchLevelScreenFollowsTheProcedure) {
    TNXGF7_SenseScreen* scr = Main->SenseScreen.get();
    Show(Main->TabSense);
    QTest::mouseClick(Main->SenseFrame->StartAutoThresholdButton, Qt::LeftButton);
    EXPECT_TRUE(scr->isVisible());
    EXPECT_TRUE((*Driver)["Sense.Start"]->GetValueBool());
    scr->setGeometry(0, 0, 1000, 800);

    // State 2: target slides along the diagonal as CountRatio0 grows.
    (*Driver)["Sense.State"]->SetValueInt(2);
    struct {
        float ratio;
        int cx, cy;
    } cases[] = {{0.0f, 475, 375}, {0.5f, 500, 400}, {1.0f, 525, 425}};
    for (const auto& c : cases) {
        (*Driver)["Sense.CountRatio0"]->SetValueFloat(c.ratio);
        Tick();
        const QRect g = scr->NX7_TargetGauge0->geometry();
        EXPECT_EQ(g.width(), 100);
        EXPECT_EQ(g.left() + 50, c.cx) << c.ratio;
        EXPECT_EQ(g.top() + 50, c.cy) << c.ratio;
        EXPECT_EQ(scr->NX7_TargetGauge0->GetPosition(), static_cast<int>(100 * c.ratio));
        EXPECT_FALSE(scr->TouchLabel->isHidden());
        EXPECT_TRUE(scr->ReleaseLabel->isHidden());
        EXPECT_EQ(scr->NX7_TargetGauge0->GetLineColour(), zt7::clRed);
    }
    (*Driver)["Sense.State"]->SetValueInt(3);
    (*Driver)["Sense.CountRatio1"]->SetValueFloat(0.25f);
    (*Driver)["Sense.CountRatio2"]->SetValueFloat(0.5f);
    Tick();
    EXPECT_EQ(scr->NX7_TargetGauge0->geometry(), QRect(450, 350, 100, 100));
    EXPECT_EQ(scr->NX7_TargetGauge0->GetLineColour(), zt7::clGreen);
    EXPECT_TRUE(scr->TouchLabel->isHidden());
    EXPECT_FALSE(scr->ReleaseLabel->isHidden());
    EXPECT_EQ(scr->NX7_TargetGauge2->GetPosition(), 50);
    EXPECT_EQ(scr->NX7_TargetGauge2->geometry(), QRect(16, 13, 166, 133));

    // The time-out box asks for a cancel but the screen waits for Busy to fall.
    QTest::mouseClick(scr->NX7_TargetGauge2, Qt::LeftButton);
    EXPECT_TRUE((*Driver)["Sense.Cancel"]->GetValueBool());
    EXPECT_TRUE(scr->isVisible());
    (*Driver)["Sense.State"]->SetValueInt(0);
    Tick();
    EXPECT_TRUE(scr->NX7_TargetGauge0->isHidden());
    EXPECT_TRUE(scr->TouchLabel->isHidden() && scr->ReleaseLabel->isHidden());
    (*Driver)["Sense.Busy"]->SetValueBool(true);
    Tick();
    EXPECT_TRUE(scr->isVisible());
    (*Driver)["Sense.Busy"]->SetValueBool(false);
    Tick();
    EXPECT_FALSE(scr->isVisible());
}

TEST_F(Pages, EscapeLeavesEitherScreenWithACancelWhenNoDriverAnswers) {
    Show(Main->TabSense);
    QTest::mouseClick(Main->SenseFrame->StartAutoThresholdButton, Qt::LeftButton);
    ASSERT_TRUE(Main->SenseScreen->isVisible());
    QTest::keyClick(Main->SenseScreen.get(), Qt::Key_Escape);
    EXPECT_FALSE(Main->SenseScreen->isVisible());
    EXPECT_TRUE((*Driver)["Sense.Cancel"]->GetValueBool());

    Show(Main->TabCalib);
    QTest::mouseClick(Main->CalibFrame->StartCalibrationButton, Qt::LeftButton);
    ASSERT_TRUE(Main->CalibScreen->isVisible());
    QTest::keyClick(Main->CalibScreen.get(), Qt::Key_Escape);
    EXPECT_FALSE(Main->CalibScreen->isVisible());
    EXPECT_TRUE((*Driver)["Calib.Cancel"]->GetValueBool());
}

// Targets keep their centres (what the driver calibrates against) and show whole on the screen:
// a tenth of the width as radius unless a screen edge is nearer.
TEST_F(Pages, CalibrationTargetsAreWholeOnTheScreen) {
    TNXGF7_CalibScreen* scr = Main->CalibScreen.get();
    const struct {
        int w, h;
        float p;
        int side;  // of the three targets
    } cases[] = {{1280, 1024, 0.1f, 204}, {1920, 1080, 0.1f, 216}, {1024, 768, 0.1f, 153},
                 {800, 1280, 0.1f, 160},  {1280, 1024, 0.05f, 102}, {1280, 1024, 0.4f, 256}};
    for (const auto& c : cases) {
        scr->resize(c.w, c.h);
        (*Driver)["Calib.TargetPos"]->SetValueFloat(c.p);
        Tick();
        scr->LayoutTargets();
        const QRect screen(0, 0, c.w, c.h);
        const float W = static_cast<float>(c.w), H = static_cast<float>(c.h);
        const struct {
            TNX7_TargetGauge* g;
            float cx, cy;
        } targets[] = {{scr->NX7_TargetGauge1, c.p * W, c.p * H},
                       {scr->NX7_TargetGauge2, (1 - c.p) * W, c.p * H},
                       {scr->NX7_TargetGauge3, c.p * W, (1 - c.p) * H},
                       {scr->NX7_TargetGauge4, W / 2, H / 2}};
        for (const auto& t : targets) {
            const QRect g = t.g->geometry();
            EXPECT_TRUE(screen.contains(g)) << c.w << "x" << c.h << " p " << c.p << ": " << g.x() << "," << g.y()
                                            << " " << g.width();
            EXPECT_NEAR(g.x() + g.width() / 2.0, t.cx, 1.5) << c.w << "x" << c.h << " p " << c.p;
            EXPECT_NEAR(g.y() + g.height() / 2.0, t.cy, 1.5) << c.w << "x" << c.h << " p " << c.p;
            EXPECT_EQ(g.width(), g.height());
        }
        for (TNX7_TargetGauge* g : {scr->NX7_TargetGauge1, scr->NX7_TargetGauge2, scr->NX7_TargetGauge3})
            EXPECT_EQ(g->width(), c.side) << c.w << "x" << c.h << " p " << c.p;
    }
    EXPECT_EQ(scr->NX7_TargetGauge4->geometry(), QRect(512, 384, 256, 256)) << "the Cancel box fits as it is";

    struct {
        float in, used;
    } cases2[] = {{0.02f, 0.05f}, {0.7f, 0.4f}, {std::numeric_limits<float>::quiet_NaN(), 0.05f},
                  {0.3f, 0.3f},   {0.3005f, 0.3f}};
    for (const auto& c : cases2) {
        (*Driver)["Calib.TargetPos"]->SetValueFloat(c.in);
        Tick();
        EXPECT_FLOAT_EQ(scr->GetTargetPos(), c.used) << c.in;
    }
}

TEST_F(Pages, CalibrationRunShowsTargetsAndCancels) {
    TNXGF7_CalibScreen* scr = Main->CalibScreen.get();
    auto* count0 = (*Driver)["Calib.Count0"];
    // Counts while the page is not shown are ignored.
    count0->SetValueInt(0);
    Tick();
    Show(Main->TabCalib);
    QTest::mouseClick(Main->CalibFrame->StartCalibrationButton, Qt::LeftButton);
    ASSERT_TRUE(scr->isVisible());
    EXPECT_TRUE((*Driver)["Calib.Start"]->GetValueBool());
    EXPECT_TRUE(scr->NX7_TargetGauge1->isHidden());
    EXPECT_FALSE(scr->NX7_TargetGauge4->isHidden()) << "the Cancel box stays";

    struct {
        int count;
        bool hidden;
    } cases[] = {{0, false}, {50, false}, {100, false}, {101, true}, {-1, true}};
    for (const auto& c : cases) {
        count0->SetValueInt(c.count);
        Tick();
        EXPECT_EQ(scr->NX7_TargetGauge1->GetPosition(), c.count);
        EXPECT_EQ(scr->NX7_TargetGauge1->isHidden(), c.hidden) << c.count;
    }
    (*Driver)["Calib.Count3"]->SetValueInt(30);
    Tick();
    EXPECT_EQ(scr->NX7_TargetGauge4->GetPosition(), 30);

    QTest::mouseClick(scr->NX7_TargetGauge4, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(scr->isVisible());
    EXPECT_TRUE((*Driver)["Calib.Cancel"]->GetValueBool());

    // Busy falling hides the screen too.
    QTest::mouseClick(Main->CalibFrame->StartCalibrationButton, Qt::LeftButton);
    ASSERT_TRUE(scr->isVisible());
    (*Driver)["Calib.Busy"]->SetValueBool(false);
    Tick();
    EXPECT_FALSE(scr->isVisible());
}

TEST_F(Pages, EdgeGainsMapToTheCross) {
    TNXGF7_Edge* e = Main->EdgeFrame;
    // Embedded defaults, all 0: top and left at 100, bottom and right at 0, nothing written.
    Tick(2);
    EXPECT_EQ(e->TopGain->value(), 100);
    EXPECT_EQ(e->LeftGain->value(), 100);
    EXPECT_EQ(e->BottomGain->value(), 0);
    EXPECT_EQ(e->RightGain->value(), 0);
    for (const char* v : {"Edge.TopGain", "Edge.BottomGain", "Edge.LeftGain", "Edge.RightGain"})
        EXPECT_EQ(Driver->ChangesOf(v), 0) << v;

    (*Driver)["Edge.TopGain"]->SetValueFloat(1.0f);
    (*Driver)["Edge.BottomGain"]->SetValueFloat(0.3f);
    Tick(2);
    EXPECT_EQ(e->TopGain->value(), 50);
    EXPECT_EQ(e->BottomGain->value(), 15);
    EXPECT_FLOAT_EQ((*Driver)["Edge.BottomGain"]->GetValueFloat(), 0.31f);
    EXPECT_FLOAT_EQ((*Driver)["Edge.TopGain"]->GetValueFloat(), 0.99f);

    struct {
        QSlider* s;
        const char* var;
        int pos;
        float gain;
    } ends[] = {{e->TopGain, "Edge.TopGain", 0, 1.99f},     {e->LeftGain, "Edge.LeftGain", 0, 1.99f},
                {e->BottomGain, "Edge.BottomGain", 100, 2.01f}, {e->RightGain, "Edge.RightGain", 100, 2.01f},
                {e->TopGain, "Edge.TopGain", 100, -0.01f}};
    for (const auto& c : ends) {
        c.s->setValue(c.pos);
        EXPECT_NEAR((*Driver)[c.var]->GetValueFloat(), c.gain, 1e-6) << c.var << " " << c.pos;
    }

    // The cross, in 21 units each way of the group's content area (below its title): a group
    // whose content area is 333 x 294 gives a = 15, b = 14.
    e->resize(339, 282);
    e->FrameResize();
    const QRect c = e->EdgeGroup->contentsRect();
    ASSERT_GT(c.top(), 0) << "the title takes the top";
    e->resize(e->width() + 333 - c.width(), e->height() + 294 - c.height());
    e->FrameResize();
    ASSERT_EQ(e->EdgeGroup->contentsRect().size(), QSize(333, 294));
    const QPoint o = e->EdgeGroup->contentsRect().topLeft();
    EXPECT_EQ(e->TopGain->geometry(), QRect(o + QPoint(150, 14), QSize(30, 126)));
    EXPECT_EQ(e->BottomGain->geometry(), QRect(o + QPoint(150, 168), QSize(30, 126)));
    EXPECT_EQ(e->LeftGain->geometry(), QRect(o + QPoint(15, 140), QSize(135, 28)));
    EXPECT_EQ(e->RightGain->geometry(), QRect(o + QPoint(165, 140), QSize(135, 28)));
}

// How long the style's fill is: coloured pixels along the groove (the line through the thumb's
// centre), away from the thumb and from a focus frame at the border.
int FilledPixels(zt7::GainSlider* slider) {
    const QImage img = slider->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect thumb = slider->HandleRect().adjusted(-2, -2, 2, 2);
    const QPoint c = slider->HandleRect().center();
    const bool vertical = slider->orientation() == Qt::Vertical;
    const int length = vertical ? img.height() : img.width();
    int n = 0;
    for (int t = 3; t < length - 3; ++t) {
        const QPoint p = vertical ? QPoint(c.x(), t) : QPoint(t, c.y());
        n += !thumb.contains(p) && QColor(img.pixel(p)).hsvSaturation() > 80;
    }
    return n;
}

void Wheel(QWidget* w, int notches) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent ev(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &ev);
}

// Every edge slider raises its gain as its thumb moves towards its own edge of the cross; the
// arrow keys and the wheel move the thumb the way they point, and the fill grows from the centre
// of the cross with the gain.
TEST_F(Pages, EdgeSlidersRaiseTheirGainTowardsTheirOwnEdge) {
    TNXGF7_Edge* e = Main->EdgeFrame;
    Show(Main->TabEdge);
    const struct {
        zt7::GainSlider* slider;
        const char* var;
        Qt::Key towardsEdge;
        QPoint edge;  // the direction of the slider's own edge
    } cases[] = {{e->TopGain, "Edge.TopGain", Qt::Key_Up, {0, -1}},
                 {e->BottomGain, "Edge.BottomGain", Qt::Key_Down, {0, 1}},
                 {e->LeftGain, "Edge.LeftGain", Qt::Key_Left, {-1, 0}},
                 {e->RightGain, "Edge.RightGain", Qt::Key_Right, {1, 0}}};
    auto along = [](QPoint from, QPoint to, QPoint dir) { return (to - from).x() * dir.x() + (to - from).y() * dir.y(); };
    for (const auto& c : cases) {
        auto* gain = (*Driver)[c.var];
        gain->SetValueFloat(1.0f);
        Tick(2);
        ASSERT_EQ(c.slider->value(), 50) << c.var;

        const float g0 = gain->GetValueFloat();
        const QPoint h0 = c.slider->HandleRect().center();
        QTest::keyClick(c.slider, c.towardsEdge);
        const float g1 = gain->GetValueFloat();
        const QPoint h1 = c.slider->HandleRect().center();
        EXPECT_NEAR(g1 - g0, 0.02f, 0.001f) << c.var << ": the key towards its edge raises the gain";
        EXPECT_GT(along(h0, h1, c.edge), 0) << c.var << ": and moves the thumb that way";

        // The wheel turned up moves a vertical thumb up and a horizontal one right.
        Wheel(c.slider, 1);
        const float g2 = gain->GetValueFloat();
        const QPoint h2 = c.slider->HandleRect().center();
        const QPoint up = c.slider->orientation() == Qt::Vertical ? QPoint(0, -1) : QPoint(1, 0);
        EXPECT_GT(along(h1, h2, up), 0) << c.var;
        EXPECT_EQ(g2 > g1, along(h1, h2, c.edge) > 0) << c.var << ": the gain follows the thumb";
        EXPECT_NE(g2, g1) << c.var;

        // Fill: nothing at the lowest gain, most of the groove at the highest.
        gain->SetValueFloat(-5.0f);
        Tick(2);
        const int low = FilledPixels(c.slider);

        gain->SetValueFloat(5.0f);
        Tick(2);
        const int high = FilledPixels(c.slider);

        EXPECT_GT(high, 40) << c.var;
        EXPECT_LT(low * 10, high) << c.var << ": the fill shows the gain, not its inverse";
    }
}

TEST_F(Pages, ConnectionPageFollowsAndWritesBack) {
    TNXGF7_Comms* c = Main->CommsFrame;
    struct {
        int port, page;
    } ports[] = {{9, 2}, {3, 1}, {0, 0}};
    for (const auto& p : ports) {
        (*Driver)["Comm.Port"]->SetValueInt(p.port);
        Tick(2);
        EXPECT_EQ(c->Port->GetItemIndex(), p.port);
        EXPECT_EQ(c->OptionPageControl->currentIndex(), p.page) << p.port;
    }

    auto* cycle = (*Driver)["Comm.CycleSize"];
    struct {
        int in, item, back;
    } cycles[] = {{6, 4, 7}, {5, 3, 5}, {-4, 0, 2}, {16, 7, 15}, {11, 6, 12}, {1, 0, 2}};
    for (const auto& k : cycles) {
        cycle->SetValueInt(k.in);
        Tick(2);
        EXPECT_EQ(c->CycleSize->GetItemIndex(), k.item) << k.in;
        EXPECT_EQ(cycle->GetValueInt(), k.back) << k.in;
    }

    auto* mux = (*Driver)["Comm.ReqMuxSize"];
    mux->SetValueInt(64);
    Tick();
    EXPECT_EQ(c->SensorSizeComboBox->currentText(), QStringLiteral("64"));
    mux->SetValueInt(99);
    Tick();
    EXPECT_EQ(c->SensorSizeComboBox->currentIndex(), -1);

    (*Driver)["Comm.Advanced"]->SetValueBool(true);
    Tick();
    EXPECT_FALSE(c->MuxOrder->isHidden());
    EXPECT_FALSE(c->SensorSizeGroupBox->isHidden());
    (*Driver)["Comm.Advanced"]->SetValueBool(false);
    Tick();
    EXPECT_TRUE(c->MuxOrder->isHidden());
    EXPECT_TRUE(c->SensorSizeGroupBox->isHidden());

    (*Driver)["Comm.DevOpen"]->SetValueBool(true);
    (*Driver)["Comm.Lost"]->SetValueInt(12);
    (*Driver)["Comm.Rate"]->SetValueInt(95);
    Tick();
    EXPECT_EQ(c->DevOpenPanel->GetColour(), zt7::clRed);
    EXPECT_EQ(c->ActivePanel->GetColour(), zt7::clBtnFace);
    EXPECT_EQ(c->LostPanel->text(), QStringLiteral("12"));
    EXPECT_EQ(c->RatePanel->text(), QStringLiteral("95"));

    // User choices reach the driver (the page must be shown: hidden pages are disabled).
    Show(Main->TabComms);
    c->Port->Button(5)->click();
    EXPECT_EQ((*Driver)["Comm.Port"]->GetValueInt(), 5);
    c->Baud->Button(5)->click();
    EXPECT_EQ((*Driver)["Comm.Baud"]->GetValueInt(), 5);
    c->OpenCheckBox->setChecked(!c->OpenCheckBox->isChecked());
    EXPECT_EQ((*Driver)["Comm.ReqOpen"]->GetValueBool(), c->OpenCheckBox->isChecked());
    // An index beyond the list is clamped and the clamped index written back.
    (*Driver)["Comm.Port"]->SetValueInt(42);
    Tick(2);
    EXPECT_EQ(c->Port->GetItemIndex(), 9);
    EXPECT_EQ((*Driver)["Comm.Port"]->GetValueInt(), 9);
}

// The sensor size chosen the way a user does: click the box, move down in Qt's own list, press
// Return. Qt closes the list before it makes the choice current; the choice must still be sent.
TEST_F(Pages, SensorSizeChosenInTheRealListIsSent) {
    TNXGF7_Comms* c = Main->CommsFrame;
    zt7::DropList* box = c->SensorSizeComboBox;
    auto* mux = (*Driver)["Comm.ReqMuxSize"];
    (*Driver)["Comm.Port"]->SetValueInt(9);
    (*Driver)["Comm.Advanced"]->SetValueBool(true);
    mux->SetValueInt(64);
    Tick(2);
    Show(Main->TabComms);
    ASSERT_TRUE(box->isVisible());
    ASSERT_EQ(box->currentText(), QStringLiteral("64"));

    const struct {
        const char* name;
        std::vector<Qt::Key> keys;
        int sent;  // ReqMuxSize after the list has closed
    } cases[] = {{"one down", {Qt::Key_Down, Qt::Key_Return}, 65},
                 {"three up", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, 62},
                 {"escape keeps the size", {Qt::Key_Down, Qt::Key_Escape}, 62}};
    for (const auto& k : cases) {
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible()) << k.name;
        EXPECT_TRUE(box->DroppedDown());
        // A window's worth of the 69 sizes, not all of them over the panel.
        const int rowHeight = list->sizeHintForRow(0);
        ASSERT_GT(rowHeight, 0);
        EXPECT_LE(list->viewport()->height(), rowHeight * zt7::DropList::kVisibleItems + 2) << k.name;
        EXPECT_LT(list->window()->height(), Main->height()) << k.name;
        // The driver's poll does not move the choice while the list is open.
        const QString before = box->currentText();
        mux->SetValueInt(30);
        Poll();
        EXPECT_EQ(box->currentText(), before) << k.name;
        for (Qt::Key key : k.keys) QTest::keyClick(list, key);
        QApplication::processEvents();
        EXPECT_FALSE(list->isVisible()) << k.name;
        EXPECT_EQ(mux->GetValueInt(), k.sent) << k.name;
        Tick(2);
        EXPECT_EQ(box->currentText(), QString::number(k.sent)) << k.name << ": the list keeps the choice";
        EXPECT_EQ(mux->GetValueInt(), k.sent) << k.name;
    }
}

TEST_F(Pages, MousePageAndLinearityStrip) {
    TNXGF7_Output* o = Main->OutputFrame;
    auto* type = (*Driver)["Output.PressType"];
    type->SetValueInt(4);
    Tick();
    EXPECT_EQ(o->PressReleaseAction->GetItemIndex(), 4);
    EXPECT_EQ(o->PressReleaseAction->ItemText(4), QStringLiteral("選択/ムーブ/リリース"));
    type->SetValueInt(9);
    Tick();
    EXPECT_EQ(o->PressReleaseAction->GetItemIndex(), 6);
    EXPECT_EQ(type->GetValueInt(), 6);
    (*Driver)["Output.Enabled"]->SetValueBool(true);
    Tick();
    EXPECT_TRUE(o->OutputEnabled->isChecked());
    o->OutputEnabled->setChecked(false);
    EXPECT_FALSE((*Driver)["Output.Enabled"]->GetValueBool());

    TNXGF7_Linearity* l = Main->LinearityFrame;
    auto* inner = (*Driver)["DeWiggle.Inner"];
    inner->SetValueFloat(0.505f);
    Tick(2);
    EXPECT_EQ(l->DeWiggleInner->value(), 50);
    EXPECT_FLOAT_EQ(inner->GetValueFloat(), 0.505f);
    (*Driver)["DeWiggle.Advanced"]->SetValueBool(false);
    Tick();
    EXPECT_TRUE(l->LinearityGroupBox->isHidden());
    EXPECT_FALSE(l->LinearityAdvanced->isHidden());
    (*Driver)["DeWiggle.Advanced"]->SetValueBool(true);
    Tick();
    EXPECT_FALSE(l->LinearityGroupBox->isHidden());
}

TEST_F(Pages, GraphPageShowsBothAxesAndNeverOverrunsItsBuffer) {
    TNXGF7_Graph* g = Main->GraphFrame;
    auto* diff = (*Driver)["Grapher1.Diff"];
    for (int i = 0; i < 40; ++i) diff->SetValueFloatA(i, static_cast<float>(i) * 10.0f);
    (*Driver)["Grapher1.Length"]->SetValueInt(40);
    Tick();
    EXPECT_EQ(g->NX7_Graph2->GetLength(), 0) << "ignored while another page is shown";

    Show(Main->TabGraph);
    (*Driver)["Grapher1.Length"]->SetValueInt(40);
    Tick();
    ASSERT_EQ(g->NX7_Graph2->GetLength(), 40);
    EXPECT_EQ(g->NX7_Graph1->GetLength(), 0);
    EXPECT_FLOAT_EQ(g->NX7_Graph2->Item(39)->GetPosition(), 390.0f);
    EXPECT_EQ(g->NX7_Graph2->x(), g->width() / 2);

    // The driver never sends more than 64; a corrupt count still stays inside the buffer.
    (*Driver)["Grapher0.Length"]->SetValueInt(1000);
    (*Driver)["Grapher1.Length"]->SetValueInt(-7);
    Tick();
    EXPECT_EQ(g->NX7_Graph1->GetLength(), 64);
    EXPECT_EQ(g->NX7_Graph2->GetLength(), 40);
}

TEST_F(Pages, MonitorTraceAndItsWipe) {
    TNXGF7_Monitor* m = Main->MonitorFrame;
    Show(Main->TabMonitor);
    TNX7_GaugeXY* gauge = m->NX7_GaugeXY1;
    const int w = gauge->width(), h = gauge->height();
    ASSERT_GT(w, 100);
    struct {
        float x, y;
        int button;
    } seq[] = {{0.1f, 0.1f, 1}, {0.3f, 0.1f, 1}, {0.5f, 0.1f, 2}, {0.7f, 0.1f, 2}};
    auto send = [&](float x, float y, int button) {
        (*Driver)["Output.X"]->SetValueFloat(x);
        (*Driver)["Output.Y"]->SetValueFloat(y);
        (*Driver)["Output.Button"]->SetValueInt(button);
        Poll();
    };
    for (const auto& s : seq) send(s.x, s.y, s.button);
    QImage img = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int y = static_cast<int>(h * 0.1f);
    // Green while touching, nothing at the change to pressing, red while pressing.
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(w * 0.2f), y)), zt7::clGreen);
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(w * 0.4f), y)), zt7::clWhite);
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(w * 0.6f), y)), zt7::clRed);
    EXPECT_NE(m->GetClearCountdown(), 0);

    // Away and back: the page shows only what arrives after the return.
    Show(Main->TabGraph);
    Show(Main->TabMonitor);
    img = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(w * 0.2f), y)), zt7::clWhite);
    send(0.7f, 0.2f, 2);
    img = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(w * 0.7f), static_cast<int>(h * 0.15f))), zt7::clRed);

    // Lift-off: wiped at the second timer tick after the last touching sample.
    send(0.9f, 0.1f, 0);
    Tick();
    EXPECT_EQ(m->GetClearCountdown(), 1);
    img = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(w * 0.7f), static_cast<int>(h * 0.15f))), zt7::clRed);
    Tick();
    EXPECT_EQ(m->GetClearCountdown(), 0);
    img = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(w * 0.7f), static_cast<int>(h * 0.15f))), zt7::clWhite);

    // Samples while another page is shown are ignored.
    Show(Main->TabGraph);
    send(0.5f, 0.5f, 1);
    EXPECT_EQ(m->GetClearCountdown(), 0);
}

// What the panel writes back when the driver's value is beyond a slider's reach or not a number:
// an infinite or huge value moves the slider to its end and the end's value goes back; NaN
// leaves slider and value alone.
TEST_F(Pages, NonFiniteAndHugeValuesComeBackAsTheSliderEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* var;
        QSlider* slider;
        float mid;     // a value inside the range, to start from
        int midPos;    // its slider position
        int highPos;   // slider position for +inf (and any huge positive value)
        float atHigh;  // written back then
        int lowPos;    // the same for -inf
        float atLow;
    } sliders[] = {
        {"Sense.FixedThreshold", Main->SenseFrame->FixedThreshold, 300.0f, 200, 10, 490.5f, 500, 0.5f},
        {"Sense.TouchRatio", Main->SenseFrame->TouchRatio, 0.5f, 50, 100, 1.005f, 0, 0.005f},
        {"Sense.PressRatio", Main->SenseFrame->PressRatio, 0.5f, 50, 100, 1.005f, 0, 0.005f},
        {"Edge.TopGain", Main->EdgeFrame->TopGain, 1.0f, 50, 0, 1.99f, 100, -0.01f},
        {"Edge.BottomGain", Main->EdgeFrame->BottomGain, 1.0f, 50, 100, 2.01f, 0, 0.01f},
        {"Edge.LeftGain", Main->EdgeFrame->LeftGain, 1.0f, 50, 0, 1.99f, 100, -0.01f},
        {"Edge.RightGain", Main->EdgeFrame->RightGain, 1.0f, 50, 100, 2.01f, 0, 0.01f},
        {"DeWiggle.Inner", Main->LinearityFrame->DeWiggleInner, 0.5f, 50, 100, 1.005f, 0, 0.005f},
    };
    for (float bad : {nan, inf, -inf, 1e30f, -1e30f, 3e9f}) {
        for (const auto& c : sliders) (*Driver)[c.var]->SetValueFloat(c.mid);
        Tick(2);
        for (const auto& c : sliders) ASSERT_EQ(c.slider->value(), c.midPos) << c.var;
        for (const auto& c : sliders) (*Driver)[c.var]->SetValueFloat(bad);
        (*Driver)["Calib.TargetPos"]->SetValueFloat(bad);
        Tick(2);
        for (const auto& c : sliders) {
            const float back = (*Driver)[c.var]->GetValueFloat();
            if (std::isnan(bad)) {
                EXPECT_TRUE(std::isnan(back)) << c.var << ": NaN is left for the driver, not replaced";
                EXPECT_EQ(c.slider->value(), c.midPos) << c.var;
            } else {
                EXPECT_NEAR(back, bad > 0 ? c.atHigh : c.atLow, 1e-5) << c.var << " after " << bad;
                EXPECT_EQ(c.slider->value(), bad > 0 ? c.highPos : c.lowPos) << c.var << " after " << bad;
            }
        }
        EXPECT_FLOAT_EQ(Main->CalibScreen->GetTargetPos(), bad > 0 ? 0.4f : 0.05f) << bad;
    }
}

// Item indexes beyond a list: a radio group takes its last item (or none below the first) and
// writes that back; the sensor size list shows nothing and writes nothing.
TEST_F(Pages, HugeIndexesComeBackClamped) {
    const struct {
        const char* var;
        int32_t in;
        int32_t back;
    } cases[] = {{"Comm.Port", INT32_MAX, 9},           {"Comm.Port", INT32_MIN, -1},
                 {"Output.PressType", INT32_MAX, 6},    {"Output.PressType", INT32_MIN, -1},
                 {"Comm.CycleSize", INT32_MAX, 15},     {"Comm.CycleSize", INT32_MIN, 2},
                 {"Comm.ReqMuxSize", INT32_MAX, INT32_MAX}, {"Comm.ReqMuxSize", INT32_MIN, INT32_MIN}};
    for (const auto& c : cases) {
        (*Driver)[c.var]->SetValueInt(c.in);
        Tick(2);
        EXPECT_EQ((*Driver)[c.var]->GetValueInt(), c.back) << c.var << " " << c.in;
    }
    EXPECT_EQ(Main->CommsFrame->SensorSizeComboBox->currentIndex(), -1);
}

}  // namespace
