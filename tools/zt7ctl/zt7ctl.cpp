// zt7ctl: a command-line slave of the shared variables. Attaches to the running driver's group
// without creating anything, lists its variables, reads, writes or watches one, or sends a Status
// command.
#include <algorithm>
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/app/settingrules.h"
#include "lookup.h"
#include "platform/nativeloop.h"
#include "platform/shm.h"
#include "platform/signals.h"
#include "share/sharemanbase.h"
#include "share/sharevarpoly.h"
#include "usage.h"

namespace {

int Fail(int code, const std::string& msg) {
    std::fprintf(stderr, "zt7ctl: %s\n", msg.c_str());
    return code;
}

bool ParseLong(const std::string& s, long long& v) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = s.size() > 2 && (s.compare(0, 2, "0x") == 0 || s.compare(0, 2, "0X") == 0);
    v = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == 0;
}

bool ParseDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == 0 && std::isfinite(v);
}

// Element i as text: the shortest that reads back as the same value.
std::string ElementText(TShareVarBase* v, int i) {
    const std::string t = v->GetVarType();
    if (t == "Boo") return v->GetValueBoolA(i) ? "1" : "0";
    if (t == "Int") return std::to_string(v->GetValueIntA(i));
    if (t == "Flo") return SettingNumberText(static_cast<double>(v->GetValueFloatA(i)), true);
    return SettingNumberText(v->GetValueDoubleA(i), false);
}

std::string ValueText(TShareVarBase* v) {
    std::string out;
    for (int i = 0; i < v->GetVarCount(); ++i)
        out += (i ? " " : "") + ElementText(v, i);
    return out;
}

// Element i as a number, for the settings' rules.
double ElementValue(TShareVarBase* v, int i) {
    const std::string t = v->GetVarType();
    if (t == "Boo") return v->GetValueBoolA(i) ? 1 : 0;
    if (t == "Int") return v->GetValueIntA(i);
    if (t == "Flo") return static_cast<double>(v->GetValueFloatA(i));
    return v->GetValueDoubleA(i);
}

// Stores the text through the plain setter of the variable's type; false when it is not a value
// of that type.
bool WriteValue(TShareVarBase* v, int index, const std::string& text) {
    const std::string t = v->GetVarType();
    if (t == "Boo") {
        if (text == "1" || text == "true")
            v->SetValueBoolA(index, true);
        else if (text == "0" || text == "false")
            v->SetValueBoolA(index, false);
        else
            return false;
        return true;
    }
    if (t == "Int") {
        long long n = 0;
        if (!ParseLong(text, n) || n < INT32_MIN || n > INT32_MAX) return false;
        v->SetValueIntA(index, static_cast<int32_t>(n));
        return true;
    }
    double d = 0;
    if (!ParseDouble(text, d)) return false;
    if (t == "Flo") {
        if (std::fabs(d) > 3.4028234663852886e38) return false;
        v->SetValueFloatA(index, static_cast<float>(d));
    } else {
        v->SetValueDoubleA(index, d);
    }
    return true;
}

std::string NoDriverText() {
    std::string ns = ShmObject::Namespace();
    const char* env = std::getenv("ZT7_SHM_NAMESPACE");
    if (!env || !*env) ns += ", the default";
    return "no ZT7_DRIVER running for this user (ZT7_SHM_NAMESPACE=" + ns + ")";
}

struct Options {
    std::vector<std::string> args;
    int elements = 0; // 0: as the driver registered it
    int changes = 0;  // watch: 0 without limit
    int index = 0;
    double timeout = -1;
    bool wait = false;
    bool settings = false; // list: the saved settings only
};

// What the command acts on, once looked up.
struct Target {
    std::string cmd;
    TCtlRequest request;
    std::string value;
    const TSettingRule* rule = nullptr;
};

// What a run is waiting for, in order.
enum Phase {
    phReady, // the driver to finish its start-up
    phWatch, // watch: changes, until the count or the time-out
    phEcho,  // our own change to come back through the ring
    phPolls, // set: two driver polls, so its handlers have seen the change
    phTaken, // status --wait: the counter written back to 0
    phActed, // status --wait: the driver's poll that acted on it to end
};

