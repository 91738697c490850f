#include "panel/comms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "panel/controls.h"
#include "widgets/colours.h"

using namespace zt7;

static constexpr int kFirstMuxSize = 16;
static constexpr int kLastMuxSize = 84;

TNXGF7_Comms::TNXGF7_Comms(QWidget* parent) : QWidget(parent) {
    // Three columns side by side: the port, its options, the link status. Each is at least its
    // classic size and grows with what its font needs.
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 2);
    columns->setSpacing(3);

    // Port pages.
    auto* portPages = new QWidget(this);
    auto* portCol = new QVBoxLayout(portPages);
    portCol->setContentsMargins(0, 0, 0, 0);
    Port = new RadioGroup(tr("ポート"),
                          {tr("None"), "Com1", "Com2", "Com3", "Com4", "Com5", "Com6", "Com7", "Com8", "USB"},
                          portPages);
    Port->setMinimumSize(AtLeast(Port, {81, 249}));
    Port->SetItemIndex(0);
    portCol->addWidget(Port);
    columns->addWidget(portPages);

    // Option pages, switched by the chosen port.
    OptionPageControl = new QStackedWidget(this);
    NoneTabSheet = new QWidget;
    SerialTabSheet = new QWidget;
    UsbTabSheet = new QWidget;
    OptionPageControl->addWidget(NoneTabSheet);
    OptionPageControl->addWidget(SerialTabSheet);
    OptionPageControl->addWidget(UsbTabSheet);
    OptionPageControl->setCurrentIndex(0);

    auto* serialCol = new QVBoxLayout(SerialTabSheet);
    serialCol->setContentsMargins(0, 0, 0, 0);
    Baud = new RadioGroup(tr("レート", "serial baud rate"),
                          {"  1200", "  2400", "  4800", "  9600", "19200", "38400"}, SerialTabSheet);
    FitHeight(Baud, 140);
    Baud->SetItemIndex(3);
    serialCol->addWidget(Baud);
    serialCol->addStretch(1);

    // USB sheet: the sample rate on the left; order, the advanced switch and the sensor size on
    // the right. Order and size keep their places while hidden, so nothing moves when they show.
    auto* usbRow = new QHBoxLayout(UsbTabSheet);
    usbRow->setContentsMargins(0, 0, 0, 0);
    usbRow->setSpacing(3);
    auto* usbLeft = new QVBoxLayout;
    auto* usbRight = new QVBoxLayout;
    usbRight->setSpacing(4);
    usbRow->addLayout(usbLeft, 1);
    usbRow->addLayout(usbRight, 1);
    CycleSize = new RadioGroup(tr("サンプルレート"), {"2", "3", "4", "5", "7", "10", "12", "15"},
                               UsbTabSheet);
    CycleSize->setMinimumWidth(AtLeast(CycleSize, {86, 0}).width());
    FitHeight(CycleSize, 160);
    CycleSize->SetItemIndex(3);
    usbLeft->addWidget(CycleSize);
    usbLeft->addStretch(1);
    MuxOrder = new RadioGroup(tr("オーダー"), {tr("ユーザー"), tr("リニア")},
                              UsbTabSheet);
    FitHeight(MuxOrder, 60);
    MuxOrder->SetItemIndex(0);
    AdvancedGroup = new QGroupBox(UsbTabSheet);
    auto* advRow = new QHBoxLayout(AdvancedGroup);
    advRow->setContentsMargins(3, 2, 3, 2);
    AdvancedCheckBox = new QCheckBox(tr("拡張設定"), AdvancedGroup);
    advRow->addWidget(AdvancedCheckBox);
    FitHeight(AdvancedGroup, 34);
    SensorSizeGroupBox = new QGroupBox(tr("センサーサイズ"), UsbTabSheet);
    auto* sizeRow = new QHBoxLayout(SensorSizeGroupBox);
    sizeRow->setContentsMargins(5, 0, 5, 3);
    SensorSizeComboBox = new DropList(SensorSizeGroupBox);
    for (int n = kFirstMuxSize; n <= kLastMuxSize; ++n) SensorSizeComboBox->addItem(QString::number(n));
    SensorSizeComboBox->setCurrentIndex(-1);
    SensorSizeComboBox->setMinimumSize(AtLeast(SensorSizeComboBox, {70, 22}));
    sizeRow->addWidget(SensorSizeComboBox);
    FitHeight(SensorSizeGroupBox, 48);
    for (QWidget* w : {static_cast<QWidget*>(MuxOrder), static_cast<QWidget*>(AdvancedGroup),
                       static_cast<QWidget*>(SensorSizeGroupBox)}) {
        w->setMinimumWidth(AtLeast(w, {86, 0}).width());
        usbRight->addWidget(w);
    }
    usbRight->addStretch(1);
    for (QWidget* w : {static_cast<QWidget*>(MuxOrder), static_cast<QWidget*>(SensorSizeGroupBox)}) {
        QSizePolicy keep = w->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        w->setSizePolicy(keep);
        w->hide();
    }
    OptionPageControl->setMinimumSize(AtLeast(OptionPageControl, {175, 249}));
    columns->addWidget(OptionPageControl);

    // Status pages.
    auto* statusPages = new QWidget(this);
    auto* statusCol = new QVBoxLayout(statusPages);
    statusCol->setContentsMargins(0, 0, 0, 0);
    StatusGroup = new QGroupBox(tr("ステータス"), statusPages);
    statusCol->addWidget(StatusGroup);
    auto* st = new QVBoxLayout(StatusGroup);
    st->setContentsMargins(5, 0, 5, 3);
    st->setSpacing(0);
    OpenCheckBox = new QCheckBox(tr("オープン", "ask for the port to be opened"), StatusGroup);
    st->addWidget(OpenCheckBox);
    st->addSpacing(4);
    auto addPanel = [&](const QString& caption) {
        auto* p = new ColourPanel(caption, StatusGroup);
        p->setMinimumSize(AtLeast(p, {73, 20}));
        st->addWidget(p);
        return p;
    };
    DevOpenPanel = addPanel(tr("オープン", "the port is open"));
    st->addSpacing(4);
    ActivePanel = addPanel(tr("アクティブ"));
    st->addSpacing(4);
    ValidPanel = addPanel(tr("有効"));
    const QString names[3] = {tr("サイズ"), tr("失敗"), tr("レート", "scans accepted per rate window")};
    ColourPanel** panels[3] = {&LengthPanel, &LostPanel, &RatePanel};
    for (int i = 0; i < 3; ++i) {
        st->addSpacing(i == 0 ? 10 : 6);
        st->addWidget(new QLabel(names[i], StatusGroup));
        st->addSpacing(1);
        *panels[i] = addPanel(QStringLiteral("0"));
    }
    st->addStretch(1);
    StatusGroup->setMinimumSize(AtLeast(StatusGroup, {89, 249}));
    columns->addWidget(statusPages);
    columns->addStretch(1);
    setMinimumSize(AtLeast(this, {354, 251}));

    Port->OnClick = [this] { PortClick(); };
    Baud->OnClick = [this] { BaudClick(); };
    CycleSize->OnClick = [this] { CycleSizeClick(); };
    MuxOrder->OnClick = [this] { MuxOrderClick(); };
    QObject::connect(AdvancedCheckBox, &QCheckBox::toggled, this, [this] { AdvancedCheckBoxClick(); });
    QObject::connect(OpenCheckBox, &QCheckBox::toggled, this, [this] { OpenCheckBoxClick(); });
    SensorSizeComboBox->OnCloseUp = [this] { SensorSizeComboBoxCloseUp(); };

    auto indexPoll = [](RadioGroup* g) {
        return [g](TShareVarBase* v) {
            const int x = v->GetValueInt();
            if (g->GetItemIndex() != x) g->SetItemIndex(x);
        };
    };
    auto colourPoll = [](ColourPanel* p) {
        return [p](TShareVarBase* v) { p->SetColour(v->GetValueBool() ? clRed : clBtnFace); };
    };
    auto numberPoll = [](ColourPanel* p) {
        return [p](TShareVarBase* v) { p->setText(QString::number(v->GetValueInt())); };
    };

    const std::string sec = "Comm";
    VPort = FVars.AddItem(sec, "Port", "Int", 1, nullptr, indexPoll(Port), false);
    VBaud = FVars.AddItem(sec, "Baud", "Int", 1, nullptr, indexPoll(Baud), false);
    VCycleSize = FVars.AddItem(sec, "CycleSize", "Int", 1, nullptr,
                               [this](TShareVarBase* v) {
                                   const int item = CycleSizeItem(v->GetValueInt());
                                   if (CycleSize->GetItemIndex() != item) CycleSize->SetItemIndex(item);
                               },
                               false);
    VAdvanced = FVars.AddItem(sec, "Advanced", "Bool", 1, nullptr, [this](TShareVarBase*) { AdvancedPoll(); }, false);
    VReqMuxSize = FVars.AddItem(sec, "ReqMuxSize", "Int", 1, nullptr, [this](TShareVarBase*) { ReqMuxSizePoll(); }, false);
    VMuxOrder = FVars.AddItem(sec, "MuxOrder", "Int", 1, nullptr, indexPoll(MuxOrder), false);
    VReqOpen = FVars.AddItem(sec, "ReqOpen", "Bool", 1, nullptr,
                             [this](TShareVarBase* v) {
                                 const bool b = v->GetValueBool();
                                 if (OpenCheckBox->isChecked() != b) OpenCheckBox->setChecked(b);
                             },
                             false);
    VDevOpen = FVars.AddItem(sec, "DevOpen", "Bool", 1, nullptr, colourPoll(DevOpenPanel), false);
    VActive = FVars.AddItem(sec, "Active", "Bool", 1, nullptr, colourPoll(ActivePanel), false);
    VValid = FVars.AddItem(sec, "Valid", "Bool", 1, nullptr, colourPoll(ValidPanel), false);
    VLength = FVars.AddItem(sec, "Length", "Int", 1, nullptr, numberPoll(LengthPanel), false);
    VLost = FVars.AddItem(sec, "Lost", "Int", 1, nullptr, numberPoll(LostPanel), false);
    VRate = FVars.AddItem(sec, "Rate", "Int", 1, nullptr, numberPoll(RatePanel), false);
}

