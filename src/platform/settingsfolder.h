// Where ZT7.INI and ZT7.LOG live. The driver and the panel apply the same rule, and the panel
// passes its folder on to the driver it starts, so the two always agree:
//   1. the folder given with --dir;
//   2. else the program's own folder, where this user may write there (the build tree, a portable
//      copy) and it is not a folder installed programs live in (/usr/bin, /usr/local/bin, the
//      bin folder of this build's install prefix…: read-only by convention, even for root);
//   3. else $XDG_CONFIG_HOME/zt7, or ~/.config/zt7 when that is unset, created with mode 0700.
#pragma once

#include <string>

struct TSettingsFolder {
    std::string Path;     // absolute, without a final '/'
    std::string Reason;   // why this folder, in words for the log
    bool PerUser = false; // rule 3
    bool Created = false; // made by ResolveSettingsFolder just now
    std::string Error;    // set when the folder is missing and could not be made
};

// What the choice depends on, gathered from the disk and the environment.
struct TSettingsFolderFacts {
    std::string DirOption;     // --dir, empty when not given
    std::string ProgramFolder; // folder of the running executable
    bool ProgramFolderWritable = false;
    std::string XdgConfigHome; // $XDG_CONFIG_HOME as set (ignored unless absolute)
    std::string Home;          // $HOME, else the password database's home
};

// The rule alone, on given facts: no disk access.
TSettingsFolder ChooseSettingsFolder(const TSettingsFolderFacts& facts);

// The facts for this process.
TSettingsFolderFacts GatherSettingsFolderFacts(const std::string& dirOption,
                                               const std::string& programFolder);

// An existing folder this process may create files in.
bool FolderWritable(const std::string& path);

// The settings folder for this process. With create, a missing folder is made (the per-user one
// with mode 0700) and Created says so; Error is set when that fails.
TSettingsFolder ResolveSettingsFolder(const std::string& dirOption,
                                      const std::string& programFolder, bool create = true);