// Everything after attaching to a present driver: wait until it has started, then act. `v` is the
// variable acted on; `all` holds every variable attached (list prints them), `gate` the Bool that
// switches the setting's rule, if any.
int Run(MainLoop& loop, const Options& o, const Target& t, TShareManBase* man, TShareVarBase* v,
        const std::vector<TShareVarBase*>& all, TShareVarBase* gate) {
    const std::string& cmd = t.cmd;
    const std::string what = v->GetSecName() + " " + v->GetVarName();
    Phase phase = phReady;
    int changes = 0;
    uint32_t pollsMark = 0;
    std::string written, last;
    const bool terminate = cmd == "status" && v->GetVarName() == "Terminate";

    // Returns a code to end with, or -1 to keep waiting.
    auto act = [&]() -> int {
        if (cmd == "list") {
            size_t w[3] = {0, 0, 0};
            for (TShareVarBase* x : all) {
                w[0] = std::max(w[0], x->GetSecName().size());
                w[1] = std::max(w[1], x->GetVarName().size());
                w[2] = std::max(w[2], TShareIndex::TypeNameOf(x->GetVarType()).size());
            }
            for (TShareVarBase* x : all)
                std::printf("%-*s %-*s %-*s %3d %s\n", static_cast<int>(w[0]),
                            x->GetSecName().c_str(), static_cast<int>(w[1]),
                            x->GetVarName().c_str(), static_cast<int>(w[2]),
                            TShareIndex::TypeNameOf(x->GetVarType()).c_str(), x->GetVarCount(),
                            x->GetID() ? ValueText(x).c_str() : "-");
            return exOk;
        }
        if (v->GetID() == 0)
            return Fail(exUnknownVar, "ZT7_DRIVER has no variable " + what + " " +
                                          TShareIndex::TypeNameOf(v->GetVarType()) + " with " +
                                          std::to_string(v->GetVarCount()) + " element(s)");
        if (cmd == "get") {
            std::printf("%s\n", ValueText(v).c_str());
            return exOk;
        }
        if (cmd == "watch") {
            // The value now, then each value it changes to.
            last = ValueText(v);
            std::printf("%s\n", last.c_str());
            std::fflush(stdout);
            phase = phWatch;
        } else if (cmd == "set") {
            if (!WriteValue(v, o.index, t.value))
                return Fail(exBadInput, "bad value '" + t.value + "' for type " +
                                            TShareIndex::TypeNameOf(v->GetVarType()));
            written = ElementText(v, o.index);
            phase = phEcho;
        } else if (cmd == "status") {
            v->SetValueInt(v->GetValueInt() + 1);
            phase = phEcho;
        }
        return -1;
    };
    // set: the value as the driver left it, after its handlers have run, and what it works with.
    auto readBack = [&]() -> int {
        const std::string now = ElementText(v, o.index);
        const bool gateOn = !gate || gate->GetValueBool();
        if (now != written) {
            std::string msg =
                what + ": wrote " + written + " but the driver holds " + now + ": not kept";
            if (t.rule) msg += " (valid " + t.rule->ValidText() + ")";
            return Fail(exNotKept, msg);
        }
        if (t.rule && o.index == 0 && v->GetVarCount() == 1) {
            const double stored = ElementValue(v, 0);
            const double effect = t.rule->InEffect(stored, gateOn);
            const bool same = t.rule->Single
                                  ? static_cast<float>(effect) == static_cast<float>(stored)
                                  : effect == stored;
            if (!same) return Fail(exNotInEffect, t.rule->Explain(t.value, effect, gateOn));
        }
        return exOk;
    };
    // The first outcome stands: later events of the same tick change nothing.
    bool finished = false;
    auto finish = [&](int code) {
        if (finished) return;
        finished = true;
        loop.Quit(code);
    };
    auto step = [&]() {
        if (phase == phReady) {
            if (!man->GetMasterReady()) return;
            const int r = act();
            if (r >= 0) finish(r);
        } else if (phase == phPolls && man->GetMasterPolls() - pollsMark >= 2) {
            finish(readBack());
        } else if (phase == phTaken && v->GetValueInt() == 0) {
            // The driver writes the counter back to 0 just before it acts, within one poll. A
            // driver that does not count its polls gives nothing more to wait for.
            pollsMark = man->GetMasterPolls();
            phase = phActed;
            if (pollsMark == 0) finish(exOk);
        } else if (phase == phActed && man->GetMasterPolls() != pollsMark) {
            finish(exOk);
        }
    };

    v->OnChange = [&](TShareVarBase* s) {
        if (finished) return;
        if (cmd == "watch") {
            if (phase != phWatch) return;
            // A write of the value it already had is no change to show.
            const std::string now = ValueText(s);
            if (now == last) return;
            last = now;
            std::printf("%s\n", now.c_str());
            std::fflush(stdout);
            if (o.changes && ++changes >= o.changes) finish(exOk);
            return;
        }
        if (phase == phEcho) {
            // Our own change is back: the driver has had the same chance to see it.
            if (cmd == "status" && !o.wait) {
                finish(exOk);
            } else if (cmd == "status") {
                phase = phTaken;
            } else if (man->GetMasterPolls() == 0) {
                // No count of the driver's polls to go by: trust the delivery.
                finish(readBack());
            } else {
                pollsMark = man->GetMasterPolls();
                phase = phPolls;
            }
        }
        step();
    };
    // The driver leaves: nothing more will be delivered. A Terminate waited for is done.
    v->OnPoll = [&](TShareVarBase*) {
        if (finished) return;
        if (!man->GetMasterPresent()) {
            finish(terminate && o.wait && phase != phReady ? exOk : exNoDriver);
            return;
        }
        step();
    };

    if (man->GetMasterReady()) {
        const int r = act();
        if (r >= 0) return r;
    }
    SignalWatch signals;
    signals.Start(loop, [&](int) { finish(exOk); });
    int timer = 0;
    if (o.timeout >= 0) {
        const double ms = std::min(o.timeout * 1000.0, 2147483647.0);
        timer = loop.AddTimer(static_cast<uint32_t>(std::max(ms, 1.0)), [&] { finish(exTimeout); });
    }
    int rc = loop.Run();
    if (timer) loop.RemoveTimer(timer);
    if (rc == exTimeout) {
        if (cmd == "watch" && !o.changes)
            rc = exOk;
        else if (phase == phReady)
            Fail(rc, "timed out waiting for the driver to finish starting");
        else if (cmd == "watch")
            Fail(rc, "timed out before " + std::to_string(o.changes) + " changes");
        else if (phase == phTaken || phase == phActed)
            Fail(rc, "timed out waiting for the driver to carry the command out");
        else if (phase == phPolls)
            Fail(rc, "timed out waiting for the driver to handle the change");
        else
            Fail(rc, "timed out waiting for the change to be delivered");
    } else if (rc == exNoDriver) {
        Fail(rc, phase == phTaken || phase == phActed
                     ? "ZT7_DRIVER stopped before carrying the command out"
                     : "ZT7_DRIVER stopped");
    }
    return rc;
}

