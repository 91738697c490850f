// The group block, its change ring and the variables' blocks as a process finds them after
// another one wrote garbage into them: before it attaches (left over from a broken session) and
// between its poll ticks (a faulty or hostile peer). Attaching, polling, reading, writing and
// leaving must hold up as slave and as master, and a value read must be the one in the block.
//
// Input: the first byte picks the role; then steps, each a byte whose low bits choose: garbage
// into the group block or the side object of who is attached (offset and bytes), into a
// variable's block, a plain write of a variable, poll ticks, or leaving and attaching again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzzenv.h"
#include "platform/manualloop.h"
#include "platform/shm.h"
#include "share/sharemanbase.h"
#include "share/sharevarbase.h"
#include "share/sharevarpoly.h"

namespace {

struct VarSpec {
    const char* sec;
    const char* name;
    const char* type;
    int count;
};
// Types and sizes of every kind, and one name twice (two variables sharing a block).
constexpr VarSpec kVars[] = {
    {"Comm", "Port", "Int", 1},        {"Sense", "Level", "Float", 1},
    {"Grapher0", "Data", "Float", 64}, {"Calib", "Flags", "Bool", 4},
    {"Edge", "Gains", "Double", 2},    {"Comm", "Port", "Int", 1},
    {"Status", "Save", "Int", 1},
};

volatile double gSink;

// Every element read must be what the block holds (a slave has no values of its own pending).
void ReadAll(TShareVarBase* v, bool check) {
    const std::string type = v->GetVarType();
    for (int i = 0; i < v->GetVarCount(); ++i) {
        double got = 0;
        uint8_t bytes[8] = {};
        if (type == "Boo") {
            const bool b = v->GetValueBoolA(i);
            got = b;
            std::memcpy(bytes, &b, sizeof b);
        } else if (type == "Int") {
            const int32_t x = v->GetValueIntA(i);
            got = x;
            std::memcpy(bytes, &x, sizeof x);
        } else if (type == "Flo") {
            const float x = v->GetValueFloatA(i);
            got = x;
            std::memcpy(bytes, &x, sizeof x);
        } else if (type == "Dou") {
            const double x = v->GetValueDoubleA(i);
            got = x;
            std::memcpy(bytes, &x, sizeof x);
        } else {
            std::abort(); // a type this target does not know
        }
        gSink = got;
        const uint8_t* share = v->ShareValuePtr(i);
        if (check && share && type != "Boo" &&
            std::memcmp(bytes, share, static_cast<size_t>(v->SizeOfValue())) != 0)
            std::abort();
    }
}

void Garbage(uint8_t* block, size_t size, fuzzenv::Reader& in) {
    const size_t at = in.Raw<uint16_t>() % size;
    const size_t n = 1 + in.Byte() % 16;
    for (size_t i = 0; i < n && at + i < size; ++i)
        block[at + i] = in.Byte();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzenv::Reader in(data, size);
    fuzzenv::ClearShm();
    const bool master = in.Byte() & 1;
    ManualLoop loop(1000);
    MainLoop::SetCurrent(&loop);
    TShareManBase::SetDeactivatePause(0);
    {
        // The other process's view of the blocks: the same objects, mapped here as well.
        auto group = ShmObject::Open("MemGrp", TShareManBase::GroupBlockSize);
        auto owners = ShmObject::Open("OwnGrp", 4096);
        if (!group || !owners) std::abort();
        TShareVarPoly vars;
        std::vector<TShareVarBase*> list;
        int changes = 0;
        for (const VarSpec& s : kVars)
            list.push_back(vars.AddItem(
                s.sec, s.name, s.type, s.count,
                [&](TShareVarBase* v) {
                    ++changes;
                    ReadAll(v, !master);
                },
                [&](TShareVarBase* v) { ReadAll(v, false); }, false));
        TShareManBase* man = TShareManBase::GetShareManBase();
        man->SetMaster(master);

        auto varBlock = [&](int i) {
            return ShmObject::Open(list[i]->BlockName("Grp"),
                                   2 + list[i]->SizeOfValue() * list[i]->GetVarCount());
        };
        // Left over before we attach.
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            if (op == 0xFF) break;
            if (op & 1) {
                Garbage(group->Data(), group->Size(), in);
            } else if (op & 2) {
                Garbage(owners->Data(), owners->Size(), in);
            } else {
                auto b = varBlock(in.Byte() % static_cast<int>(list.size()));
                if (b) Garbage(b->Data(), b->Size(), in);
            }
        }
        man->SetActive(true);
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            switch (op & 7) {
            case 0:
                Garbage(group->Data(), group->Size(), in);
                break;
            case 1: { // a change posted under garbage ids
                uint8_t* g = group->Data();
                const int w = (g[4] | g[5] << 8) % TShareManBase::RingSize;
                g[8 + w] = in.Byte();
                g[4] = static_cast<uint8_t>((w + 1) % TShareManBase::RingSize);
                g[5] = static_cast<uint8_t>(((w + 1) % TShareManBase::RingSize) >> 8);
                g[6] = g[7] = 0;
                break;
            }
            case 2:
                Garbage(owners->Data(), owners->Size(), in);
                break;
            case 3: {
                auto b = varBlock(in.Byte() % static_cast<int>(list.size()));
                if (b) Garbage(b->Data(), b->Size(), in);
                break;
            }
            case 4: {
                TShareVarBase* v = list[in.Byte() % list.size()];
                const int i = in.Byte() % v->GetVarCount();
                v->SetValueIntA(i, in.Raw<int32_t>());
                v->SetValueFloatA(i, in.Raw<float>());
                v->SetValueBoolA(i, in.Byte() & 1);
                v->SetValueDoubleA(i, in.Raw<double>());
                break;
            }
            case 5:
                loop.Advance(50u * (1 + in.Byte() % 40));
                break;
            case 6:
                man->SetActive(false);
                man->SetActive(true);
                break;
            default:
                for (TShareVarBase* v : list)
                    ReadAll(v, false);
                break;
            }
        }
        loop.Advance(1100);
        // Leaving must leave the block as another process expects: not present as master, and
        // counted no more as slave.
        const uint8_t slavesBefore = group->Data()[1];
        const bool wasMaster = man->GetActive() && man->GetMaster();
        const bool active = man->GetActive();
        man->SetActive(false);
        if (wasMaster && group->Data()[0] != 0) std::abort();
        if (active && !wasMaster && slavesBefore != 0 && group->Data()[1] != slavesBefore - 1)
            std::abort();
    }
    MainLoop::SetCurrent(nullptr);
    return 0;
}
