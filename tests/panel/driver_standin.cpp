// Stands for ZT7_DRIVER in the panel suite: a separate process that registers the driver's
// variables the panel uses, joins as master (so the panel is a slave, as it always is) and runs
// in virtual time. It answers one command per line on stdin; every answer ends with a line
// starting "ok", after a line "change <Sec>.<Name>" for each change it was told of meanwhile.
//
//   set <Sec>.<Name> <index> <value>   plain write (posts a change)
//   get <Sec>.<Name> <index>           -> ok <value>
//   id <Sec>.<Name>                    -> ok <id in the change ring>
//   advance <ms>                       runs the share manager's poll in virtual time
//   quit                               leaves the shared variables and ends
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "driver_vars.h"
#include "platform/manualloop.h"
#include "share/sharemanbase.h"
#include "share/sharevarpoly.h"

namespace {

void Out(const std::string& s) {
    std::fputs((s + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string ValueText(TShareVarBase* v, int index) {
    char buf[64];
    const std::string t = v->GetVarType();
    if (t == "Boo")
        std::snprintf(buf, sizeof buf, "%d", v->GetValueBoolA(index) ? 1 : 0);
    else if (t == "Int")
        std::snprintf(buf, sizeof buf, "%d", v->GetValueIntA(index));
    else
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v->GetValueFloatA(index)));
    return buf;
}

void Write(TShareVarBase* v, int index, const std::string& text) {
    const std::string t = v->GetVarType();
    if (t == "Boo")
        v->SetValueBoolA(index, std::atoi(text.c_str()) != 0);
    else if (t == "Int")
        v->SetValueIntA(index, static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
    else
        v->SetValueFloatA(index, std::strtof(text.c_str(), nullptr));
}

} // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    ManualLoop loop;
    MainLoop::SetCurrent(&loop);
    TShareManBase::SetDeactivatePause(0);
    std::map<std::string, TShareVarBase*> vars;
    {
        auto poly = std::make_unique<TShareVarPoly>();
        for (const DriverVarDef& d : kDriverVars) {
            const std::string key = std::string(d.sec) + "." + d.name;
            vars[key] = poly->AddItem(
                d.sec, d.name, d.type, d.count, [key](TShareVarBase*) { Out("change " + key); },
                nullptr, false);
        }
        TShareManBase* m = TShareManBase::GetShareManBase();
        m->SetMaster(true);
        m->SetActive(true);
        Out(m->GetActive() && m->GetMaster() ? "ok ready" : "ok failed");

        char buf[512];
        while (std::fgets(buf, sizeof buf, stdin)) {
            std::istringstream in(buf);
            std::string cmd, key;
            in >> cmd;
            if (cmd == "advance") {
                uint32_t ms = 0;
                in >> ms;
                loop.Advance(ms);
                Out("ok");
                continue;
            }
            if (cmd == "quit") break;
            in >> key;
            auto it = vars.find(key);
            if (it == vars.end() || !it->second) {
                Out("ok unknown " + key);
                continue;
            }
            int index = 0;
            if (cmd == "set") {
                std::string value;
                in >> index >> value;
                Write(it->second, index, value);
                Out("ok");
            } else if (cmd == "get") {
                in >> index;
                Out("ok " + ValueText(it->second, index));
            } else if (cmd == "id") {
                Out("ok " + std::to_string(it->second->GetID()));
            } else {
                Out("ok unknown " + cmd);
            }
        }
        m->SetActive(false);
        vars.clear();
        poly.reset();
    }
    MainLoop::SetCurrent(nullptr);
    Out("ok bye");
    return 0;
}
