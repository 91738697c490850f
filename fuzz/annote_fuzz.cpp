// Any bytes as an executable with files appended: listing must stay inside the file and inside
// the entry table, every entry found must describe a block that lies in the file, and extraction
// must write exactly the block's content under the stored name, or refuse with a reason, and never
// write outside the target folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzzenv.h"
#include "share/fileannote.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzenv::Setup();
    fuzzenv::ClearFolder();
    const std::string exe = fuzzenv::File("program");
    const std::string out = fuzzenv::File("out");
    {
        std::ofstream f(exe, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directory(out);
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    FileAnnote fa;
    const int n = fa.Scan(exe);
    if (n < 0 || n > FileAnnote::MaxEntries || n != fa.GetCount()) std::abort();
    int64_t end = static_cast<int64_t>(size);
    for (int i = 0; i < n; ++i) {
        const TFileAnnoteEntry& e = fa.GetEntry(i);
        // Blocks lie one before the other, each inside the file, its content inside it.
        if (!e.Found || e.EndOffset != end || e.TotalLength < FileAnnote::BlockOverhead ||
            e.TotalLength > e.EndOffset || e.ContentLength < 0 ||
            e.ContentLength > e.TotalLength - FileAnnote::BlockOverhead ||
            std::strlen(e.Name) > static_cast<size_t>(FileAnnote::NameSize))
            std::abort();
        end -= e.TotalLength;
    }

    for (int i = 0; i < n; ++i) {
        const TFileAnnoteEntry& e = fa.GetEntry(i);
        const std::string target = FileAnnote::TargetPath(out, e.Name);
        const bool existed = FileAnnote::FileExists(target);
        const bool done = fa.ExtractEntry(exe, out, e);
        if (done) {
            if (!FileAnnote::SafeName(e.Name)) std::abort();
            const size_t start =
                static_cast<size_t>(e.EndOffset - e.TotalLength) + FileAnnote::MarkerSize;
            if (ReadAll(target) != bytes.substr(start, static_cast<size_t>(e.ContentLength)))
                std::abort();
        } else {
            if (fa.GetLastError().empty()) std::abort();
            if (!existed && FileAnnote::SafeName(e.Name) && FileAnnote::FileExists(target))
                std::abort(); // a refused extraction leaves nothing behind
        }
    }
    // Nothing lands beside the program but the output folder, and inside it only plain files.
    std::error_code ec;
    for (const auto& p : fs::directory_iterator(fuzzenv::Setup(), ec))
        if (p.path() != exe && p.path() != out) std::abort();
    for (const auto& p : fs::directory_iterator(out, ec))
        if (!p.is_regular_file()) std::abort();
    return 0;
}
