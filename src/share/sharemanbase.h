// The process's share manager: registers every shared variable, joins the named group (block
// "Mem"+GrpName of 1032 bytes: master-present byte, slave count, ring write index, 1024-entry
// change ring), allocates blocks as master or slave and runs the poll that dispatches changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "share/shareindex.h"

class MemIniFile;
class MainLoop;
class ShmMutex;
class ShmObject;
class TIPThread;
class TShareVarBase;

class TShareManBase {
  public:
    static constexpr int RingSize = 1024;
    static constexpr int GroupBlockSize = 1032;

    // Process-wide instance, created on first use.
    static TShareManBase* GetShareManBase();
    // The instance if it exists, without creating one.
    static TShareManBase* Existing();

    ~TShareManBase();

    void DoRegisterAdd(TShareVarBase* var);
    void DoRegisterRemove(TShareVarBase* var);
    int GetRegisterCount() const { return static_cast<int>(FVars.size()); }
    // The registered variable at that position (registration order), or null.
    TShareVarBase* GetRegistered(int index) const {
        return index >= 0 && index < GetRegisterCount() ? FVars[static_cast<size_t>(index)] : nullptr;
    }

    bool GetActive() const;
    void SetActive(bool active);
    bool GetMaster() const { return FMaster; }
    void SetMaster(bool master);
    const std::string& GetGrpName() const { return FGrpName; }
    void SetGrpName(const std::string& name);
    const std::string& GetFileName() const { return FFileName; }
    void SetFileName(const std::string& name) { FFileName = name; }
    bool GetDirty() const { return FDirty; }
    void SetDirty(bool dirty) { FDirty = dirty; }
    int GetSlaveCount() const;
    bool GetMasterPresent() const;
    // A master is present and has finished starting (its first poll tick flushed its start
    // values). Slaves write settings only from then on, or their values may be overwritten.
    bool GetMasterReady() const;
    // Poll ticks the present master has completed (0 without a master, or from a master that
    // does not count them). Two more than seen after a write mean the master has dispatched it:
    // its handlers have run.
    uint32_t GetMasterPolls() const;

    // A slave that only attaches to what a master made: activation and allocation open existing
    // objects and create none, so a lookup of a name nobody registered leaves nothing behind.
    // Without the group objects activation fails; a variable without a block stays unallocated
    // (ID 0). Ignored while active; a master cannot attach only (its activation fails).
    void SetAttachOnly(bool attachOnly);
    bool GetAttachOnly() const { return FAttachOnly; }
    // Why the last activation failed: the errno of the object that could not be opened (ENOENT:
    // it does not exist) and that object's name, as in /dev/shm.
    int GetOpenErrno() const { return FOpenErrno; }
    const std::string& GetOpenObject() const { return FOpenObject; }

    // The variables registered here, one entry per distinct block (section, name, type, count),
    // in registration order. A master publishes them on activation ("Idx" + GrpName).
    std::vector<TShareIndexEntry> GetRegisteredIndex() const;
    // While active: the set the present master published. False when there is none, or it is
    // left over from another master (an older one that publishes nothing).
    bool ReadMasterIndex(std::vector<TShareIndexEntry>& entries);

    // Posts the sender's ID into the change ring (called by WriteUnLock).
    void DoSignalChange(TShareVarBase* sender);

    void LoadIni();
    void LoadIni(MemIniFile& file);
    void SaveIni();
    void SaveIni(MemIniFile& file);
    int TestIni();
    int TestIni(MemIniFile& file);
    // The saveable variables whose value differs from file, as "Section Name", in registration
    // order: what TestIni counts.
    std::vector<std::string> TestIniNames(MemIniFile& file);
    void SaveAll(const std::string& name);
    void SaveAll(MemIniFile& file);

    // The poll tick: change dispatch, then flush and poll of every variable.
    void DoPoll(void* sender);
    // Change dispatch. May be called again from inside a handler (a shut-down that carries out
    // the changes already delivered); the outer call then stops where the inner one ended.
    void DoPoll1();
    void DoPoll2();

    void DoSignalActiveChange();
    void DoSignalMasterChange();

    // The loop the polling timer runs on; defaults to MainLoop::Current().
    void SetLoop(MainLoop* loop) { FLoop = loop; }
    TIPThread* GetPollThread() const { return FThread.get(); }

    // Pause between stopping the poll and releasing the blocks on deactivation (default 1000 ms);
    // tests and short-lived tools shorten it.
    static void SetDeactivatePause(uint32_t ms);
    static uint32_t GetDeactivatePause();

    std::function<void(void* theSender, int theID)> OnMonitor;

  private:
    TShareManBase();

    int ReadWriteIndex() const;
    void StoreWriteIndex(int index);
    bool LockGroup();
    void UnlockGroup(bool held);
    // Clears traces of processes that died while attached (master-present byte, slave count).
    void Reconcile();
    void MaybeReconcile();
    uint32_t NowMs() const;
    void DestroyIfUnused();
    // Master activation, group lock held: publishes GetRegisteredIndex().
    void WriteIndex();

    std::string FGrpName = "Grp";
    bool FMaster = false;
    std::vector<TShareVarBase*> FVars;
    bool FDirty = false;
    uint8_t* FBlock = nullptr;
    int FReadIndex = 0;
    std::array<uint8_t, RingSize> FLocalRing{};
    std::unique_ptr<ShmMutex> FMutex;
    std::unique_ptr<ShmObject> FMapping;
    std::unique_ptr<TIPThread> FThread;
    std::string FFileName = "ZT7.INI";
    std::array<std::vector<TShareVarBase*>, 256> FLookup;
    bool FRebuild = false;
    MainLoop* FLoop = nullptr;
    // Who is attached, kept beside the group block so a crashed process can be told from a live
    // one.
    std::unique_ptr<ShmObject> FOwners;
    uint32_t FGeneration = 0;
    uint32_t FLastReconcile = 0;
    bool FInPoll = false;
    bool FDeletePosted = false;
    bool FAttachOnly = false;
    int FOpenErrno = 0;
    std::string FOpenObject;
};
