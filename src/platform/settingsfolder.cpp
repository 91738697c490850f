#include "platform/settingsfolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::string WithoutFinalSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return WithoutFinalSlash(ec ? path : p.lexically_normal().string());
}

#ifndef ZT7_INSTALL_BINDIR
#define ZT7_INSTALL_BINDIR "/usr/local/bin"
#endif

// The folders installed programs live in: the system's program folders and the one this build
// installs to. They never hold settings, even where root may write; any other folder (a build
// tree under /usr/src, a copy in /opt) keeps its settings beside the program when writable.
bool IsSystemFolder(const std::string& folder) {
    const std::string f =
        WithoutFinalSlash(std::filesystem::path(folder).lexically_normal().string());
    for (const char* bin :
         {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/games", "/usr/local/bin",
          "/usr/local/sbin", "/usr/local/games", "/", ZT7_INSTALL_BINDIR})
        if (f == bin) return true;
    return false;
}

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// mkdir -p; the folders it makes get mode (umask applied).
bool MakeFolders(const std::string& path, mode_t mode, int& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return error == 0;
    }
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (!MakeFolders(path.substr(0, slash), mode, error)) return false;
    }
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

} // namespace

TSettingsFolder ChooseSettingsFolder(const TSettingsFolderFacts& facts) {
    TSettingsFolder out;
    if (!facts.DirOption.empty()) {
        out.Path = Absolute(facts.DirOption);
        out.Reason = "chosen with --dir";
        return out;
    }
    const std::string program =
        WithoutFinalSlash(facts.ProgramFolder.empty() ? "." : facts.ProgramFolder);
    const bool system = IsSystemFolder(program);
    if (facts.ProgramFolderWritable && !system) {
        out.Path = Absolute(program);
        out.Reason = "the program's own folder; another with --dir";
        return out;
    }
    std::string why = "the program's folder " + program +
                      (system ? " is an installed system folder" : " is not writable");
    out.PerUser = true;
    if (!facts.XdgConfigHome.empty() && facts.XdgConfigHome[0] == '/') {
        out.Path = WithoutFinalSlash(facts.XdgConfigHome) + "/zt7";
        out.Reason = why + "; $XDG_CONFIG_HOME/zt7 instead, another with --dir";
    } else if (!facts.Home.empty()) {
        out.Path = WithoutFinalSlash(facts.Home) + "/.config/zt7";
        out.Reason = why + "; ~/.config/zt7 instead, another with --dir";
    } else {
        out.Error = why + " and no home folder is known (HOME unset): give a folder with --dir";
        out.Reason = why;
    }
    return out;
}

TSettingsFolderFacts GatherSettingsFolderFacts(const std::string& dirOption,
                                               const std::string& programFolder) {
    TSettingsFolderFacts f;
    f.DirOption = dirOption;
    f.ProgramFolder = programFolder.empty() ? "." : programFolder;
    f.ProgramFolderWritable = FolderWritable(f.ProgramFolder);
    f.XdgConfigHome = EnvOrEmpty("XDG_CONFIG_HOME");
    f.Home = EnvOrEmpty("HOME");
    if (f.Home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) f.Home = pw->pw_dir;
    }
    return f;
}

bool FolderWritable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

TSettingsFolder ResolveSettingsFolder(const std::string& dirOption,
                                      const std::string& programFolder, bool create) {
    TSettingsFolder out = ChooseSettingsFolder(GatherSettingsFolderFacts(dirOption, programFolder));
    if (!out.Error.empty() || !create) return out;
    struct stat st {};
    if (::stat(out.Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return out;
    int error = 0;
    // The per-user folder is private, as the desktop's configuration folders are.
    if (MakeFolders(out.Path, out.PerUser ? 0700 : 0777, error)) {
        out.Created = true;
    } else {
        out.Error = "cannot create the settings folder " + out.Path + ": " + std::strerror(error) +
                    (out.PerUser ? "" : " (give another with --dir)");
    }
    return out;
}
