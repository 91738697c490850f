#include "panel/status.h"

#include <sys/wait.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "panel/controls.h"
#include "platform/spawn.h"
#include "widgets/colours.h"

using namespace zt7;

TNXGF7_Status::TNXGF7_Status(QWidget* parent, const std::string& exeFolder, const std::string& settingsDir)
    : QWidget(parent), FExeFolder(exeFolder), FSettingsDir(settingsDir) {
    // The presence panel on the left, the Reset button on the right, under the group's title.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    HeartBeatGroup = new QGroupBox(tr("センサー"), this);
    frame->addWidget(HeartBeatGroup);
    auto* row = new QHBoxLayout(HeartBeatGroup);
    row->setContentsMargins(9, 0, 12, 3);
    row->setSpacing(19);
    // Wide enough for either word of the presence display.
    Beat = new ColourPanel(tr("Not Present"), HeartBeatGroup);
    QSize beat = AtLeast(Beat, {105, 18});
    Beat->setText(tr("Present"));
    Beat->setMinimumSize(AtLeast(Beat, beat));
    Beat->setText(QString());
    ResetButton = new QPushButton(tr("Reset"), HeartBeatGroup);
    ResetButton->setMinimumSize(AtLeast(ResetButton, {75, 23}));
    row->addWidget(Beat, 1);
    row->addWidget(ResetButton);
    setMinimumSize(AtLeast(this, {226, 42}));
    QObject::connect(ResetButton, &QPushButton::clicked, this, [this] { ResetButtonClick(); });


    const std::string sec = "Status";
    Save = FVars.AddItem(sec, "Save", "Int", 1, nullptr, nullptr, false);
    Load = FVars.AddItem(sec, "Load", "Int", 1, nullptr, nullptr, false);
    Terminate = FVars.AddItem(sec, "Terminate", "Int", 1, nullptr, nullptr, false);
    Reset = FVars.AddItem(sec, "Reset", "Int", 1, nullptr, nullptr, false);
    HeartBeat = FVars.AddItem(sec, "HeartBeat", "Int", 1, [this](TShareVarBase* v) { HeartBeatChange(v); },
                              [this](TShareVarBase* v) { HeartBeatPoll(v); }, false);
    Dirty = FVars.AddItem(sec, "Dirty", "Bool", 1, [this](TShareVarBase* v) { DirtyChange(v); }, nullptr, false);
    LogRecord = FVars.AddItem(sec, "LogRecord", "Int", 1, nullptr, nullptr, false);
    LogPlay = FVars.AddItem(sec, "LogPlay", "Int", 1, nullptr, nullptr, false);
    LogStop = FVars.AddItem(sec, "LogStop", "Int", 1, nullptr, nullptr, false);
}

TNXGF7_Status::~TNXGF7_Status() = default;

void TNXGF7_Status::StartDriver() {
    std::vector<std::string> args;
    if (!FSettingsDir.empty()) {
        args.push_back("--dir");
        args.push_back(FSettingsDir);
    }
    // A driver that cannot start, or ends badly, is reported at the next tick with its own
    // words, rather than only by the presence display running out.
    auto launch = std::make_unique<WatchedSpawn>();
    if (launch->Start(FExeFolder + "ZT7_DRIVER", args)) {
        FLastDriverPid = launch->Pid();
    } else {
        FLastDriverPid = -1;
        FPendingMessage = QString::fromLocal8Bit(launch->Error().c_str());
    }
    FLaunches.push_back(std::move(launch));  // kept until reaped, a failed start's relay too
}

void TNXGF7_Status::UpdateFromShare() {
    if (!FPendingMessage.isEmpty()) {
        ReportDriver(FPendingMessage);
        FPendingMessage.clear();
    }
    for (auto it = FLaunches.begin(); it != FLaunches.end();) {
        WatchedSpawn& l = **it;
        const bool wasEnded = l.Ended();
        l.Poll();
        if (!wasEnded && l.Ended()) {
            const int st = l.WaitStatus();
            if (!(WIFEXITED(st) && WEXITSTATUS(st) == 0)) {
                QString text = tr("ZT7_DRIVER ended: %1")
                                   .arg(QString::fromLocal8Bit(DescribeWaitStatus(st).c_str()));
                // Its last lines say why.
                const QStringList lines =
                    QString::fromLocal8Bit(l.Output().c_str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (qsizetype i = std::max<qsizetype>(0, lines.size() - 6); i < lines.size(); ++i)
                    text += QLatin1Char('\n') + lines[i];
                ReportDriver(text);
            }
        }
        it = l.Done() ? FLaunches.erase(it) : it + 1;
    }
}

void TNXGF7_Status::ReportDriver(const QString& text) {
    FDriverMessage = text;
    std::fprintf(stderr, "ZT7_Control_En: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (OnDriverMessage) OnDriverMessage(text);
}

void TNXGF7_Status::StopDriver() {
    Increment(Terminate);
    WriteDirty(false);
}

void TNXGF7_Status::RequestSave() { Increment(Save); }
void TNXGF7_Status::RequestLoad() { Increment(Load); }
void TNXGF7_Status::RequestReset() { Increment(Reset); }
void TNXGF7_Status::RequestLogRecord() { Increment(LogRecord); }
void TNXGF7_Status::RequestLogPlay() { Increment(LogPlay); }
void TNXGF7_Status::RequestLogStop() { Increment(LogStop); }
void TNXGF7_Status::ResetButtonClick() { RequestReset(); }

bool TNXGF7_Status::IsDirty() {
    FDirty = GetBool(Dirty);
    return FDirty;
}

void TNXGF7_Status::WriteDirty(bool b) {
    FDirty = b;
    SetBoolX(Dirty, b);
}

void TNXGF7_Status::HeartBeatChange(TShareVarBase*) {
    if (!isEnabled()) return;
    FPresence = 200;
    ShowPresence();
}

void TNXGF7_Status::HeartBeatPoll(TShareVarBase*) {
    if (!isEnabled()) return;
    if (FPresence > 0) --FPresence;
    ShowPresence();
}

void TNXGF7_Status::ShowPresence() {
    if (FPresence > 40) {
        Beat->setText(tr("Present"));
        Beat->SetColour(clRed);
    } else {
        Beat->setText(tr("Not Present"));
        Beat->SetColour(clBtnFace);
    }
}

void TNXGF7_Status::DirtyChange(TShareVarBase*) {
    const bool d = GetBool(Dirty);
    if (d == FDirty) return;
    FDirty = d;
    if (OnDirtyChange) OnDirtyChange(this);
}