int TNXGF7_Comms::CycleSizeValue(int itemIndex) const {
    if (itemIndex < 0) itemIndex = 0;
    if (itemIndex > CycleSize->Count() - 1) itemIndex = CycleSize->Count() - 1;
    bool ok = false;
    const int n = CycleSize->ItemText(itemIndex).trimmed().toInt(&ok);
    return ok ? n : 1;
}

int TNXGF7_Comms::CycleSizeItem(int value) const {
    int a = value;
    if (a < 1) a = 1;
    if (a > 15) a = 15;
    for (int i = 0; i < CycleSize->Count(); ++i) {
        bool ok = false;
        int n = CycleSize->ItemText(i).trimmed().toInt(&ok);
        if (!ok) n = i;
        if (n >= a) return i;
    }
    return 1;
}

void TNXGF7_Comms::PortClick() { SetInt(VPort, Port->GetItemIndex()); }
void TNXGF7_Comms::BaudClick() { SetInt(VBaud, Baud->GetItemIndex()); }
void TNXGF7_Comms::CycleSizeClick() { SetInt(VCycleSize, CycleSizeValue(CycleSize->GetItemIndex())); }
void TNXGF7_Comms::MuxOrderClick() { SetInt(VMuxOrder, MuxOrder->GetItemIndex()); }
void TNXGF7_Comms::AdvancedCheckBoxClick() { SetBool(VAdvanced, AdvancedCheckBox->isChecked()); }
void TNXGF7_Comms::OpenCheckBoxClick() { SetBool(VReqOpen, OpenCheckBox->isChecked()); }

void TNXGF7_Comms::SensorSizeComboBoxCloseUp() {
    // With nothing chosen there is no size to ask for.
    const int i = SensorSizeComboBox->currentIndex();
    if (i >= 0) SetInt(VReqMuxSize, i + kFirstMuxSize);
}

void TNXGF7_Comms::AdvancedPoll() {
    const bool b = GetBool(VAdvanced);
    if (AdvancedCheckBox->isChecked() != b) AdvancedCheckBox->setChecked(b);
    MuxOrder->setVisible(b);
    SensorSizeGroupBox->setVisible(b);
}

void TNXGF7_Comms::ReqMuxSizePoll() {
    if (SensorSizeComboBox->DroppedDown()) return;
    const int size = GetInt(VReqMuxSize);
    if (SensorSizeComboBox->currentIndex() + kFirstMuxSize == size) return;
    const bool inList = size >= kFirstMuxSize && size <= kLastMuxSize;
    SensorSizeComboBox->setCurrentIndex(inList ? size - kFirstMuxSize : -1);
}

void TNXGF7_Comms::UpdateFromShare() {
    const int i = Port->GetItemIndex();
    OptionPageControl->setCurrentIndex(i == 9 ? 2 : (i >= 1 && i <= 8 ? 1 : 0));
}
