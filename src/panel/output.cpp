#include "panel/output.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>
#include <algorithm>

#include "panel/controls.h"

using namespace zt7;

TNXGF7_Output::TNXGF7_Output(QWidget* parent) : QWidget(parent) {
    resize(274, 248);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    PressReleaseAction = new RadioGroup(tr("マウスの動作"),
                                        {tr("マウスを操作しない"), tr("マウスのムーブのみ"),
                                         tr("タッチダウンでクリック"), tr("タッチアウトでクリック"),
                                         tr("選択/ムーブ/リリース"), tr("選択/ホールド/リリース"),
                                         tr("選択/ムーブ/リリース/右クリック")},
                                        this);
    FitHeight(PressReleaseAction, 177);
    col->addWidget(PressReleaseAction);
    // The check box at 16, 24 in its group (240 x 20 at least), 20 pixels above the group's foot.
    OutputGroup = new QGroupBox(tr("マウス操作"), this);
    OutputEnabled = new QCheckBox(tr("マウスの操作を有効にする"), OutputGroup);
    const QSize box = AtLeast(OutputEnabled, {240, 20});
    const int top = std::max(24, OutputGroup->contentsRect().top() + 4);
    OutputEnabled->setGeometry(16, top, box.width(), box.height());
    OutputGroup->setFixedHeight(std::max(64, top + box.height() + 20));
    OutputGroup->setMinimumWidth(16 + box.width() + 8);
    col->addWidget(OutputGroup);
    col->addStretch(1);

    PressReleaseAction->OnClick = [this] { PressReleaseActionClick(); };
    QObject::connect(OutputEnabled, &QCheckBox::toggled, this, [this] { OutputEnabledClick(); });

    VEnabled = FVars.AddItem("Output", "Enabled", "Bool", 1, nullptr, [this](TShareVarBase* v) { EnabledPoll(v); }, false);
    VPressType = FVars.AddItem("Output", "PressType", "Int", 1, nullptr,
                               [this](TShareVarBase* v) { PressTypePoll(v); }, false);
}

void TNXGF7_Output::OutputEnabledClick() { SetBool(VEnabled, OutputEnabled->isChecked()); }
void TNXGF7_Output::PressReleaseActionClick() { SetInt(VPressType, PressReleaseAction->GetItemIndex()); }

void TNXGF7_Output::EnabledPoll(TShareVarBase* v) {
    const bool b = v->GetValueBool();
    if (OutputEnabled->isChecked() != b) OutputEnabled->setChecked(b);
}

void TNXGF7_Output::PressTypePoll(TShareVarBase* v) {
    const int t = v->GetValueInt();
    if (PressReleaseAction->GetItemIndex() != t) PressReleaseAction->SetItemIndex(t);
}