// Attaches to the running driver's group without creating anything and takes its list of
// variables. exOk, or the code of a message already printed.
int Attach(TShareManBase* man, std::vector<TShareIndexEntry>& entries, bool& haveIndex) {
    man->SetAttachOnly(true);
    man->SetActive(true);
    if (!man->GetActive()) {
        if (man->GetOpenErrno() == ENOENT) return Fail(exNoDriver, NoDriverText());
        return Fail(exNoDriver, "cannot open " + man->GetOpenObject() + ": " +
                                    std::strerror(man->GetOpenErrno()));
    }
    int rc = exOk;
    if (!man->GetMasterPresent())
        rc = Fail(exNoDriver, NoDriverText());
    else
        haveIndex = man->ReadMasterIndex(entries);
    man->SetActive(false);
    return rc;
}

// Parses "--name VALUE" and "--name=VALUE" at args[i]; 1 taken, 0 not this option, -1 no value.
int OptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                std::string& value) {
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size()) return -1;
        value = args[++i];
        return 1;
    }
    if (a.rfind(name + "=", 0) == 0) {
        value = a.substr(name.size() + 1);
        return 1;
    }
    return 0;
}

bool LooksLikeOption(const std::string& a) {
    // "-5" and "-.5" are values.
    return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.';
}

