// The panel's language: how it is chosen (--lang, ZT7_LANG), that with none chosen every text is
// the system's own Japanese text as it stands, and that the English catalogue lands where it
// belongs.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "panel/about.h"
#include "panel/calib.h"
#include "panel/calibscreen.h"
#include "panel/comms.h"
#include "panel/controls.h"
#include "panel/edge.h"
#include "panel/language.h"
#include "panel/linearity.h"
#include "panel/options.h"
#include "panel/output.h"
#include "panel/save.h"
#include "panel/sense.h"
#include "panel/sensescreen.h"
#include "panel/status.h"
#include "panel_fixture.h"
#include "widgets/targetgauge.h"

namespace {

TEST(PanelLanguageChoice, NamesOptionAndEnvironment) {
    const struct {
        const char* option; // --lang as the option parser accepted it ("" when not given)
        const char* env;    // ZT7_LANG (nullptr: not set)
        PanelLanguage language;
        bool warned;
    } cases[] = {
        {"", nullptr, PanelLanguage::Japanese, false},
        {"", "", PanelLanguage::Japanese, false},
        {"", "en", PanelLanguage::English, false},
        {"", "EN", PanelLanguage::English, false},
        {"", "en_GB.UTF-8", PanelLanguage::English, false},
        {"", "ja_JP", PanelLanguage::Japanese, false},
        {"", "fr", PanelLanguage::Japanese, true},
        {"", "english", PanelLanguage::Japanese, true},
        {"", "_en", PanelLanguage::Japanese, true},
        {"en", nullptr, PanelLanguage::English, false},
        {"ja", "en", PanelLanguage::Japanese, false}, // the option wins
        {"en", "fr", PanelLanguage::English, false},  // and a bad ZT7_LANG then does not matter
    };
    for (const auto& c : cases) {
        std::string warning;
        const std::string label =
            std::string("--lang '") + c.option + "' ZT7_LANG " + (c.env ? c.env : "(unset)");
        EXPECT_EQ(ChoosePanelLanguage(c.option, c.env, warning), c.language) << label;
        EXPECT_EQ(!warning.empty(), c.warned) << label << ": " << warning;
        if (c.warned) {
            EXPECT_NE(warning.find(std::string("ZT7_LANG=") + c.env), std::string::npos) << warning;
            EXPECT_NE(warning.find("using ja"), std::string::npos) << warning;
        }
    }
}

TEST(PanelCommandLine, LanguageOptionInEitherForm) {
    const struct {
        std::vector<std::string> args;
        PanelCommand command;
        std::string language; // after a Run
        std::string error;    // part of the message after an Error
    } cases[] = {
        {{}, PanelCommand::Run, "", ""},
        {{"--lang=en"}, PanelCommand::Run, "en", ""},
        {{"--lang", "en"}, PanelCommand::Run, "en", ""},
        {{"--lang=ja"}, PanelCommand::Run, "ja", ""},
        {{"--lang", "En_US"}, PanelCommand::Run, "en", ""},
        {{"--lang=en", "--dir", "/x"}, PanelCommand::Run, "en", ""},
        {{"--lang=de"},
         PanelCommand::Error,
         "",
         "unknown language 'de': --lang=en (English) or --lang=ja"},
        {{"--lang"}, PanelCommand::Error, "", "--lang needs a language"},
        {{"--lang="}, PanelCommand::Error, "", "--lang needs a language"},
        {{"--lang", "--dir=/x"}, PanelCommand::Error, "", "--lang needs a language"},
    };
    for (const auto& c : cases) {
        PanelOptions o;
        std::string error, line;
        for (const auto& a : c.args)
            line += a + " ";
        EXPECT_EQ(ParsePanelOptions(c.args, o, error), c.command) << line;
        if (c.command == PanelCommand::Run) {
            EXPECT_EQ(o.language, c.language) << line;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << line << ": " << error;
        }
    }
    const std::string usage = PanelUsage();
    for (const char* part : {"--lang=LANG, --lang LANG", "ZT7_LANG", "ja", "en,", "(the default)"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

QString ActionText(TNXGF7_Main* m, const char* name) {
    auto* a = m->findChild<QAction*>(QString::fromLatin1(name));
    return a ? a->text() : QStringLiteral("(no action %1)").arg(QString::fromLatin1(name));
}

QString MenuTitle(TNXGF7_Main* m, const char* name) {
    auto* menu = m->findChild<QMenu*>(QString::fromLatin1(name));
    return menu ? menu->title() : QStringLiteral("(no menu %1)").arg(QString::fromLatin1(name));
}

// The captions of the connection page's value labels (the plain labels, not the panels).
QStringList ValueLabels(TNXGF7_Comms* c) {
    QStringList texts;
    for (QLabel* l : c->StatusGroup->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (!dynamic_cast<zt7::ColourPanel*>(l)) texts << l->text();
    return texts;
}

struct Expected {
    const char* where;
    QString shown;
    const char* text;
};

using DefaultTexts = PanelTest;

// With no language chosen, the texts are the system's own, exactly as the description quotes
// them: menus, pages, prompts and both full-screen screens.
TEST_F(DefaultTexts, AreTheQuotedJapaneseTexts) {
    TNXGF7_Main* m = Main.get();
    TNXGF7_Comms* c = m->CommsFrame;
    TNXGF7_Sense* s = m->SenseFrame;
    TNXGF7_Output* o = m->OutputFrame;
    TNXGF7_SenseScreen* ss = m->SenseScreen.get();
    const Expected cases[] = {
        {"caption", m->windowTitle(), "Vantrel Model.R Control"},
        {"tab 1", m->PageMain->tabText(0), "接続"},
        {"tab 3", m->PageMain->tabText(2), "キャリブレーション"},
        {"tab 7", m->PageMain->tabText(6), "補正"},
        {"tab 8", m->PageMain->tabText(7), "製造元"},
        {"file menu", MenuTitle(m, "MenuFile"), "ファイル"},
        {"start driver", ActionText(m, "MenuFileRunNX7"), "ドライバ開始"},
        {"stop driver", ActionText(m, "MenuFileStopNX7"), "ドライバ停止"},
        {"load", ActionText(m, "MenuFileLoad"), "ロード"},
        {"save", ActionText(m, "MenuFileSave"), "セーブ"},
        {"log menu", MenuTitle(m, "MenuFileLog"), "ログ"},
        {"log record", ActionText(m, "MenuFileLogRecord"), "記録開始"},
        {"log play", ActionText(m, "MenuFileLogPlay"), "再生"},
        {"log stop", ActionText(m, "MenuFileLogStop"), "停止"},
        {"exit", ActionText(m, "MenuFileExit"), "終了"},
        {"stop and exit", ActionText(m, "MenuFileStopAndExit"), "停止して終了"},
        {"view menu", MenuTitle(m, "MenuSection"), "表示"},
        {"view sensitivity", ActionText(m, "MenuSectionSensitivity"), "感度"},
        {"view test", ActionText(m, "MenuSectionMonitor"), "テスト"},
        {"help menu", MenuTitle(m, "MenuHelp"), "ヘルプ"},
        {"about item", ActionText(m, "MenuHelpAbout"), "バージョン情報"},
        {"sensor group", m->StatusFrame->HeartBeatGroup->title(), "センサー"},
        {"reset button", m->StatusFrame->ResetButton->text(), "Reset"},
        {"port group", c->Port->title(), "ポート"},
        {"port none", c->Port->ItemText(0), "None"},
        {"port USB", c->Port->ItemText(9), "USB"},
        {"baud group", c->Baud->title(), "レート"},
        {"baud 1200", c->Baud->ItemText(0), "  1200"},
        {"sample rate", c->CycleSize->title(), "サンプルレート"},
        {"order group", c->MuxOrder->title(), "オーダー"},
        {"order user", c->MuxOrder->ItemText(0), "ユーザー"},
        {"order linear", c->MuxOrder->ItemText(1), "リニア"},
        {"advanced (connection)", c->AdvancedCheckBox->text(), "拡張設定"},
        {"sensor size", c->SensorSizeGroupBox->title(), "センサーサイズ"},
        {"status group", c->StatusGroup->title(), "ステータス"},
        {"open check box", c->OpenCheckBox->text(), "オープン"},
        {"open panel", c->DevOpenPanel->text(), "オープン"},
        {"active panel", c->ActivePanel->text(), "アクティブ"},
        {"valid panel", c->ValidPanel->text(), "有効"},
        {"value labels", ValueLabels(c).join(QLatin1Char('|')), "サイズ|失敗|レート"},
        {"overall sensitivity", s->FixedThresholdGroup->title(), "全体の検出感度"},
        {"advanced (sensitivity)", s->SenseAdvanced->text(), "詳細設定"},
        {"drag threshold", s->TrackingThreadholdGroupBox->title(), "ドラッグのしきい値"},
        {"touch threshold", s->PressGroup->title(), "タッチ検出のしきい値"},
        {"current value", s->ValueGroup->title(), "現在の検出値"},
        {"auto button", s->StartAutoThresholdButton->text(), "自動調整"},
        {"touch prompt", ss->TouchLabel->text(), "ターゲットを指で触ってください"},
        {"release prompt", ss->ReleaseLabel->text(), "指を離してください"},
        {"time-out box", ss->NX7_TargetGauge2->GetCaption(), "タイムアウト"},
        {"touch-level screen caption", ss->windowTitle(), "NXGF7_SenseScreen"},
        {"calibration group", m->CalibFrame->CalibGroup->title(), "キャリブレーション"},
        {"calibration button", m->CalibFrame->StartCalibrationButton->text(),
         "キャリブレーション開始"},
        {"cancel box", m->CalibScreen->NX7_TargetGauge4->GetCaption(), "Cancel"},
        {"calibration screen caption", m->CalibScreen->windowTitle(), "CalibScreen"},
        {"mouse group", o->PressReleaseAction->title(), "マウスの動作"},
        {"press type 0", o->PressReleaseAction->ItemText(0), "マウスを操作しない"},
        {"press type 1", o->PressReleaseAction->ItemText(1), "マウスのムーブのみ"},
        {"press type 2", o->PressReleaseAction->ItemText(2), "タッチダウンでクリック"},
        {"press type 3", o->PressReleaseAction->ItemText(3), "タッチアウトでクリック"},
        {"press type 5", o->PressReleaseAction->ItemText(5), "選択/ホールド/リリース"},
        {"press type 6", o->PressReleaseAction->ItemText(6), "選択/ムーブ/リリース/右クリック"},
        {"mouse output group", o->OutputGroup->title(), "マウス操作"},
        {"mouse output switch", o->OutputEnabled->text(), "マウスの操作を有効にする"},
        {"edge group", m->EdgeFrame->EdgeGroup->title(), "エッジ補正"},
        {"linearity group", m->LinearityFrame->LinearityGroupBox->title(), "ドラッグのしきい値"},
        {"advanced (linearity)", m->LinearityFrame->LinearityAdvanced->text(), "詳細設定"},
        {"save prompt caption", m->Save->windowTitle(), "NX7 Save"},
        {"save prompt line 1", m->Save->Label1->text(), "設定の変更が完了しました"},
        {"save prompt line 2", m->Save->Label2->text(), "変更された設定を保存しますか？"},
        {"save prompt cancel", m->Save->CancelButton->text(), "キャンセル"},
        {"save prompt OK", m->Save->OKButton->text(), "OK"},
        {"about box caption", m->About->windowTitle(), "バージョン情報"},
    };
    for (const auto& e : cases)
        EXPECT_EQ(e.shown.toStdString(), e.text) << e.where;

    // The presence display's words, as the heartbeat makes them appear.
    Show(Main->TabComms);
    Poll();
    EXPECT_EQ(m->StatusFrame->Beat->text().toStdString(), "Not Present");
    (*Driver)["Status.HeartBeat"]->SetValueInt(7);
    Poll();
    EXPECT_EQ(m->StatusFrame->Beat->text().toStdString(), "Present");
}

class EnglishTexts : public PanelTest {
  protected:
    void BeforeMain() override { ASSERT_TRUE(UsePanelLanguage(PanelLanguage::English)); }
    void TearDown() override {
        PanelTest::TearDown();
        UsePanelLanguage(PanelLanguage::Japanese);
    }
};

// The catalogue's texts reach the controls they were written for, and the section menu follows
// the tabs.
TEST_F(EnglishTexts, LandOnTheirControls) {
    TNXGF7_Main* m = Main.get();
    const Expected cases[] = {
        {"caption (a name, not translated)", m->windowTitle(), "Vantrel Model.R Control"},
        {"stop driver", ActionText(m, "MenuFileStopNX7"), "St&op driver"},
        {"overall sensitivity", m->SenseFrame->FixedThresholdGroup->title(), "Overall sensitivity"},
        {"calibration button", m->CalibFrame->StartCalibrationButton->text(), "Start calibration"},
        {"open check box", m->CommsFrame->OpenCheckBox->text(), "Open port"},
        {"open panel", m->CommsFrame->DevOpenPanel->text(), "Open"},
        {"baud group", m->CommsFrame->Baud->title(), "Baud rate"},
        {"value labels", ValueLabels(m->CommsFrame).join(QLatin1Char('|')),
         "Scan size|Lost packets|Scan rate"},
        {"drag threshold (sensitivity)", m->SenseFrame->TrackingThreadholdGroupBox->title(),
         "Tracking threshold"},
        {"drag threshold (linearity)", m->LinearityFrame->LinearityGroupBox->title(),
         "Linearity correction"},
        {"press type 4", m->OutputFrame->PressReleaseAction->ItemText(4), "Press, drag, release"},
        {"save prompt OK", m->Save->OKButton->text(), "Save"},
        {"touch prompt", m->SenseScreen->TouchLabel->text(), "Touch the target with your finger"},
    };
    for (const auto& e : cases)
        EXPECT_EQ(e.shown.toStdString(), e.text) << e.where;
    const char* sections[] = {"MenuSectionComms",  "MenuSectionSensitivity", "MenuSectionCalib",
                              "MenuSectionOutput", "MenuSectionGraph",       "MenuSectionMonitor",
                              "MenuSectionEdge",   "MenuSectionCopyright"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ActionText(m, sections[i]), m->PageMain->tabText(i)) << sections[i];
    EXPECT_EQ(m->PageMain->tabText(0).toStdString(), "Connection");
}

} // namespace
