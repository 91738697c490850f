// Status frame: whether the driver is alive (its heartbeat), the Reset button, and every
// command the panel sends to the driver.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "share/sharevarpoly.h"

class QGroupBox;
class QPushButton;
class WatchedSpawn;
namespace zt7 {
class ColourPanel;
}

class TNXGF7_Status : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(TNXGF7_Status)

public:
    // exeFolder: where the driver lives; settingsDir: passed on as --dir when not empty.
    TNXGF7_Status(QWidget* parent, const std::string& exeFolder, const std::string& settingsDir);
    ~TNXGF7_Status() override;

    void StartDriver();
    void StopDriver();
    void RequestSave();
    void RequestLoad();
    void RequestReset();
    void RequestLogRecord();
    void RequestLogPlay();
    void RequestLogStop();
    bool IsDirty();
    void WriteDirty(bool b);
    void ResetButtonClick();
    // Once a second: looks after the drivers this frame started (see OnDriverMessage).
    void UpdateFromShare();

    void ShowPresence();
    // Process id of the last driver started (−1 when the start failed).
    int GetLastDriverPid() const { return FLastDriverPid; }
    int GetPresenceCounter() const { return FPresence; }

    std::function<void(void* theSender)> OnDirtyChange;
    // A driver this frame started could not be started, or ended with an error or a signal:
    // what happened and the driver's last words, at the next tick. An end with status 0 (a
    // second driver leaving the first in charge, or Terminate) says nothing.
    std::function<void(const QString& text)> OnDriverMessage;
    const QString& GetDriverMessage() const { return FDriverMessage; }

    QGroupBox* HeartBeatGroup;
    zt7::ColourPanel* Beat;
    QPushButton* ResetButton;

    TShareVarBase* Save = nullptr;
    TShareVarBase* Load = nullptr;
    TShareVarBase* Terminate = nullptr;
    TShareVarBase* Reset = nullptr;
    TShareVarBase* HeartBeat = nullptr;
    TShareVarBase* Dirty = nullptr;
    TShareVarBase* LogRecord = nullptr;
    TShareVarBase* LogPlay = nullptr;
    TShareVarBase* LogStop = nullptr;

    // The shared variables this frame registered.
    const TShareVarPoly& Vars() const { return FVars; }

private:
    void HeartBeatChange(TShareVarBase* v);
    void HeartBeatPoll(TShareVarBase* v);
    void DirtyChange(TShareVarBase* v);
    void ReportDriver(const QString& text);

    std::string FExeFolder;
    std::string FSettingsDir;
    int FPresence = 0;
    int FLastDriverPid = -1;
    bool FDirty = false;
    std::vector<std::unique_ptr<WatchedSpawn>> FLaunches;
    QString FPendingMessage;
    QString FDriverMessage;
    TShareVarPoly FVars;
};