// -1 to go on, else the exit code.
int ParseOptions(const std::vector<std::string>& args, Options& o) {
    bool positionalOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (positionalOnly || !LooksLikeOption(a)) {
            o.args.push_back(a);
            continue;
        }
        std::string val;
        long long n = 0;
        int r = 0;
        if (a == "--") {
            positionalOnly = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(CtlUsage().c_str(), stdout);
            return exOk;
        } else if (a == "-V" || a == "--version") {
            std::printf("zt7ctl %s\n", ZT7_VERSION_TEXT);
            return exOk;
        } else if (a == "--wait") {
            o.wait = true;
        } else if (a == "--settings") {
            o.settings = true;
        } else if ((r = OptionValue(args, i, "--changes", val)) != 0) {
            if (r < 0 || !ParseLong(val, n) || n < 1 || n > INT_MAX)
                return Fail(exUsage, "--changes needs a positive number");
            o.changes = static_cast<int>(n);
        } else if ((r = OptionValue(args, i, "--elements", val)) != 0) {
            if (r < 0 || !ParseLong(val, n) || n < 1 || n > 128)
                return Fail(exUsage, "--elements needs a number 1..128");
            o.elements = static_cast<int>(n);
        } else if ((r = OptionValue(args, i, "--index", val)) != 0) {
            if (r < 0 || !ParseLong(val, n) || n < 0 || n > 127)
                return Fail(exUsage, "--index needs a number 0..127");
            o.index = static_cast<int>(n);
        } else if ((r = OptionValue(args, i, "--timeout", val)) != 0) {
            double s = 0;
            if (r < 0 || !ParseDouble(val, s) || s < 0)
                return Fail(exUsage, "--timeout needs a number of seconds");
            o.timeout = s;
        } else if (a == "--count" || a.rfind("--count=", 0) == 0) {
            return Fail(exUsage, "--count had two meanings and is gone: --changes N stops watch "
                                 "after N changes, --elements N gives the element count");
        } else {
            return Fail(exUsage, "unknown option " + a + " (see --help)");
        }
    }
    return -1;
}

