// Every page's controls against the font they are drawn in, in the normal and the advanced view
// and in both languages: nothing squashed, clipped or outside its box, and in English no text
// left in Japanese. Screenshots of each page, view and language land in the artefacts folder for
// a look by eye.
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "layout_check.h"
#include "panel/about.h"
#include "panel/calib.h"
#include "panel/calibscreen.h"
#include "panel/controls.h"
#include "panel/language.h"
#include "panel/save.h"
#include "panel/sense.h"
#include "panel/sensescreen.h"
#include "panel_fixture.h"
#include "visible_texts.h"

namespace {

class Layout : public PanelTest {
  protected:
    virtual const char* Language() const { return "ja"; }
    bool English() const { return std::string(Language()) == "en"; }

    // Fits its font; in English, says nothing in Japanese.
    void Check(QWidget* w, const std::string& what) {
        const auto faults = layoutcheck::Faults(w);
        EXPECT_TRUE(faults.empty())
            << what << " (" << Language() << "):" << layoutcheck::Join(faults);
        if (English()) {
            EXPECT_EQ(visibletexts::Japanese(visibletexts::Of(w)), "")
                << what << " still speaks Japanese";
        }
    }
    void Screenshot(QWidget* w, const QString& name) {
        EXPECT_TRUE(w->grab().save(QStringLiteral(ZT7_ARTEFACTS_DIR "/layout-%1-%2.png")
                                       .arg(QString::fromLatin1(Language()), name)))
            << name.toStdString();
    }

    void EveryPageInEveryView() {
        QDir().mkpath(QStringLiteral(ZT7_ARTEFACTS_DIR));
        const struct {
            const char* name;
            bool advanced;
            int port; // the connection page shows the serial options for COM ports, the USB ones
                      // for 9
        } views[] = {{"normal", false, 1}, {"normal-usb", false, 9}, {"advanced", true, 9}};
        for (const auto& v : views) {
            (*Driver)["Sense.Advanced"]->SetValueBool(v.advanced);
            (*Driver)["DeWiggle.Advanced"]->SetValueBool(v.advanced);
            (*Driver)["Comm.Advanced"]->SetValueBool(v.advanced);
            (*Driver)["Comm.Port"]->SetValueInt(v.port);
            Tick(2);
            for (int i = 0; i < Main->PageMain->count(); ++i) {
                Show(Main->PageMain->widget(i));
                const QString page = Main->PageMain->widget(i)->objectName();
                Check(Main.get(), page.toStdString() + " " + v.name);
                Screenshot(Main.get(), page + "-" + QString::fromLatin1(v.name));
            }
        }
        EXPECT_GE(Main->PageMain->width(), 480);
        EXPECT_GE(Main->PageMain->height(), 360);

        for (QDialog* d : {static_cast<QDialog*>(Main->About), static_cast<QDialog*>(Main->Save)}) {
            d->show();
            QApplication::processEvents();
            Check(d, d->objectName().toStdString());
            Screenshot(d, d->objectName());
            d->hide();
        }
    }

    // Both screens as the user meets them: started from their pages, following the driver.
    void FullScreenScreens() {
        QDir().mkpath(QStringLiteral(ZT7_ARTEFACTS_DIR));
        TNXGF7_SenseScreen* sense = Main->SenseScreen.get();
        Show(Main->TabSense);
        QTest::mouseClick(Main->SenseFrame->StartAutoThresholdButton, Qt::LeftButton);
        ASSERT_TRUE(sense->isVisible());
        (*Driver)["Sense.CountRatio2"]->SetValueFloat(0.3f);
        for (const auto& [state, label, name] : {std::tuple{2, sense->TouchLabel, "touch"},
                                                 std::tuple{3, sense->ReleaseLabel, "release"}}) {
            (*Driver)["Sense.State"]->SetValueInt(state);
            (*Driver)["Sense.CountRatio0"]->SetValueFloat(0.4f);
            (*Driver)["Sense.CountRatio1"]->SetValueFloat(0.4f);
            Tick();
            ASSERT_FALSE(label->isHidden()) << name;
            Check(sense, std::string("touch-level screen, ") + name);
            Screenshot(sense, QStringLiteral("sense-screen-%1").arg(QString::fromLatin1(name)));
        }
        QTest::keyClick(sense, Qt::Key_Escape);
        EXPECT_FALSE(sense->isVisible());

        TNXGF7_CalibScreen* calib = Main->CalibScreen.get();
        Show(Main->TabCalib);
        QTest::mouseClick(Main->CalibFrame->StartCalibrationButton, Qt::LeftButton);
        ASSERT_TRUE(calib->isVisible());
        (*Driver)["Calib.Count0"]->SetValueInt(40);
        Tick();
        ASSERT_FALSE(calib->NX7_TargetGauge1->isHidden());
        Check(calib, "calibration screen");
        Screenshot(calib, QStringLiteral("calib-screen"));
        QTest::keyClick(calib, Qt::Key_Escape);
        EXPECT_FALSE(calib->isVisible());
    }
};

// The same walks with the English catalogue in use from the start, as --lang=en gives it.
class EnglishLayout : public Layout {
  protected:
    const char* Language() const override { return "en"; }
    void BeforeMain() override { ASSERT_TRUE(UsePanelLanguage(PanelLanguage::English)); }
    void TearDown() override {
        Layout::TearDown();
        UsePanelLanguage(PanelLanguage::Japanese);
    }
};

TEST_F(Layout, EveryPageFitsItsFontInEveryView) {
    EveryPageInEveryView();
}
TEST_F(Layout, FullScreenScreensFitTheirTexts) {
    FullScreenScreens();
}
TEST_F(EnglishLayout, EveryPageFitsItsFontInEveryViewAndSpeaksEnglish) {
    EveryPageInEveryView();
}
TEST_F(EnglishLayout, FullScreenScreensFitTheirTextsAndSpeakEnglish) {
    FullScreenScreens();
}

} // namespace
