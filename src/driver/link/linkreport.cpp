#include "driver/link/linkreport.h"

#include <mutex>

namespace {

std::mutex& ReporterLock() {
    static std::mutex lock;
    return lock;
}

TLinkReporter& Reporter() {
    static TLinkReporter reporter;
    return reporter;
}

} // namespace

void SetLinkReporter(TLinkReporter reporter) {
    std::lock_guard<std::mutex> lock(ReporterLock());
    Reporter() = std::move(reporter);
}

void ReportLink(const TLinkEvent& event) {
    std::lock_guard<std::mutex> lock(ReporterLock());
    if (Reporter()) Reporter()(event);
}