// Reads the command words into t; -1 to go on, else the exit code.
int ParseCommand(const Options& o, Target& t) {
    const std::vector<std::string>& a = o.args;
    t.cmd = a[0];
    TCtlRequest& q = t.request;
    if (t.cmd == "list") {
        if (a.size() > 2) return Fail(exUsage, "usage: zt7ctl list [SECTION]");
        if (a.size() == 2) q.Section = a[1];
    } else if (t.cmd == "get" || t.cmd == "watch") {
        if (a.size() < 3 || a.size() > 5)
            return Fail(exUsage, "usage: zt7ctl " + t.cmd + " SECTION NAME [TYPE [COUNT]]");
        q.Section = a[1];
        q.Name = a[2];
        size_t next = 3;
        if (a.size() > 3) {
            long long n = 0;
            if (!(q.Type = NormaliseTypeName(a[3])).empty())
                next = 4;
            else if (!ParseLong(a[3], n) || a.size() > 4)
                return Fail(exBadInput, "unknown type '" + a[3] + "' (Bool, Int, Float or Double)");
        }
        if (next < a.size()) {
            long long n = 0;
            if (!ParseLong(a[next], n) || n < 1 || n > 128)
                return Fail(exBadInput, "COUNT must be 1..128");
            q.Count = static_cast<int>(n);
            if (next + 1 != a.size())
                return Fail(exUsage, "usage: zt7ctl " + t.cmd + " SECTION NAME [TYPE [COUNT]]");
        }
    } else if (t.cmd == "set") {
        if (a.size() == 4 && !NormaliseTypeName(a[3]).empty())
            return Fail(exUsage, "set needs a VALUE: zt7ctl set SECTION NAME [TYPE] VALUE");
        if (a.size() != 4 && a.size() != 5)
            return Fail(exUsage, "usage: zt7ctl set SECTION NAME [TYPE] VALUE");
        q.Section = a[1];
        q.Name = a[2];
        if (a.size() == 5 && (q.Type = NormaliseTypeName(a[3])).empty())
            return Fail(exBadInput, "unknown type '" + a[3] + "' (Bool, Int, Float or Double)");
        t.value = a.back();
    } else if (t.cmd == "status") {
        if (a.size() != 2)
            return Fail(exUsage,
                        "usage: zt7ctl status CMD [--wait]; CMD is one of " + CtlCommandNames());
        // Only the driver's commands: a counter nobody acts on is no command.
        int n = 0;
        const TCtlCommand* cmds = CtlCommands(n);
        for (int i = 0; i < n && q.Name.empty(); ++i)
            if (strcasecmp(a[1].c_str(), cmds[i].Name) == 0) q.Name = cmds[i].Name;
        if (q.Name.empty())
            return Fail(exUnknownVar,
                        "ZT7_DRIVER has no command '" + a[1] + "'; commands: " + CtlCommandNames());
        q.Section = "Status";
        q.Type = "Int";
        q.Count = 1;
    } else {
        return Fail(exUsage, "unknown command '" + t.cmd + "' (see --help)");
    }
    if (o.elements) {
        if (q.Count && q.Count != o.elements) return Fail(exUsage, "COUNT and --elements disagree");
        q.Count = o.elements;
    }
    if (q.Count && o.index >= q.Count)
        return Fail(exBadInput, "--index outside the variable's elements");
    if (o.wait && t.cmd != "status") return Fail(exUsage, "--wait goes with status only");
    if (o.changes && t.cmd != "watch") return Fail(exUsage, "--changes goes with watch only");
    if (o.settings && t.cmd != "list") return Fail(exUsage, "--settings goes with list only");
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    int rc = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), o);
    if (rc >= 0) return rc;
    if (o.args.empty()) {
        std::fputs(CtlUsage().c_str(), stderr);
        return exUsage;
    }
    Target t;
    if ((rc = ParseCommand(o, t)) >= 0) return rc;
    if (o.timeout < 0 && t.cmd != "watch") o.timeout = 5;

    // Nothing of ours runs between ticks, so deactivation needs no grace pause.
    TShareManBase::SetDeactivatePause(0);
    NativeLoop loop;
    MainLoop::SetCurrent(&loop);
    TShareManBase* man = TShareManBase::GetShareManBase();
    std::vector<TShareIndexEntry> entries;
    bool haveIndex = false;
    rc = Attach(man, entries, haveIndex);

    // What to attach to: the driver's own spelling, type and count.
    std::vector<TShareIndexEntry> wanted;
    TCtlRequest& q = t.request;
    if (rc == exOk && t.cmd == "list") {
        if (!haveIndex) {
            rc = Fail(exUnknownVar, "this ZT7_DRIVER publishes no list of its variables (it is "
                                    "older than this zt7ctl)");
        } else {
            wanted = EntriesOfSection(entries, q.Section);
            const bool anyInSection = !wanted.empty();
            if (o.settings)
                wanted.erase(std::remove_if(wanted.begin(), wanted.end(),
                                            [](const TShareIndexEntry& e) { return !e.Saveable; }),
                             wanted.end());
            if (anyInSection && wanted.empty()) {
                rc = Fail(exUnknownVar, "ZT7_DRIVER keeps no settings in section " + q.Section);
            } else if (wanted.empty()) {
                std::string sections;
                for (const TShareIndexEntry& e : entries)
                    if (sections.find(" " + e.SecName + ",") == std::string::npos)
                        sections += " " + e.SecName + ",";
                sections.pop_back();
                rc = Fail(exUnknownVar,
                          "ZT7_DRIVER has no section " + q.Section + "; it has" + sections);
            }
        }
    } else if (rc == exOk && haveIndex) {
        std::string error;
        if (const TShareIndexEntry* e = FindVariable(entries, q, error)) {
            wanted.push_back(*e);
            q.Section = e->SecName;
            q.Name = e->VarName;
            q.Type = e->TypeName;
            q.Count = e->Count;
            if (o.index >= q.Count)
                rc = Fail(exBadInput, "--index outside the variable's " + std::to_string(q.Count) +
                                          " element(s)");
        } else {
            rc = Fail(exUnknownVar, error);
        }
    } else if (rc == exOk) {
        // A driver without a list: the names as given; a wrong one finds no block and stays
        // unallocated.
        if (q.Type.empty())
            rc = Fail(exUsage, "this ZT7_DRIVER publishes no list of its variables: give the TYPE");
        wanted.push_back({q.Section, q.Name, q.Type, q.Count ? q.Count : 1, false});
    }
    if (rc == exOk && t.cmd == "set") t.rule = FindSettingRule(q.Section, q.Name);

    if (rc == exOk) {
        TShareVarPoly poly;
        std::vector<TShareVarBase*> all;
        for (const TShareIndexEntry& e : wanted)
            all.push_back(
                poly.AddItem(e.SecName, e.VarName, e.TypeName, e.Count, nullptr, nullptr, false));
        TShareVarBase* gate = nullptr;
        if (t.rule && !t.rule->Gate.empty()) {
            std::string ignored;
            if (FindVariable(entries, {q.Section, t.rule->Gate, "Bool", 1}, ignored))
                gate = poly.AddItem(q.Section, t.rule->Gate, "Bool", 1, nullptr, nullptr, false);
        }
        man->SetActive(true);
        if (!man->GetActive() || !man->GetMasterPresent())
            rc = Fail(exNoDriver, NoDriverText());
        else
            rc = Run(loop, o, t, man, all.front(), all, gate);
        for (TShareVarBase* v : all) {
            v->OnChange = nullptr;
            v->OnPoll = nullptr;
        }
        man->SetActive(false);
    } else {
        delete man; // nothing registered: nothing else frees it
    }
    MainLoop::SetCurrent(nullptr);
    return rc;
}
