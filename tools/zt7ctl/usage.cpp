#include "usage.h"

#include <vector>

#include "driver/app/settingrules.h"

namespace {

const TCtlCommand kCommands[] = {
    {"Save", "write the settings to ZT7.INI"},
    {"Load", "read the settings back from ZT7.INI"},
    {"Reset", "restart the scan processing (the untouched levels are learnt again)"},
    {"Terminate", "stop the driver"},
    {"LogRecord", "start recording the raw sensor frames to ZT7.LOG"},
    {"LogPlay", "play ZT7.LOG back in place of the sensor"},
    {"LogStop", "stop recording or playing back"},
};

bool IsCode(const std::string& word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!(c >= '0' && c <= '9') && (static_cast<unsigned char>(c) & 0x80) == 0) return false;
    return true;
}

size_t Columns(const std::string& s) {
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80; // UTF-8: count lead bytes only
    return n;
}

// Appends `text` after a `lead` padded to `width`, wrapped at 78 columns under that width. A code
// ("2", "1–8") stays on the line of the word it names.
void Wrapped(std::string& out, const std::string& lead, size_t width, const std::string& text) {
    std::vector<std::string> units;
    size_t at = 0;
    bool joinNext = false;
    while (at <= text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (joinNext)
            units.back() += " " + word;
        else
            units.push_back(word);
        joinNext = IsCode(word);
        at = end + 1;
    }
    std::string line = lead + std::string(width > lead.size() ? width - lead.size() : 1, ' ');
    bool first = true;
    for (const std::string& u : units) {
        if (!first && Columns(line) + 1 + Columns(u) > 78) {
            out += line + "\n";
            line = std::string(width, ' ');
            first = true;
        }
        line += (first ? "" : " ") + u;
        first = false;
    }
    out += line + "\n";
}

} // namespace

const TCtlCommand* CtlCommands(int& count) {
    count = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);
    return kCommands;
}

std::string CtlCommandNames() {
    std::string s;
    for (const TCtlCommand& c : kCommands)
        s += (s.empty() ? "" : ", ") + std::string(c.Name);
    return s;
}

std::string CtlUsage() {
    std::string u =
        "usage: zt7ctl [options] COMMAND ...\n"
        "\n"
        "Reads and sets the variables of the running ZT7_DRIVER, follows them and sends\n"
        "it commands, as the control panel does.\n"
        "\n"
        "Commands:\n"
        "  list [SECTION] [--settings]\n"
        "      every variable the driver registered, one per line: section, name, type,\n"
        "      element count and current value; with --settings only those the driver\n"
        "      saves in ZT7.INI\n"
        "  get SECTION NAME [TYPE [COUNT]]\n"
        "      print the value (all its elements, space-separated)\n"
        "  set SECTION NAME [TYPE] VALUE\n"
        "      write the value; returns once the driver has handled the change, then\n"
        "      reads it back and says so when the driver holds another value or works\n"
        "      with another (exit status 6 and 7)\n"
        "  watch SECTION NAME [TYPE [COUNT]]\n"
        "      print the value, then the new value each time it changes (a write of\n"
        "      the value it already had prints nothing)\n"
        "  status CMD [--wait]\n"
        "      send the driver a command: increment its Status counter CMD; returns\n"
        "      once it is delivered, with --wait once the driver has carried it out\n"
        "\n"
        "Section and name are matched in any letter case. TYPE (Bool, Int, Float or\n"
        "Double) and COUNT may be left out: they are taken from the driver's list.\n"
        "Values: Bool 0, 1, true, false; Int decimal or 0x hex; Float and Double\n"
        "decimal.\n"
        "\n"
        "Commands for status:\n";
    for (const TCtlCommand& c : kCommands)
        Wrapped(u, std::string("  ") + c.Name, 13, c.What);
    u += "\n"
         "Options:\n"
         "  --changes N    watch: stop after N changes (default: until interrupted or\n"
         "                 --timeout)\n"
         "  --elements N   get/set/watch: the element count, as COUNT (default: the\n"
         "                 driver's)\n"
         "  --index I      set: the element to write (default 0)\n"
         "  --timeout S    give up after S seconds (default 5; watch: no limit)\n"
         "  --settings     list: only the settings (saved in ZT7.INI)\n"
         "  --wait         status: wait until the driver has carried the command out\n"
         "                 (Terminate: until it has left)\n"
         "  -h, --help     this text\n"
         "  -V, --version  show the version\n"
         "Every option with a value takes it as --opt VALUE or --opt=VALUE.\n"
         "\n"
         "Settings the driver keeps as written but works with only within these values\n"
         "(set says what is in effect, exit status 7):\n";
    for (const TSettingRule& r : SettingRules()) {
        std::string text = r.ValidText();
        if (!r.Gate.empty())
            text += "; used only while " + r.Section + " " + r.Gate + " is 1 (else " +
                    SettingNumberText(r.GateOff, r.Single) + ")";
        Wrapped(u, "  " + r.Section + " " + r.Name, 24, text);
    }
    u += "Comm Port 1–8 is the serial port /dev/ttyS0–7, or the device ZT7_COM1 … ZT7_COM8\n"
         "name.\n"
         "\n"
         "Exit status:\n"
         "  0  done\n"
         "  1  bad command line\n"
         "  2  bad type or value\n"
         "  3  no ZT7_DRIVER running for this user (or it stopped meanwhile)\n"
         "  4  the driver has no such variable or command (see zt7ctl list)\n"
         "  5  timed out\n"
         "  6  set: the driver holds another value than the one written\n"
         "  7  set: the driver keeps the value but works with another (out of range\n"
         "     or not a valid code)\n"
         "\n"
         "The variables are those of this user's driver; ZT7_SHM_NAMESPACE selects\n"
         "another set (the one a driver started with it uses).\n";
    return u;
}
