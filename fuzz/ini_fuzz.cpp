// Any bytes as a settings file. The reader must hold up and write back text that reads back to
// itself; and every variable of the driver loaded from it must save to a file that tests equal
// (nothing the driver takes in is written out as something else), through the driver's own load
// and save of "ZT7.INI" too, which must leave a complete file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "formharness.h"
#include "share/meminifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MemIniFile ini;
    ini.SetText(text);
    for (const std::string& sec : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(sec)) {
            ini.ReadInteger(sec, key, 0);
            ini.ReadFloat(sec, key, 0.0);
            ini.ReadBool(sec, key, false);
        }
    ini.WriteFloat("Fuzz", "Value", size ? static_cast<double>(data[0]) / 7.0 : 0.0);
    const std::string once = ini.Text();
    MemIniFile again;
    again.SetText(once);
    if (again.Text() != once) std::abort();

    // The driver: its defaults first, then this text as its settings file, loaded and saved as
    // at start-up and by the panel's Load and Save.
    FormHarness h;
    TNX7_ProcessForm& form = h.Form();
    {
        std::ofstream out(h.SettingsPath(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    form.LoadSettings();
    h.Dispatch(); // the changes reach every component's handler
    form.SaveSettings();
    if (!form.GetLastSaveOk()) std::abort();
    MemIniFile saved(h.SettingsPath());
    if (saved.ReadString("General", "Product", "") != "Tactilo") std::abort();
    if (form.ShareManager.TestIni(saved) != 0) std::abort();
    if (form.NX7_CalibrateXY.TestIni(&saved) != 0) std::abort();
    // Loading what was saved changes nothing.
    MemIniFile first, second;
    form.ShareManager.SaveIni(first);
    form.NX7_CalibrateXY.Save(&first);
    form.LoadSettings();
    h.Dispatch();
    form.ShareManager.SaveIni(second);
    form.NX7_CalibrateXY.Save(&second);
    if (first.Text() != second.Text()) std::abort();
    h.CheckLinkDropReleases();
    return 0;
}
