#include "fuzzenv.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/shm.h"

namespace fuzzenv {

namespace fs = std::filesystem;

namespace {

std::string gDir;
std::string gPrefix;

void RemoveShm() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().rfind(gPrefix, 0) == 0) fs::remove(e.path(), ec);
}

void CleanUp() {
    RemoveShm();
    std::error_code ec;
    if (!gDir.empty()) fs::remove_all(gDir, ec);
}

} // namespace

const std::string& Setup() {
    if (!gDir.empty()) return gDir;
    const std::string ns = "zt7fuzz-" + std::to_string(getpid());
    setenv("ZT7_SHM_NAMESPACE", ns.c_str(), 1);
    gPrefix = ShmObject::Namespace() + "-";
    // In memory where there is a tmpfs: settings saves sync their file, which a disk makes slow.
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "zt7fuzzdir-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    gDir = tmpl;
    std::atexit(CleanUp);
    return gDir;
}

std::string File(const std::string& name) {
    return Setup() + "/" + name;
}

void ClearFolder() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Setup(), ec))
        fs::remove_all(e.path(), ec);
}

void ClearShm() {
    Setup();
    RemoveShm();
}

} // namespace fuzzenv
