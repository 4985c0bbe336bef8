/*
 * Runs a removal callable at most once, on its own thread when Start is called, and joins it in
 * Wait or the destructor; a removal never started is then started and waited for there.
 */
#include "platform/BackgroundRemoval.h"

#include "platform/DurableFile.h"

#include <system_error>

namespace morvane::platform {

BackgroundRemoval::BackgroundRemoval(std::string path)
    : remove_([path = std::move(path)] { return RemoveFile(path); })
{
}

BackgroundRemoval::BackgroundRemoval(std::function<bool()> remove) : remove_(std::move(remove)) {}

BackgroundRemoval::~BackgroundRemoval()
{
    Wait();
}

void BackgroundRemoval::Start()
{
    if (started_)
        return;
    started_ = true;
    try {
        // The thread writes removed_, and Wait reads it only after join, so the read never races
        // the write.
        thread_ = std::thread([this] { removed_ = remove_(); });
    } catch (const std::system_error&) {
        // No thread to be had: removed here and now.
        removed_ = remove_();
    }
}

bool BackgroundRemoval::Wait()
{
    Start();
    if (thread_.joinable())
        thread_.join();
    return removed_;
}

} // namespace morvane::platform
